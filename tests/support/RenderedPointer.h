#pragma once

// Where the knob's white pointer stands in a rendered editor, measured on its pixels. Shared
// by the programs that render the editor headless and those that read it off an X server.

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace testsupport
{
    struct PointerReading
    {
        double coverage = 0.0;       // the pointer's summed coverage, in device pixels
        double degrees = 0.0;        // clockwise from straight up, seen from the pivot
        double distance = 0.0;       // of its coverage-weighted centre from the pivot, device pixels
    };

    /** Compares two renders of the same editor: `withPointer` at the value measured, `without`
        with the pointer elsewhere. A pixel that the white pointer covers by a fraction c reads
        c * 255 + (1 - c) * body in green, so c follows from the two wherever the reference
        shows the body. Only pixels between minRadius and maxRadius from the pivot count (the
        pointer, not the ticks or the glow). All lengths are device pixels. */
    inline PointerReading readPointer (const juce::Image& withPointer, const juce::Image& without,
                                       juce::Point<double> pivot, double minRadius, double maxRadius)
    {
        PointerReading r;
        double sumX = 0.0, sumY = 0.0;

        for (int y = 0; y < withPointer.getHeight(); ++y)
        {
            for (int x = 0; x < withPointer.getWidth(); ++x)
            {
                const double radius = std::hypot (x + 0.5 - pivot.x, y + 0.5 - pivot.y);
                if (radius < minRadius || radius > maxRadius)
                    continue;

                const auto a = withPointer.getPixelAt (x, y);
                const auto b = without.getPixelAt (x, y);

                if (b.getGreen() > 230)
                    continue;

                const double c = juce::jlimit (0.0, 1.0, (a.getGreen() - b.getGreen()) / (255.0 - b.getGreen()));
                if (c < 0.02)
                    continue;

                r.coverage += c;
                sumX += c * (x + 0.5);
                sumY += c * (y + 0.5);
            }
        }

        if (r.coverage > 0.0)
        {
            const juce::Point<double> centre (sumX / r.coverage, sumY / r.coverage);
            r.degrees = juce::radiansToDegrees (std::atan2 (centre.x - pivot.x, pivot.y - centre.y));
            r.distance = centre.getDistanceFrom (pivot);
        }

        return r;
    }
}
