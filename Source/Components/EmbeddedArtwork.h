#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

//==============================================================================
/**
    One picture of the editor, embedded at 1x, 2x and 3x pixel density: the same drawing at
    the same logical size, with two and three times as many pixels along each side.

    A component picks the density when it paints, from the physical pixel scale of the
    graphics context it is given: the screen's scale, a host's content scale or a snapshot's
    scale all arrive there. Each density is decoded through the framework's image cache on
    first use, so a density that is never shown costs no memory.

    Message thread only (painting).
*/
struct EmbeddedArtwork
{
    /** The bytes of one PNG file, as the build embeds it. */
    struct File
    {
        const char* data;
        int size;
    };

    /** The PNG files for 1x, 2x and 3x, in that order. */
    std::array<File, 3> files;

    static constexpr int maxDensity = 3;

    /** The density (1 to 3) to draw with where one logical pixel covers `physicalScale`
        device pixels in each direction: the least dense set that needs no enlarging (1.25 and
        1.5 take the 2x set, drawn slightly smaller), or the 3x set above that. */
    static int densityFor (float physicalScale) noexcept;

    /** The decoded picture at a density from 1 to 3. */
    juce::Image load (int density) const;
};
