/*
 * Loads and saves whole mono or stereo WAV, AIFF and FLAC files through one format manager filled
 * in the constructor. read checks the file, its format, channel count, rate and length before
 * reading every sample into a LoadedAudio. write chooses the format with formatFor and the depth
 * with bitDepthFor, writes into a temporary file beside the target and renames it only once the
 * writer has finished. Integer depths up to 24 bits go through writeRoundedIntegers rather than
 * the writer's own float conversion, and writesFloat tells callers when the stored samples will be
 * floats instead.
 */
#include "AudioFiles.h"

#include <cmath>
#include <vector>

namespace
{
    /** Writes float samples to an integer file of up to 24 bits, each rounded to the nearest
        step of that depth and clamped to its range. JUCE's own float conversion scales by
        2^31 - 1 and then drops the low bits, which truncates: values already on the grid of
        the depth would come out one step low. Here every step lands exactly. */
    bool writeRoundedIntegers (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& samples, int bits)
    {
        constexpr int blockLength = 4096;
        const int channels = samples.getNumChannels();
        // steps is 2^(bits-1). At 16 bits it is 32768, so 0.5 becomes step 16384, -1.0 becomes
        // -32768, and +1.0 becomes 32768, which the clamp below lowers to 32767.
        const double steps = std::ldexp (1.0, bits - 1);
        // At 16 bits the shift is 16, so step 16384 is stored as 16384 << 16. At 24 bits it is 8.
        const int shift = 32 - bits; // the writer takes samples left-justified in 32 bits

        std::vector<std::vector<int>> block ((size_t) channels, std::vector<int> ((size_t) blockLength));
        // The extra slot stays null and ends the channel list that AudioFormatWriter::write reads.
        std::vector<const int*> pointers ((size_t) channels + 1, nullptr);

        for (int start = 0; start < samples.getNumSamples(); start += blockLength)
        {
            // The last block may be short. For example, 10000 samples are written as 4096, 4096
            // and 1808.
            const int n = std::min (blockLength, samples.getNumSamples() - start);

            for (int c = 0; c < channels; ++c)
            {
                const auto* in = samples.getReadPointer (c, start);
                auto& out = block[(size_t) c];

                for (int i = 0; i < n; ++i)
                {
                    // NaN is written as silence, because it cannot be clamped or converted.
                    // floor(x + 0.5) rounds halves upward, so -0.5 of a step becomes 0.
                    const double value = std::isnan (in[i]) ? 0.0 : std::floor ((double) in[i] * steps + 0.5);
                    // The clamp also catches infinities and levels beyond full scale. At 16 bits
                    // the range is [-32768, 32767].
                    const auto step = (juce::int64) juce::jlimit (-steps, steps - 1.0, value);
                    // The multiply is done in 64 bits. At 24 bits the lowest step, -8388608 × 256,
                    // is exactly -2^31, which still fits an int.
                    out[(size_t) i] = (int) (step * ((juce::int64) 1 << shift));
                }

                pointers[(size_t) c] = out.data();
            }

            // The first failed block ends the write. Blocks already handed to the writer stay in
            // the temporary file.
            if (! writer.write (pointers.data(), n))
                return false;
        }

        return true;
    }
}

AudioFiles::AudioFiles()
{
    // WAV is registered as the manager's default format.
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
    // Any other channel count is rejected here, before any samples are read.
    if (channels < 1 || channels > 2)
    {
        error = "'" + file.getFullPathName() + "' has " + juce::String (channels)
              + " channels; only mono and stereo are supported";
        return {};
    }

    // The length must fit an int, because AudioBuffer sizes and reader->read counts are ints.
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

    // Both reader channel flags are true, so a stereo file fills both buffer channels.
    if (! reader->read (&audio.samples, 0, (int) reader->lengthInSamples, 0, true, true))
    {
        error = "cannot read '" + file.getFullPathName() + "': the file is damaged";
        return {};
    }

    return audio;
}

juce::AudioFormat* AudioFiles::formatFor (const juce::File& file, const juce::String& fallbackName) const
{
    // The extension wins over fallbackName. A name taken from another file, as read stores it,
    // applies only when the extension names no registered format.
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

int AudioFiles::bitDepthFor (const juce::File& file, const juce::String& formatName, int bitsPerSample) const
{
    auto* format = formatFor (file, formatName);
    if (format == nullptr)
        return 0;

    // Zero means nothing is chosen yet, so the first offered depth is always taken. Later depths
    // replace it only if they are nearer to the request, or equally near and deeper. If a format
    // offered 16 and 24, a request for 20 would give 24, and a request for 0 would give 16.
    int bits = 0;
    for (int candidate : format->getPossibleBitDepths())
        if (bits == 0 || std::abs (candidate - bitsPerSample) < std::abs (bits - bitsPerSample)
            || (std::abs (candidate - bitsPerSample) == std::abs (bits - bitsPerSample) && candidate > bits))
            bits = candidate;

    return bits;
}

bool AudioFiles::writesFloat (const juce::File& file, const juce::String& formatName, int bitsPerSample) const
{
    // JUCE's WAV writer stores 32-bit samples as IEEE floats; its AIFF writer stores 32-bit
    // integers, and FLAC has no 32-bit depth.
    auto* format = formatFor (file, formatName);
    // The format is checked by its type, so a WAV picked by extension or by fallback name counts
    // the same.
    return dynamic_cast<juce::WavAudioFormat*> (format) != nullptr && bitDepthFor (file, formatName, bitsPerSample) == 32;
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

    const int bits = bitDepthFor (file, formatName, bitsPerSample);

    // If any step below returns early, the TemporaryFile is destroyed and removes its file,
    // leaving the target as it was.
    juce::TemporaryFile temporary (file);
    {
        // This inner scope destroys the writer, which completes the file, before the rename below.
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

        // The stream is released only after the writer exists. If createWriterFor fails, the
        // stream is still owned here and freed on return.
        stream.release(); // the writer owns the stream now

        // The writer completes the file (header, FLAC frames) when it is deleted below.
        const bool written = ! writer->isFloatingPoint() && bits <= 24
                               ? writeRoundedIntegers (*writer, samples, bits)
                               : writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
        if (! written)
        {
            error = "cannot write '" + file.getFullPathName() + "': disk full or write error";
            return false;
        }
    }

    // The target is replaced only here, after the writer has been destroyed and the file
    // completed.
    if (! temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot write '" + file.getFullPathName() + "': rename failed";
        return false;
    }

    return true;
}
