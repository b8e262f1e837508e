/*
 * Wraps two libebur128 states in one meter: one for gated integrated loudness, created only at 8
 * kHz or more, and one for the true peak. add converts JUCE's per-channel buffers into one reused
 * interleaved vector and feeds both states; finish then pushes silence into the peak state alone,
 * after which the getters read final results. truePeakDbOf runs that whole sequence on a single
 * buffer.
 */
#include "Loudness.h"

#include <ebur128.h>

#include <cmath>

void LoudnessMeter::StateDeleter::operator() (ebur128_state* state) const
{
    // ebur128_destroy takes the pointer's address and nulls it; what it clears here is the local
    // copy.
    ebur128_destroy (&state);
}

LoudnessMeter::LoudnessMeter (int numChannels, double sampleRate)
    : channels (numChannels),
      // The histogram keeps the gating's memory constant however long the file is. The true
      // peak has a state of its own, so that the silence it is flushed with stays out of
      // the loudness.
      loudness (sampleRate >= lowestLoudnessSampleRate
                    ? ebur128_init ((unsigned) numChannels, (unsigned long) sampleRate, EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM)
                    : nullptr),
      peak (ebur128_init ((unsigned) numChannels, (unsigned long) sampleRate, EBUR128_MODE_TRUE_PEAK))
{
    jassert (works (sampleRate) && peak != nullptr);
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    // The vector is reused across calls, so blocks no larger than an earlier one need no new
    // allocation.
    interleaved.resize ((size_t) numSamples * (size_t) channels);
    for (int c = 0; c < channels; ++c)
    {
        const auto* in = buffer.getReadPointer (c);
        for (int i = 0; i < numSamples; ++i)
            interleaved[(size_t) i * (size_t) channels + (size_t) c] = std::isfinite (in[i]) ? in[i] : 0.0f;
    }

    // Null below lowestLoudnessSampleRate; then only the true peak is measured.
    if (loudness != nullptr)
        ebur128_add_frames_float (loudness.get(), interleaved.data(), (size_t) numSamples);
    ebur128_add_frames_float (peak.get(), interleaved.data(), (size_t) numSamples);
}

void LoudnessMeter::finish()
{
    // Longer than the interpolator's delay.
    constexpr int tail = 64;
    std::vector<float> silence ((size_t) tail * (size_t) channels, 0.0f);
    ebur128_add_frames_float (peak.get(), silence.data(), (size_t) tail);
}

float LoudnessMeter::truePeakDb() const
{
    // Starting at 0 and keeping the highest, a channel whose query fails counts as silent; all
    // silent gives gainToDecibels' floor of -100.
    double highest = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        double value = 0.0;
        if (ebur128_true_peak (peak.get(), (unsigned) c, &value) == EBUR128_SUCCESS)
            highest = std::max (highest, value);
    }
    return juce::Decibels::gainToDecibels ((float) highest, -100.0f);
}

double LoudnessMeter::integratedLufs() const
{
    if (loudness == nullptr)
        return std::nan ("");

    // A failed query is reported as minus infinity, the same as a signal entirely below the
    // absolute gate.
    double lufs = -HUGE_VAL;
    if (ebur128_loudness_global (loudness.get(), &lufs) != EBUR128_SUCCESS)
        return -HUGE_VAL;
    return lufs;
}

float LoudnessMeter::truePeakDbOf (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    LoudnessMeter meter (buffer.getNumChannels(), sampleRate);
    meter.add (buffer, buffer.getNumSamples());
    meter.finish();
    return meter.truePeakDb();
}

juce::String describeLoudness (double lufs)
{
    if (std::isnan (lufs))
        return "LUFS not measured (BS.1770 weighting needs "
               + juce::String ((int) LoudnessMeter::lowestLoudnessSampleRate) + " Hz or more)";
    // Minus infinity fails isfinite, so a failed or fully gated measurement also reads "below -70
    // LUFS".
    if (! std::isfinite (lufs) || lufs < -70.0)
        return "below -70 LUFS";
    return juce::String (lufs, 1) + " LUFS";
}
