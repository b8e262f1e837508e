#pragma once

#include <cmath>

//==============================================================================
/**
    The arithmetic of the bass-enhancement chain, every step written once: this is the
    reference.

    Who uses it:
    - The units (BiquadFilter, ZKVRMS, ZKVCompression) and the processor's sigmoid, setupComp
      and normalisation are built on these functions, one sample at a time.
    - The fast path, BassChainKernel, runs the recurrences (filter step, follower step,
      knee, slew limit) through these same templates, instantiated for a type that holds two
      channels in SSE lanes and gives each primitive below the same meaning lane by lane.
    - ChainSimd's vector steps (SSE2, AVX2 and AVX-512) mirror logLevelOf,
      gainForReduction and curveOf operation for operation (with their own double-precision
      logarithm and exponential, not the C library's), and the tests compare them bit for
      bit against these functions.
    - The tests' reference chain runs the units and these functions sample by sample.

    Precision is part of each formula: single where a step is single, double where the
    cast says so. Everything that includes this is compiled with -ffp-contract=off, so no
    multiply and add are fused into one rounding.

    Pure functions; callable from any thread, allocation-free.
*/
namespace ChainFormulas
{
    //==============================================================================
    // Primitives the templated steps are written in. A lane type (the kernel's two-channel
    // SSE type) overloads each with the same result, NaN and signed zero included.

    /** jmax (a, b): b only where a < b, so a NaN b gives a, and a NaN a stays. */
    inline float greaterOf (float a, float b) noexcept { return a < b ? b : a; }

    /** jmin (a, b): b only where b < a, so a NaN b gives a, and a NaN a stays. */
    inline float lesserOf (float a, float b) noexcept { return b < a ? b : a; }

    /** +0 where the condition holds, else v. */
    inline float zeroWhere (bool condition, float v) noexcept { return condition ? 0.0f : v; }

    inline float magnitude (float v) noexcept { return std::fabs (v); }

    //==============================================================================
    // Second-order filter section, direct form I, single precision.

    /** The five coefficients, normalised so that a0 is 1. */
    template <typename T>
    struct BiquadCoefficients
    {
        T b0, b1, b2, a1, a2;
    };

    /** The last two inputs and outputs. */
    template <typename T>
    struct BiquadHistory
    {
        T x1, x2, y1, y2;
    };

    /** Outputs of at most this magnitude become exactly +0, so a decaying tail ends in true
        silence and never in denormals. It is the largest float not above 1e-8 (the float
        just above it is). */
    constexpr float snapToZeroLimit = 1.0e-8f;
    static_assert ((double) snapToZeroLimit <= 1.0e-8 && (double) snapToZeroLimit + 0x1p-50 > 1.0e-8,
                   "the largest float not above 1e-8");

    /** One sample through the section: the sum accumulated strictly from left to right,
        the snap to zero, and the history moved on. A NaN output stays NaN. */
    template <typename T>
    inline T biquadStep (const BiquadCoefficients<T>& c, BiquadHistory<T>& h, T in) noexcept
    {
        T out = c.b0 * in + c.b1 * h.x1 + c.b2 * h.x2 - c.a1 * h.y1 - c.a2 * h.y2;
        out = zeroWhere (magnitude (out) <= T (snapToZeroLimit), out);

        h.x2 = h.x1;
        h.x1 = in;
        h.y2 = h.y1;
        h.y1 = out;
        return out;
    }

    /** Second-order Butterworth low-pass by the bilinear transform, designed in double
        precision and kept in single. */
    inline BiquadCoefficients<float> lowPassCoefficients (double sampleRate, double frequency) noexcept
    {
        const double n = 1.0 / std::tan (3.141592653589793 * frequency / sampleRate);
        const double nSquared = n * n;
        const double c = 1.0 / (1.0 + std::sqrt (2.0) * n + nSquared);

        return {(float) c, (float) (2.0 * c), (float) c, (float) (2.0 * c * (1.0 - nSquared)),
                (float) (c * (1.0 - std::sqrt (2.0) * n + nSquared))};
    }

    /** Second-order Butterworth high-pass by the bilinear transform, designed in double
        precision and kept in single. */
    inline BiquadCoefficients<float> highPassCoefficients (double sampleRate, double frequency) noexcept
    {
        const double n = std::tan (3.141592653589793 * frequency / sampleRate);
        const double nSquared = n * n;
        const double c = 1.0 / (1.0 + std::sqrt (2.0) * n + nSquared);

        return {(float) c, (float) (-2.0 * c), (float) c, (float) (2.0 * c * (nSquared - 1.0)),
                (float) (c * (1.0 - std::sqrt (2.0) * n + nSquared))};
    }

    //==============================================================================
    // The RMS follower (ZKVRMS).

    constexpr float rmsTimeConstant = 0.05f; // seconds
    constexpr float rmsFloor = 1.0e-5f;      // lower bound of each squared sample

    /** The per-sample smoothing: samples per time constant in single precision (2205 at
        44.1 kHz), then 0.5 (1 - e^(-1/p)) in double. The factor 0.5 makes a deviation from
        a steady RMS shrink by e^(-1/p) per sample: the Newton step halves the relative error
        of the square. */
    inline float rmsCoefficient (float sampleRate) noexcept
    {
        const float p = sampleRate * rmsTimeConstant;
        return (float) (0.5 * (1.0 - std::exp (-1.0 / (double) p)));
    }

    /** One damped Newton (Heron) step of the running level towards the square root of
        max (floor, x^2); a NaN square becomes the floor. */
    template <typename T>
    inline T rmsStep (T level, T x, T coefficient, T floor) noexcept
    {
        const T m = greaterOf (floor, x * x);
        return level + coefficient * (m / level - level);
    }

    /** Level (linear) to log level: 1 + ln (level) / 4, the logarithm in double precision,
        clamped to [0, 1]; 0 at e^-4 (-34.74 dBFS) and below, and a NaN reads 1. */
    inline float logLevelOf (float level) noexcept
    {
        float v = (float) std::log ((double) level);
        v = v * 0.25f + 1.0f;
        v = lesserOf (1.0f, v); // argument order matters: a NaN reads 1 from here
        v = greaterOf (0.0f, v);
        return v;
    }

    /** Every float level below this has a log level below 0 (e^-4 is 0.0183156...), so a
        fast path may skip the logarithm there. */
    constexpr float logLevelIsZeroBelow = 0.0183f;

    //==============================================================================
    // The compressor (ZKVCompression). Gain reduction t: one unit is 40 dB.

    /** What setAttack and setRelease add to the stored times, in seconds. */
    constexpr float attackOffset = 0.001f;
    constexpr float releaseOffset = 0.005f;

    /** Largest rise of t per sample for a stored attack time: the product in single
        precision, the quotient in double (at most 0.26 / attack units a second). */
    inline float attackStep (float attackSeconds, float sampleRate) noexcept
    {
        const float attackSamples = attackSeconds * 10.0f * sampleRate;
        return (float) (2.6 / (double) attackSamples);
    }

    /** Largest fall of t per sample for a stored release time, entirely in single precision
        (at most 0.052 / release units a second). */
    inline float releaseStep (float releaseSeconds, float sampleRate) noexcept
    {
        return 2.6f / (releaseSeconds * 50.0f * sampleRate);
    }

    /** The input as the compressor scales it, and as its sidechain hears it: pre gain 0.5
        is unity. */
    template <typename T>
    inline T preScaled (T x, T pre) noexcept
    {
        return pre * x * T (2.0f);
    }

    /** The hard-knee static curve: ratio units of t per log-level unit above the threshold. */
    template <typename T>
    inline T hardKneeReduction (T logLevel, T threshold, T ratio) noexcept
    {
        return zeroWhere (threshold > logLevel, greaterOf (T (0.0f), logLevel - threshold) * ratio);
    }

    /** The knee's curve: a half-cosine S from (0, 0) to (1, 1), in double precision; 0 for
        NaN. */
    inline float sinusoid (float x) noexcept
    {
        if (!(x > 0.0f))
            return 0.0f;

        if (x >= 1.0f)
            return 1.0f;

        return (float) (0.5 + 0.5 * std::sin (3.141592653589793 * (double) (x - 0.5f)));
    }

    /** The soft-knee static curve: the S over the whole span from the threshold to 1. */
    inline float softKneeReduction (float logLevel, float threshold, float ratio) noexcept
    {
        // Above 0.99 the knee would span too little to divide by.
        if (threshold > logLevel || threshold > 0.99f)
            return 0.0f;

        return sinusoid ((logLevel - threshold) * (1.0f / (1.0f - threshold))) * (1.0f - threshold) * ratio;
    }

    /** The target gain reduction for a log level. */
    inline float targetReduction (float logLevel, float threshold, float ratio, bool softKnee) noexcept
    {
        return softKnee ? softKneeReduction (logLevel, threshold, ratio)
                        : hardKneeReduction (logLevel, threshold, ratio);
    }

    /** The slew limit: t moves from previous towards target by at most attackStep up and
        releaseStep down. The argument order decides what a NaN target turns into. */
    template <typename T>
    inline T slewLimited (T previous, T target, T attack, T release) noexcept
    {
        const T t = lesserOf (previous + attack, target);
        return greaterOf (previous - release, t);
    }

    /** Gain reduction to decibels: the output sits at 1 - t / 2 on an 80 dB log scale,
        d = -40 t dB, in single precision. */
    inline float reductionToDecibels (float t) noexcept
    {
        return ((t / -2.0f + 1.0f) - 1.0f) * 80.0f;
    }

    /** Decibels to linear gain, 10^(d / 20) in double precision (exactly 1 at 0 dB). */
    inline float decibelsToGain (float d) noexcept
    {
        return (float) std::pow (10.0, (double) (d / 20.0f));
    }

    /** Gain reduction to linear gain. */
    inline float gainForReduction (float t) noexcept
    {
        return decibelsToGain (reductionToDecibels (t));
    }

    /** The compressor's output from its pre-scaled input: post gain 0.5 is unity. */
    template <typename T>
    inline T compressed (T preScaledInput, T gain, T post) noexcept
    {
        return ((gain * preScaledInput) * post) * T (2.0f);
    }

    //==============================================================================
    // The saturating curve after the compressor (the processor's sigmoid), and the
    // mapping of the parameter Bass.

    /** The curve's k per unit of input for the parameter Bass: -10 (5 bass + 0.01). */
    inline float curveSlope (float amount) noexcept
    {
        return ((amount * 5.0f) + 0.01f) * -10.0f;
    }

    /** 2 / (e^k + 1) - 1 = tanh (-k / 2), in double precision (0 at k = 0). */
    inline float curveOf (float k) noexcept
    {
        return (float) (2.0 / (std::exp ((double) k) + 1.0) - 1.0);
    }

    /** The curve for an input x: gain * tanh (5 (5 amount + 0.01) x). */
    inline float sigmoid (float x, float amount, float gain) noexcept
    {
        return curveOf (curveSlope (amount) * x) * gain;
    }

    /** The factor that makes the curve pass through (0.6, 0.6) at unity gain. */
    inline float normalisation (float amount) noexcept
    {
        return 0.6f / sigmoid (0.6f, amount, 1.0f);
    }

    /** The curve's output gain: the normalisation, times 1 at no Bass down to 0.8 at full. */
    inline float curveGain (float amount, float normalisationFactor) noexcept
    {
        return ((amount * -0.2f) + 1.0f) * normalisationFactor;
    }

    /** The compressors' settings for a value of Bass (0..1): the threshold falls from 0.5
        to 0.1 log-level units as Bass rises, the rest is fixed. */
    inline float thresholdFor (float amount) noexcept { return (1.0f - amount) * 0.4f + 0.1f; }
    constexpr float mappedAttack = 0.01f; // seconds
    constexpr float mappedRelease = 0.1f; // seconds
    constexpr float mappedRatio = 0.8f;   // gain-reduction units per log-level unit
    constexpr bool mappedSoftKnee = false;
} // namespace ChainFormulas
