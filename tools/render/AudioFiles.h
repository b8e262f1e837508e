#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

/** A whole audio file in memory, with what is needed to write it back the same way. */
struct LoadedAudio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    juce::String formatName;
};

/** WAV, AIFF and FLAC, mono or stereo. */
class AudioFiles
{
public:
    AudioFiles();

    /** Reads a whole file; on failure error holds one line and the result is empty. */
    std::optional<LoadedAudio> read (const juce::File& file, juce::String& error);

    /** Writes samples to file in the format its extension names (WAV, AIFF or FLAC), or else
        in formatName, at the given rate and the nearest bit depth that format supports.
        Integer depths up to 24 bits hold each sample rounded to the nearest step, levels
        beyond full scale clipped to the ends of the range.
        The file is written under a temporary name beside it and renamed at the end, so a
        failure leaves no half-written file and the previous file untouched. */
    bool write (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate,
                int bitsPerSample, const juce::String& formatName, juce::String& error);

    /** Whether a file's extension names a format that can be written. */
    bool canWrite (const juce::File& file) const;

    /** The bit depth `write` uses for these arguments: the nearest that the format offers,
        preferring the deeper one; 0 for an unknown format. */
    int bitDepthFor (const juce::File& file, const juce::String& formatName, int bitsPerSample) const;

    /** Whether `write` stores floating-point samples for these arguments (32-bit WAV), which
        keep levels above full scale; every other depth stores integers, which clip there. */
    bool writesFloat (const juce::File& file, const juce::String& formatName, int bitsPerSample) const;

private:
    juce::AudioFormat* formatFor (const juce::File& file, const juce::String& fallbackName) const;

    juce::AudioFormatManager formats;
};
