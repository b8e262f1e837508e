/*
 * Accumulates level figures over blocks and converts them to dBFS only when asked. LevelMeter
 * keeps a running peak and sum of squares across all channels. HarmonicsMeter keeps the same sum
 * for the high-passed difference between output and input. AudioLevels::of is one LevelMeter over
 * a whole buffer, and countSamplesNotHeld counts the samples an encoding rejects.
 */
#include "AudioLevels.h"

namespace
{
    float toDb (double gain)
    {
        // Gains at or below the -100 dB floor report -100, so silence gives -100 and a gain of 0.5
        // gives about -6.02.
        return juce::Decibels::gainToDecibels ((float) gain, -100.0f);
    }
}

void LevelMeter::add (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto* samples = buffer.getReadPointer (c);
        for (int i = 0; i < numSamples; ++i)
        {
            peak = std::max (peak, std::abs (samples[i]));
            sumOfSquares += (double) samples[i] * samples[i];
        }
        // The count grows once per channel, so the RMS is the mean over every channel's samples. A
        // 512-sample stereo block adds 1024.
        count += numSamples;
    }
}

float LevelMeter::peakDb() const
{
    return toDb (peak);
}

float LevelMeter::rmsDb() const
{
    // A meter that was never fed has a zero count and reports -100 rather than dividing by zero.
    return toDb (count > 0 ? std::sqrt (sumOfSquares / count) : 0.0);
}

AudioLevels AudioLevels::of (const juce::AudioBuffer<float>& buffer)
{
    LevelMeter meter;
    meter.add (buffer, buffer.getNumSamples());
    return { meter.peakDb(), meter.rmsDb() };
}

juce::int64 countSamplesNotHeld (const juce::AudioBuffer<float>& buffer, int numSamples, const SampleEncoding& encoding)
{
    juce::int64 count = 0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto* samples = buffer.getReadPointer (c);
        for (int i = 0; i < numSamples; ++i)
            count += encoding.holds (samples[i]) ? 0 : 1;
    }
    return count;
}

// Each channel c uses filters c*2 and c*2+1 with the same coefficients, run one after the other.
// Their state carries across add calls, so blocks must arrive in order and with the channel count
// given here.
HarmonicsMeter::HarmonicsMeter (int numChannels, double sampleRate)
    : filters ((size_t) numChannels * 2)
{
    for (auto& filter : filters)
        filter.setCoefficients (juce::IIRCoefficients::makeHighPass (sampleRate, 150.0));
}

void HarmonicsMeter::add (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int numSamples)
{
    const int channels = output.getNumChannels();
    // Reallocation is avoided when the size is unchanged or smaller. Old contents do not matter,
    // because each channel is overwritten before use.
    difference.setSize (channels, numSamples, false, false, true);

    for (int c = 0; c < channels; ++c)
    {
        difference.copyFrom (c, 0, output, c, 0, numSamples);
        // This leaves output minus input. The input needs at least as many channels as the output.
        difference.addFrom (c, 0, input, c, 0, numSamples, -1.0f);

        // Two second-order sections: a steep 150 Hz high-pass keeps the harmonics only.
        auto* samples = difference.getWritePointer (c);
        filters[(size_t) c * 2].processSamples (samples, numSamples);
        filters[(size_t) c * 2 + 1].processSamples (samples, numSamples);

        for (int i = 0; i < numSamples; ++i)
            sumOfSquares += (double) samples[i] * samples[i];
        count += numSamples;
    }
}

float HarmonicsMeter::rmsDb() const
{
    return toDb (count > 0 ? std::sqrt (sumOfSquares / count) : 0.0);
}
