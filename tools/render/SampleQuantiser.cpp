#include "SampleQuantiser.h"

#include <cmath>
#include <cstring>

SampleQuantiser::SampleQuantiser (int bits, bool ditherOn, juce::int64 seed)
    : steps (std::ldexp (1.0, juce::jlimit (8, 24, bits) - 1)), dither (ditherOn), random (seed)
{
    jassert (handles (bits));
}

void SampleQuantiser::process (juce::AudioBuffer<float>& buffer, int numSamples)
{
    const double lowest = -steps, highest = steps - 1.0;

    // Sample by sample across the channels, so each channel's noise is its own.
    for (int i = 0; i < numSamples; ++i)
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

juce::int64 SampleQuantiser::seedFor (juce::uint64 settings, juce::int64 blockIndex,
                                      const juce::AudioBuffer<float>& input, int numSamples)
{
    // FNV-1a, a word at a time, over the settings, the block's position and its samples'
    // bits; then SplitMix64's finaliser, so that every bit of the seed depends on all of them.
    juce::uint64 hash = 0xcbf29ce484222325ull;
    const auto mix = [&hash] (juce::uint64 word)
    {
        hash ^= word;
        hash *= 0x100000001b3ull;
    };

    mix (settings);
    mix ((juce::uint64) blockIndex);
    for (int c = 0; c < input.getNumChannels(); ++c)
    {
        const auto* samples = input.getReadPointer (c);
        for (int i = 0; i < numSamples; ++i)
        {
            juce::uint32 bits = 0;
            std::memcpy (&bits, samples + i, sizeof (bits));
            mix (bits);
        }
    }

    hash ^= hash >> 30;
    hash *= 0xbf58476d1ce4e5b9ull;
    hash ^= hash >> 27;
    hash *= 0x94d049bb133111ebull;
    hash ^= hash >> 31;
    return (juce::int64) hash;
}
