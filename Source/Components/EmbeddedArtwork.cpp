#include "EmbeddedArtwork.h"

#include <cmath>

int EmbeddedArtwork::densityFor (float physicalScale) noexcept
{
    // A scale a hair above a whole number (rounding in a host's or the desktop's arithmetic)
    // still takes that whole number's set.
    constexpr float tolerance = 0.01f;

    for (int density = 1; density < maxDensity; ++density)
        if (! (physicalScale > (float) density + tolerance))
            return density;

    return maxDensity;
}

juce::Image EmbeddedArtwork::load (int density) const
{
    const auto& file = files[(size_t) juce::jlimit (1, maxDensity, density) - 1];
    return juce::ImageCache::getFromMemory (file.data, file.size);
}
