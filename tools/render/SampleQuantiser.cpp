#include "SampleQuantiser.h"

#include <cmath>

SampleQuantiser::SampleQuantiser (int bits, bool ditherOn, juce::int64 seed)
    : steps (std::ldexp (1.0, juce::jlimit (8, 24, bits) - 1)), dither (ditherOn), random (seed)
{
    jassert (handles (bits));
}

void SampleQuantiser::process (juce::AudioBuffer<float>& buffer)
{
    const double lowest = -steps, highest = steps - 1.0;

    // Sample by sample across the channels, so each channel's noise is its own.
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const float sample = buffer.getSample (c, i);
            double value = std::isnan (sample) ? 0.0 : (double) sample * steps;

            if (dither)
                value += (double) random.nextFloat() - (double) random.nextFloat(); // triangular, -1 to +1 step

            const double q = juce::jlimit (lowest, highest, std::floor (value + 0.5));
            buffer.setSample (c, i, (float) (q / steps));
        }
    }
}
