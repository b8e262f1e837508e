#include "ZKVRMS.h"

#include <cmath>

namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;
}

//==============================================================================
ZKVRMS::ZKVRMS()
{
    // floor is declared after level, so level takes its value here, not in the initialiser list.
    level.store (floor, relaxed);
    Init (44100.0f);
}

ZKVRMS::~ZKVRMS() = default;

void ZKVRMS::Init (float newSampleRate)
{
    sampleRate.store (newSampleRate, relaxed);

    // Samples per time constant, in single precision (2205 at 44.1 kHz).
    const float p = newSampleRate * timeConstant;

    // The factor 0.5 makes a deviation from a steady RMS shrink by exp (-1 / p) per
    // sample: the Newton step halves the relative error of the square.
    coefficient.store ((float) (0.5 * (1.0 - std::exp (-1.0 / (double) p))), relaxed);
}

void ZKVRMS::Run (float x)
{
    float m = x * x;

    // jmax keeps its first argument unless that is smaller: a NaN square becomes the floor.
    m = juce::jmax (floor, m);

    const float current = level.load (relaxed);
    level.store (current + coefficient.load (relaxed) * (m / current - current), relaxed);
}

//==============================================================================
float ZKVRMS::getLevel() const
{
    return level.load (relaxed);
}

float ZKVRMS::getDBLevel() const
{
    return juce::Decibels::gainToDecibels (level.load (relaxed), -100.0f);
}

float ZKVRMS::getLogLevel() const
{
    float v = (float) std::log ((double) level.load (relaxed));
    v = v * 0.25f + 1.0f;

    // Argument order matters: a NaN level reads 1 from the upper clamp.
    v = juce::jmin (1.0f, v);
    v = juce::jmax (0.0f, v);
    return v;
}

bool ZKVRMS::restartIfNotFinite()
{
    if (std::isfinite (level.load (relaxed)))
        return false;

    level.store (std::sqrt (floor), relaxed);
    return true;
}
