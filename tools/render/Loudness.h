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
    /** The sample rates the meter works at, in Hz. libebur128 refuses rates outside 16 Hz to
        2 822 400 Hz (64 x 44.1 kHz) and fails on the few above 16 that its blocks of 100 ms
        cannot be split at; 20 Hz is the lowest round rate above those. */
    static constexpr double lowestSampleRate = 20.0, highestSampleRate = 2822400.0;

    /** The lowest rate, in Hz, at which loudness is measured: the BS.1770 weighting is a
        shelf at 1.7 kHz, which needs room below the Nyquist frequency; at 8 kHz the reading
        is within 0.2 dB of the one at 48 kHz, below 3.4 kHz it is meaningless. */
    static constexpr double lowestLoudnessSampleRate = 8000.0;

    static bool works (double sampleRate) noexcept
    {
        return sampleRate >= lowestSampleRate && sampleRate <= highestSampleRate;
    }

    /** sampleRate must be one the meter works at (works()). */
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
        absolute gate (-70 LUFS); NaN where the rate is below lowestLoudnessSampleRate. */
    double integratedLufs() const;

    /** Convenience: a whole buffer's true peak in dBTP. */
    static float truePeakDbOf (const juce::AudioBuffer<float>& buffer, double sampleRate);

private:
    struct StateDeleter { void operator() (ebur128_state*) const; };

    int channels;
    std::unique_ptr<ebur128_state, StateDeleter> loudness, peak;
    std::vector<float> interleaved;
};

/** "-14.2 LUFS", "below -70 LUFS" where the loudness is gated out entirely, or a note that
    it was not measured (NaN: the sample rate is too low). */
juce::String describeLoudness (double lufs);
