#pragma once

#include <cmath>
#include <vector>

/** Two planar channels of different sines, as the sink's buffers hand them over; start is
    the first frame's index, so that consecutive blocks continue the same signal. */
struct PlanarTestSignal
{
    std::vector<float> left, right;

    explicit PlanarTestSignal (int frames, long start = 0) : left ((size_t) frames), right ((size_t) frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            left[(size_t) i] = 0.5f * std::sin (0.0065f * (float) (start + i));
            right[(size_t) i] = 0.3f * std::sin (0.011f * (float) (start + i));
        }
    }

    float* const* pointers()  { channels[0] = left.data(); channels[1] = right.data(); return channels; }

    float* channels[2];
};
