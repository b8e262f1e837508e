/*
 * Runs the reference biquad section: coefficients come from ChainFormulas' Butterworth designs,
 * processSamples steps each sample through ChainFormulas::biquadStep carrying the history across
 * calls, and resetIfNotFinite clears a NaN or infinite history before it feeds into later outputs.
 */
#include "BiquadFilter.h"

#include <cmath>

//==============================================================================
void BiquadFilter::makeLowPass (double sampleRate, double frequency) noexcept
{
    coefficients = ChainFormulas::lowPassCoefficients (sampleRate, frequency);
}

void BiquadFilter::makeHighPass (double sampleRate, double frequency) noexcept
{
    coefficients = ChainFormulas::highPassCoefficients (sampleRate, frequency);
}

//==============================================================================
void BiquadFilter::processSamples (float* samples, int numSamples) noexcept
{
    const auto c = coefficients;
    // Works on local copies and stores the history back only after the loop, so the next call
    // resumes from the last sample; with numSamples 0 the history is unchanged.
    auto h = history;

    for (int i = 0; i < numSamples; ++i)
        samples[i] = ChainFormulas::biquadStep (c, h, samples[i]);

    history = h;
}

void BiquadFilter::reset() noexcept
{
    history = {0.0f, 0.0f, 0.0f, 0.0f};
}

bool BiquadFilter::resetIfNotFinite() noexcept
{
    // One non-finite entry among the four is enough to reset; the coefficients are kept.
    if (std::isfinite (history.x1) && std::isfinite (history.x2) && std::isfinite (history.y1) && std::isfinite (history.y2))
        return false;

    reset();
    return true;
}
