/*
 * Keeps a running RMS level per sample: Init stores the rate and its coefficient, Run folds each
 * sample into the level through ChainFormulas::rmsStep, and the getters read that level as linear,
 * dB or log values.
 */
#include "ZKVRMS.h"

#include <cmath>

namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;
}

//==============================================================================
ZKVRMS::ZKVRMS()
{
    // Prepares the coefficient so that Run works before any Init.
    Init (44100.0f);
}

ZKVRMS::~ZKVRMS() = default;

void ZKVRMS::Init (float newSampleRate)
{
    sampleRate.store (newSampleRate, relaxed);
    coefficient.store (ChainFormulas::rmsCoefficient (newSampleRate), relaxed);
}

void ZKVRMS::Run (float x)
{
    level.store (ChainFormulas::rmsStep (level.load (relaxed), x, coefficient.load (relaxed), floor), relaxed);
}

//==============================================================================
float ZKVRMS::getDBLevel() const
{
    return juce::Decibels::gainToDecibels (level.load (relaxed), -100.0f);
}

float ZKVRMS::getLogLevel() const
{
    return ChainFormulas::logLevelOf (level.load (relaxed));
}

bool ZKVRMS::restartIfNotFinite()
{
    if (std::isfinite (level.load (relaxed)))
        return false;

    // Silence settles at the square root of the floor, since each squared sample is held at or
    // above the floor.
    level.store (std::sqrt (floor), relaxed);
    return true;
}
