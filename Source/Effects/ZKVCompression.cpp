#include "ZKVCompression.h"

#include <cmath>

namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;
    constexpr double pi = 3.141592653589793;

    // What setAttack and setRelease add to the stored times, in seconds.
    constexpr float attackOffset = 0.001f;
    constexpr float releaseOffset = 0.005f;
} // namespace

//==============================================================================
ZKVCompression::ZKVCompression() = default;
ZKVCompression::~ZKVCompression() = default;

void ZKVCompression::Init (float newSampleRate)
{
    sampleRate.store ((double) newSampleRate, relaxed);

    // The product in single precision, the quotient in double: at most 0.26 / attack units
    // (10.4 / attack dB) of rise per second.
    const float attackSamples = attack.load (relaxed) * 10.0f * newSampleRate;
    attackStep.store ((float) (2.6 / (double) attackSamples), relaxed);

    // Entirely in single precision: at most 0.052 / release units of fall per second.
    releaseStep.store (2.6f / (release.load (relaxed) * 50.0f * newSampleRate), relaxed);

    inRMS.Init (newSampleRate);
}

float ZKVCompression::Run (float input, float sidechain)
{
    const float preGain = pre.load (relaxed);
    const float a = preGain * input * 2.0f;
    const float s = preGain * sidechain * 2.0f;

    inRMS.Run (s);
    const float logLevel = inRMS.getLogLevel();

    float t = getGainReduction (logLevel);

    // Slew limit; the argument order decides what a NaN target turns into.
    t = juce::jmin (gainReduction + attackStep.load (relaxed), t);
    t = juce::jmax (gainReduction - releaseStep.load (relaxed), t);

    const float newLevel = gainFor (t);
    gainReduction = t;
    lastGainReduction.store (t, relaxed);

    return ((newLevel * a) * post.load (relaxed)) * 2.0f;
}

//==============================================================================
void ZKVCompression::setPre (float newPre) { pre.store (newPre, relaxed); }
float ZKVCompression::getPre() const { return pre.load (relaxed); }
void ZKVCompression::setPost (float newPost) { post.store (newPost, relaxed); }
float ZKVCompression::getPost() const { return post.load (relaxed); }
void ZKVCompression::setTreshold (float newTreshold) { treshold.store (newTreshold, relaxed); }
float ZKVCompression::getTreshold() const { return treshold.load (relaxed); }
void ZKVCompression::setSoftKnee (bool shouldUseSoftKnee) { softKnee.store (shouldUseSoftKnee, relaxed); }
bool ZKVCompression::getSoftKnee() const { return softKnee.load (relaxed); }

void ZKVCompression::setRatio (float newRatio)
{
    ratio.store (newRatio, relaxed);
    Init ((float) sampleRate.load (relaxed));
}

float ZKVCompression::getRatio() const { return ratio.load (relaxed); }

void ZKVCompression::setAttack (float seconds)
{
    attack.store (seconds + attackOffset, relaxed);
    Init ((float) sampleRate.load (relaxed));
}

float ZKVCompression::getAttack() const { return attack.load (relaxed) - attackOffset; }

void ZKVCompression::setRelease (float seconds)
{
    release.store (seconds + releaseOffset, relaxed);
    Init ((float) sampleRate.load (relaxed));
}

float ZKVCompression::getRelease() const { return release.load (relaxed) - releaseOffset; }

//==============================================================================
float ZKVCompression::getLevel() const { return gainFor (lastGainReduction.load (relaxed)); }
bool ZKVCompression::getActive() const { return getLevel() < 1.0f; }

float ZKVCompression::gainFor (float t) noexcept
{
    // The output sits at 1 - t / 2 on an 80 dB log scale: d = -40 t dB.
    const float d = ((t / -2.0f + 1.0f) - 1.0f) * 80.0f;
    return (float) std::pow (10.0, (double) (d / 20.0f));
}
ZKVRMS* ZKVCompression::getInRMS() { return &inRMS; }

float ZKVCompression::sinusoid (float x) const
{
    if (!(x > 0.0f))
        return 0.0f;

    if (x >= 1.0f)
        return 1.0f;

    return (float) (0.5 + 0.5 * std::sin (pi * (double) (x - 0.5f)));
}

float ZKVCompression::getGainReduction (float logLevel) const
{
    const float t = treshold.load (relaxed);
    const float r = ratio.load (relaxed);

    if (t > logLevel)
        return 0.0f;

    if (softKnee.load (relaxed))
    {
        // Above 0.99 the knee would span too little to divide by.
        if (t > 0.99f)
            return 0.0f;

        return sinusoid ((logLevel - t) * (1.0f / (1.0f - t))) * (1.0f - t) * r;
    }

    return juce::jmax (0.0f, logLevel - t) * r;
}
