#include "AudioFiles.h"

AudioFiles::AudioFiles()
{
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);
}

std::optional<LoadedAudio> AudioFiles::read (const juce::File& file, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "cannot read '" + file.getFullPathName() + "': no such file";
        return {};
    }

    auto stream = file.createInputStream();
    if (stream == nullptr)
    {
        error = "cannot read '" + file.getFullPathName() + "': permission denied or unreadable";
        return {};
    }

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr)
    {
        error = "cannot read '" + file.getFullPathName() + "': not a WAV, AIFF or FLAC file";
        return {};
    }

    const auto channels = (int) reader->numChannels;
    if (channels < 1 || channels > 2)
    {
        error = "'" + file.getFullPathName() + "' has " + juce::String (channels)
              + " channels; only mono and stereo are supported";
        return {};
    }

    if (reader->sampleRate <= 0.0 || reader->lengthInSamples > std::numeric_limits<int>::max())
    {
        error = "cannot read '" + file.getFullPathName() + "': unsupported sample rate or length";
        return {};
    }

    LoadedAudio audio;
    audio.sampleRate = reader->sampleRate;
    audio.bitsPerSample = (int) reader->bitsPerSample;
    audio.formatName = reader->getFormatName();
    audio.samples.setSize (channels, (int) reader->lengthInSamples);

    if (! reader->read (&audio.samples, 0, (int) reader->lengthInSamples, 0, true, true))
    {
        error = "cannot read '" + file.getFullPathName() + "': the file is damaged";
        return {};
    }

    return audio;
}

juce::AudioFormat* AudioFiles::formatFor (const juce::File& file, const juce::String& fallbackName) const
{
    if (auto* byExtension = formats.findFormatForFileExtension (file.getFileExtension()))
        return byExtension;

    for (auto* format : formats)
        if (format->getFormatName() == fallbackName)
            return format;

    return nullptr;
}

bool AudioFiles::canWrite (const juce::File& file) const
{
    return formats.findFormatForFileExtension (file.getFileExtension()) != nullptr;
}

bool AudioFiles::write (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate,
                        int bitsPerSample, const juce::String& formatName, juce::String& error)
{
    auto* format = formatFor (file, formatName);
    if (format == nullptr)
    {
        error = "cannot write '" + file.getFullPathName() + "': unknown format";
        return false;
    }

    // The nearest bit depth the format offers, preferring the deeper one.
    int bits = 0;
    for (int candidate : format->getPossibleBitDepths())
        if (bits == 0 || std::abs (candidate - bitsPerSample) < std::abs (bits - bitsPerSample)
            || (std::abs (candidate - bitsPerSample) == std::abs (bits - bitsPerSample) && candidate > bits))
            bits = candidate;

    juce::TemporaryFile temporary (file);
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
        {
            error = "cannot write '" + file.getFullPathName() + "': the folder is not writable";
            return false;
        }

        std::unique_ptr<juce::AudioFormatWriter> writer (
            format->createWriterFor (stream.get(), sampleRate, (unsigned int) samples.getNumChannels(), bits, {}, 0));

        if (writer == nullptr)
        {
            error = "cannot write '" + file.getFullPathName() + "' as " + format->getFormatName()
                  + " at " + juce::String (sampleRate) + " Hz";
            return false;
        }

        stream.release(); // the writer owns the stream now

        // The writer completes the file (header, FLAC frames) when it is deleted below.
        if (! writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()))
        {
            error = "cannot write '" + file.getFullPathName() + "': disk full or write error";
            return false;
        }
    }

    if (! temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot write '" + file.getFullPathName() + "': rename failed";
        return false;
    }

    return true;
}
