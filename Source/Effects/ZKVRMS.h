#pragma once

#include "ChainFormulas.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

//==============================================================================
/**
    Running RMS level of a stream of samples, one sample at a time: the reference form of
    ChainFormulas::rmsStep and logLevelOf.

    The running value converges to the RMS amplitude itself through a damped Newton
    (Heron) step towards the square root of each squared sample, so no square root is
    ever taken: near a steady RMS it settles with the 0.05 s time constant, into silence
    it falls with twice that.

    The level is reported three ways: linear, in dBFS (never below -100), and as a log
    level from 0 to 1, that is 1 + dBFS / 34.7436 clamped, the scale on which the
    compressor sets its threshold and ratio.

    Threads: Run on the audio thread; Init may come from another thread while blocks run
    (a compressor re-derives its settings there). The rate and the coefficient are atomics
    so that each arrives whole; the running level is written by Run only.
*/
class ZKVRMS
{
public:
    /** Starts at a level of 1e-5 (-100 dBFS), already initialised for 44.1 kHz. */
    ZKVRMS();
    ~ZKVRMS();

    /** Stores the rate (Hz) and re-derives the per-sample coefficient. The running level
        carries over. */
    void Init (float sampleRate);

    /** Advances the follower by one input sample. A NaN sample counts as silence. */
    void Run (float x);

    /** The running RMS value, linear amplitude. */
    float getLevel() const { return level.load (std::memory_order_relaxed); }

    /** The running RMS value in dBFS, never below -100. */
    float getDBLevel() const;

    /** The running RMS value on the 0..1 log scale: 0 at e^-4 (-34.74 dBFS) and below,
        1 at 0 dBFS and above. */
    float getLogLevel() const;

    /** An infinite or out-of-range input makes the running level infinite, and from there
        NaN for good. If that happened, restarts it from the level it rests at in silence
        and returns true; a finite level is left alone. Call it on the thread that runs Run. */
    bool restartIfNotFinite();

    //==============================================================================
    /** The per-sample smoothing Init derived (any thread). */
    float getCoefficient() const { return coefficient.load (std::memory_order_relaxed); }

    /** Sets the running level, for a fast path that runs the same follower elsewhere
        (BassChainKernel) and hands its level back. On the thread that runs Run. */
    void setLevel (float newLevel) { level.store (newLevel, std::memory_order_relaxed); }

    static constexpr float timeConstant = ChainFormulas::rmsTimeConstant; // seconds
    static constexpr float floor = ChainFormulas::rmsFloor;               // lower bound of each squared sample

private:
    //==============================================================================
    std::atomic<float> sampleRate{44100.0f}; // Hz
    std::atomic<float> coefficient{0.0f};    // per-sample smoothing, set by Init
    std::atomic<float> level{floor};         // linear amplitude

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZKVRMS)
};
