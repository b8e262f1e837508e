/*
 * Runs one feed-forward compressor a sample at a time, handing each formula to ChainFormulas. Run
 * scales the input and the sidechain by the same pre gain and feeds only the sidechain to the RMS
 * follower. It turns the follower's log level into a target reduction, slews the running reduction
 * towards it, and applies the matching gain with the post scaling. The settings sit in relaxed
 * atomics. The attack, release and ratio setters re-run Init at the stored sample rate so that the
 * per-sample steps follow them.
 */
#include "ZKVCompression.h"

#include <cmath>

namespace
{
    // Relaxed loads and stores keep each setting whole but impose no order between them.
    constexpr auto relaxed = std::memory_order_relaxed;

    using ChainFormulas::attackOffset;
    using ChainFormulas::releaseOffset;
} // namespace

//==============================================================================
ZKVCompression::ZKVCompression() = default;
ZKVCompression::~ZKVCompression() = default;

void ZKVCompression::Init (float newSampleRate)
{
    // The rate is stored so that the setters can re-run Init without being given it.
    sampleRate.store ((double) newSampleRate, relaxed);

    // The stored attack and release already include their offsets.
    attackStep.store (ChainFormulas::attackStep (attack.load (relaxed), newSampleRate), relaxed);
    releaseStep.store (ChainFormulas::releaseStep (release.load (relaxed), newSampleRate), relaxed);

    inRMS.Init (newSampleRate);
}

float ZKVCompression::Run (float input, float sidechain)
{
    const float preGain = pre.load (relaxed);
    const float a = ChainFormulas::preScaled (input, preGain);
    const float s = ChainFormulas::preScaled (sidechain, preGain);

    inRMS.Run (s);
    const float target = getGainReduction (inRMS.getLogLevel());
    // The slew starts from the previous sample's reduction. The steps may change between samples
    // if a setter runs meanwhile.
    const float t = ChainFormulas::slewLimited (gainReduction, target, attackStep.load (relaxed), releaseStep.load (relaxed));

    // The plain member carries the state to the next Run. The atomic copy is what getLevel reads
    // on another thread.
    gainReduction = t;
    lastGainReduction.store (t, relaxed);

    return ChainFormulas::compressed (a, gainFor (t), post.load (relaxed));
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
    // Init recomputes both steps from the stored attack and release and hands the rate to the
    // follower again.
    Init ((float) sampleRate.load (relaxed));
}

float ZKVCompression::getRatio() const { return ratio.load (relaxed); }

void ZKVCompression::setAttack (float seconds)
{
    // getAttack subtracts attackOffset again, so setAttack (x) followed by getAttack gives back x
    // up to float rounding.
    attack.store (seconds + attackOffset, relaxed);
    Init ((float) sampleRate.load (relaxed));
}

float ZKVCompression::getAttack() const { return attack.load (relaxed) - attackOffset; }

void ZKVCompression::setRelease (float seconds)
{
    // Release uses the same offset round trip as setAttack, with releaseOffset.
    release.store (seconds + releaseOffset, relaxed);
    Init ((float) sampleRate.load (relaxed));
}

float ZKVCompression::getRelease() const { return release.load (relaxed) - releaseOffset; }

//==============================================================================
float ZKVCompression::getLevel() const { return gainFor (lastGainReduction.load (relaxed)); }
// Any gain of 1 or more reads as inactive.
bool ZKVCompression::getActive() const { return getLevel() < 1.0f; }

float ZKVCompression::gainFor (float t) noexcept
{
    return ChainFormulas::gainForReduction (t);
}
// This returns a pointer to the member itself, valid while this object lives. Calls through it act
// on the follower that Run uses.
ZKVRMS* ZKVCompression::getInRMS() { return &inRMS; }

float ZKVCompression::sinusoid (float x) const
{
    return ChainFormulas::sinusoid (x);
}

float ZKVCompression::getGainReduction (float logLevel) const
{
    // The three settings are loaded one at a time, so a change on another thread may mix old and
    // new values for one sample.
    return ChainFormulas::targetReduction (logLevel, treshold.load (relaxed), ratio.load (relaxed), softKnee.load (relaxed));
}
