#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

#include <ebur128.h>

/** ITU-R BS.1770 measures through libebur128, block by block: the true peak (the signal
    interpolated between its samples, so that peaks between samples count) and the integrated
    loudness (gated, in LUFS). Memory stays the same whatever the length. */
class LoudnessMeter
{
public:
    LoudnessMeter (int numChannels, double sampleRate);
    ~LoudnessMeter();

    /** Adds the first numSamples samples of every channel. */
    void add (const juce::AudioBuffer<float>& buffer, int numSamples);

    /** Ends the measurement: the interpolator runs on into silence after the last sample,
        so that a peak in the last few samples counts. Then the results below are final. */
    void finish();

    /** The highest true peak over the channels, in dBTP (-100 for silence). */
    float truePeakDb() const;

    /** The integrated loudness in LUFS; minus infinity where everything is below the
        absolute gate (-70 LUFS). */
    double integratedLufs() const;

    /** Convenience: a whole buffer's true peak in dBTP. */
    static float truePeakDbOf (const juce::AudioBuffer<float>& buffer, double sampleRate);

private:
    struct StateDeleter { void operator() (ebur128_state*) const; };

    int channels;
    std::unique_ptr<ebur128_state, StateDeleter> loudness, peak;
    std::vector<float> interleaved;
};

/** "-14.2 LUFS", or "below -70 LUFS" where the loudness is gated out entirely. */
juce::String describeLoudness (double lufs);
