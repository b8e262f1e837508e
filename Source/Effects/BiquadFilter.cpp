#include "BiquadFilter.h"

#include <cmath>

namespace
{
    constexpr double pi = 3.141592653589793;

    /** Outputs this close to zero become exactly zero. */
    constexpr double snapToZeroLimit = 1.0e-8;
} // namespace

//==============================================================================
void BiquadFilter::makeLowPass (double sampleRate, double frequency) noexcept
{
    const double n = 1.0 / std::tan (pi * frequency / sampleRate);
    const double nSquared = n * n;
    const double c = 1.0 / (1.0 + std::sqrt (2.0) * n + nSquared);

    setCoefficients (c,
                     2.0 * c,
                     c,
                     2.0 * c * (1.0 - nSquared),
                     c * (1.0 - std::sqrt (2.0) * n + nSquared));
}

void BiquadFilter::makeHighPass (double sampleRate, double frequency) noexcept
{
    const double n = std::tan (pi * frequency / sampleRate);
    const double nSquared = n * n;
    const double c = 1.0 / (1.0 + std::sqrt (2.0) * n + nSquared);

    setCoefficients (c,
                     -2.0 * c,
                     c,
                     2.0 * c * (nSquared - 1.0),
                     c * (1.0 - std::sqrt (2.0) * n + nSquared));
}

void BiquadFilter::setCoefficients (double b0, double b1, double b2, double a1, double a2) noexcept
{
    coefficients = {(float) b0, (float) b1, (float) b2, (float) a1, (float) a2};
}

//==============================================================================
void BiquadFilter::processSamples (float* samples, int numSamples) noexcept
{
    const auto c = coefficients;
    auto lx1 = x1, lx2 = x2, ly1 = y1, ly2 = y2;

    for (int i = 0; i < numSamples; ++i)
    {
        const float in = samples[i];

        // Single precision, accumulated strictly from left to right.
        float out = c.b0 * in + c.b1 * lx1 + c.b2 * lx2 - c.a1 * ly1 - c.a2 * ly2;

        if ((double) out >= -snapToZeroLimit && (double) out <= snapToZeroLimit)
            out = 0.0f;

        lx2 = lx1;
        lx1 = in;
        ly2 = ly1;
        ly1 = out;
        samples[i] = out;
    }

    x1 = lx1;
    x2 = lx2;
    y1 = ly1;
    y2 = ly2;
}

void BiquadFilter::reset() noexcept
{
    x1 = x2 = y1 = y2 = 0.0f;
}

bool BiquadFilter::resetIfNotFinite() noexcept
{
    if (std::isfinite (x1) && std::isfinite (x2) && std::isfinite (y1) && std::isfinite (y2))
        return false;

    reset();
    return true;
}
