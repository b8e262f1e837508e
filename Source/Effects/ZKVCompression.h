#pragma once

#include "ZKVRMS.h"

#include <atomic>

//==============================================================================
/**
    Feed-forward compressor, one sample at a time: the reference form of ChainFormulas'
    compressor steps (pre scaling, follower, static curve, slew limit, gain, post scaling).

    Per sample it takes the input to scale and a sidechain sample that drives its own RMS
    follower. Threshold and ratio are on the follower's 0..1 log-level scale; the gain
    reduction (one unit is 40 dB) moves towards its target by at most attackStep per
    sample upwards and releaseStep downwards. pre and post gains of 0.5 mean unity.

    Call Init (directly, or through setAttack, setRelease or setRatio) before the first Run.

    Threads: Run on the audio thread; the set-functions, and Init through them, may be
    called from one other thread at a time while blocks run. Every setting and derived step
    is an atomic, so each arrives whole and a change may take effect at any sample. The
    running state (gain reduction, follower) belongs to the thread that calls Run.
*/
class ZKVCompression
{
public:
    ZKVCompression();
    ~ZKVCompression();

    /** Derives the attack and release steps for this rate (Hz) and passes it to the
        follower. The running state carries over. */
    void Init (float sampleRate);

    /** One sample: returns the input scaled by the gain that the sidechain calls for. */
    float Run (float input, float sidechain);

    //==============================================================================
    void setPre (float newPre);
    float getPre() const;
    void setPost (float newPost);
    float getPost() const;

    /** Threshold in log-level units (0..1). Takes effect at the next Run. */
    void setTreshold (float newTreshold);
    float getTreshold() const;

    void setSoftKnee (bool shouldUseSoftKnee);
    bool getSoftKnee() const;

    /** Gain reduction per log-level unit above the threshold; re-runs Init at the stored rate. */
    void setRatio (float newRatio);
    float getRatio() const;

    /** Attack time in seconds; 1 ms is added to what is stored. Re-runs Init. */
    void setAttack (float seconds);
    float getAttack() const;

    /** Release time in seconds; 5 ms is added to what is stored. Re-runs Init. */
    void setRelease (float seconds);
    float getRelease() const;

    //==============================================================================
    /** The linear gain applied to the last sample (derived from its gain reduction here,
        on the reading thread, rather than on the audio thread for every block). */
    float getLevel() const;

    /** Whether the last sample was attenuated. */
    bool getActive() const;

    /** The detector itself, not a copy. */
    ZKVRMS* getInRMS();

    /** The knee curve: a half-cosine S from (0, 0) to (1, 1), 0 for NaN. */
    float sinusoid (float x) const;

    /** The static curve: the target gain reduction for a log level. */
    float getGainReduction (float logLevel) const;

    /** The linear gain for a gain reduction: 1 - t / 2 on an 80 dB log scale, d = -40 t dB,
        10^(d / 20) in double precision. */
    static float gainFor (float gainReduction) noexcept;

    //==============================================================================
    /** Everything Run reads from the settings, as one plain view: what a fast path that
        runs the same compressor elsewhere (BassChainKernel) needs. Each field is read
        whole, but a change on another thread may land between two fields. */
    struct Settings
    {
        float pre, post;
        float threshold, ratio; // log-level units, gain-reduction units per log-level unit
        bool softKnee;
        float attackStep, releaseStep; // gain-reduction units per sample
        float rmsCoefficient;          // the follower's per-sample smoothing
    };

    Settings getSettings() const
    {
        constexpr auto relaxed = std::memory_order_relaxed;
        return {pre.load (relaxed), post.load (relaxed), treshold.load (relaxed), ratio.load (relaxed),
                softKnee.load (relaxed), attackStep.load (relaxed), releaseStep.load (relaxed), inRMS.getCoefficient()};
    }

    /** What Run carries from one sample to the next. */
    struct RunningState
    {
        float rmsLevel;      // the follower's level, linear
        float gainReduction; // of the last sample
    };

    /** The running state; getRunningState and setRunningState on the thread that calls Run
        (a fast path takes it at the start of a piece and hands it back at the end). */
    RunningState getRunningState() const { return {inRMS.getLevel(), gainReduction}; }

    void setRunningState (const RunningState& state)
    {
        inRMS.setLevel (state.rmsLevel);
        gainReduction = state.gainReduction;
        lastGainReduction.store (state.gainReduction, std::memory_order_relaxed);
    }

private:
    //==============================================================================
    std::atomic<float> pre{0.5f};
    std::atomic<float> attack{0.01f};  // seconds, as stored
    std::atomic<float> release{1.0f};  // seconds, as stored
    std::atomic<float> treshold{0.8f}; // log-level units
    std::atomic<float> ratio{0.5f};    // gain-reduction units per log-level unit
    std::atomic<float> post{0.5f};
    std::atomic<bool> softKnee{false};
    std::atomic<float> lastGainReduction{0.0f}; // of the last sample; its gain is derived when read
    std::atomic<float> attackStep{0.0f};        // gain-reduction units per sample
    std::atomic<float> releaseStep{0.0f};       // gain-reduction units per sample
    std::atomic<double> sampleRate{44100.0};    // Hz, as last given to Init
    ZKVRMS inRMS;
    float gainReduction = 0.0f; // audio thread only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZKVCompression)
};
