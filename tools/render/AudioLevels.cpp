#include "AudioLevels.h"

namespace
{
    float toDb (double gain)
    {
        return juce::Decibels::gainToDecibels ((float) gain, -100.0f);
    }

    double rmsOf (const juce::AudioBuffer<float>& buffer)
    {
        double sum = 0.0;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                sum += (double) buffer.getSample (c, i) * buffer.getSample (c, i);

        const auto count = (double) buffer.getNumChannels() * buffer.getNumSamples();
        return count > 0 ? std::sqrt (sum / count) : 0.0;
    }
}

AudioLevels AudioLevels::of (const juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = std::max (peak, buffer.getMagnitude (c, 0, buffer.getNumSamples()));

    return { toDb (peak), toDb (rmsOf (buffer)) };
}

float addedHarmonicsDb (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                        double sampleRate)
{
    juce::AudioBuffer<float> difference;
    difference.makeCopyOf (output);

    for (int c = 0; c < difference.getNumChannels(); ++c)
    {
        difference.addFrom (c, 0, input, c, 0, difference.getNumSamples(), -1.0f);

        // Two second-order sections: a steep 150 Hz high-pass keeps the harmonics only.
        for (int pass = 0; pass < 2; ++pass)
        {
            juce::IIRFilter highPass;
            highPass.setCoefficients (juce::IIRCoefficients::makeHighPass (sampleRate, 150.0));
            highPass.processSamples (difference.getWritePointer (c), difference.getNumSamples());
        }
    }

    return toDb (rmsOf (difference));
}
