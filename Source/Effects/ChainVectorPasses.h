#pragma once

//==============================================================================
/**
    The stateless stretches of the bass-enhancement chain, computed over whole arrays.

    Fast-path code. Neither the log level nor the gain and the curve feed back into
    anything, so they can be computed many samples at a time. The reference is
    ChainFormulas (logLevelOf, gainForReduction, compressed, curveOf): the arithmetic is
    the same, operation for operation (single precision where it is single, double where
    it is double); the logarithm and the exponentials are vectorised double-precision
    functions of our own (within 2 ulps of the exact result), with AVX-512, AVX2 or SSE2
    on x86-64, NEON or plain C++ on AArch64, chosen once at run time, never the C library's (whose speed and last bit differ from
    one system to the next). Rounded to single precision, ours and the standard library's
    give the same numbers but for the rare result that lies within a few ulps of a double
    of a rounding boundary between floats.

    Every array is read and written in whole groups of 16 floats: callers pass the count of
    valid elements and keep the storage up to the next multiple of 16 (see paddedCount).
    What lies beyond the valid elements is overwritten with harmless values.

    Pure functions; callable from any thread, allocation-free.
*/
namespace ChainVectorPasses
{
    /** Elements are processed in groups of this many. */
    constexpr int groupSize = 16;

    constexpr int paddedCount (int count) noexcept { return (count + groupSize - 1) / groupSize * groupSize; }

    /** Replaces each RMS level (linear amplitude) by its log level: 1 + ln (level) / 4,
        the logarithm in double precision, clamped to [0, 1] with a NaN reading 1.
        The logarithm is skipped where the clamp fixes the answer: levels below e^-4 read 0,
        levels of 1 or more read 1. */
    void levelsToLogLevels (float* levels, int count) noexcept;

    /** Per-element settings that alternate between two compressors. */
    struct ShaperSettings
    {
        float post[2];    // each lane's post gain (0.5 is unity)
        float curveSlope; // ((bass * 5) + 0.01) * -10: the curve's k is this times r
        float curveGain;  // the curve's output gain
    };

    /** Turns gain reductions (one unit is 40 dB) into the chain's shaped low band, in place:
        for each element i, with lane i % 2 (a stereo pair, interleaved):

            d = ((t / -2 + 1) - 1) * 80;  gain = 10^(d / 20) in double (exactly 1 where d is 0)
            r = ((gain * scaledInput[i]) * post) * 2
            out = (float) (2 / (exp (curveSlope * r) + 1) - 1) * curveGain

        scaledInput is the compressor's input times twice its pre gain. The power is skipped
        where d is 0, the exponential where curveSlope * r is 0 (the curve is then 0). */
    void gainReductionsToShaped (float* gainReductions, const float* scaledInput, int count,
                                 const ShaperSettings& settings) noexcept;

    //==============================================================================
    /** The implementations, from the plainest up: this architecture's first, so that a set
        is available where it is at most getBestInstructionSet(); the other architecture's
        sets come after them and are never available. Every set gives the same output. */
    enum class InstructionSet
    {
       #if defined(__aarch64__)
        scalar, // plain C++ (ChainSimd::Portable)
        neon,   // NEON, which every AArch64 processor has
        avx2,
        avx512
       #else
        scalar, // SSE2 only, which every x86-64 processor has (the plain path)
        avx2,   // AVX2 and FMA
        avx512, // AVX-512 F and DQ
        neon
       #endif
    };

    /** The richest set this processor has. */
    InstructionSet getBestInstructionSet() noexcept;

    /** The set the passes above and the chain use: the richest this processor has, unless
        the environment variable MURVO_SIMD (a diagnostic switch for benchmarks and tests)
        names a narrower one. Read once, when the library is loaded. */
    InstructionSet getChosenInstructionSet() noexcept;

    /** The set a value of MURVO_SIMD chooses on a processor whose richest set is best:
        "scalar", "avx2", "avx512" or "neon", never richer than best; anything else (no
        value, an unknown name, another architecture's set) chooses best. */
    InstructionSet chooseInstructionSet (const char* name, InstructionSet best) noexcept;

    const char* getName (InstructionSet) noexcept;

    /** The passes with a given implementation, so that each can be tested on a machine that
        has it; nothing happens for a set the processor lacks. */
    void levelsToLogLevels (InstructionSet, float* levels, int count) noexcept;
    void gainReductionsToShaped (InstructionSet, float* gainReductions, const float* scaledInput, int count,
                                 const ShaperSettings& settings) noexcept;

    /** The double-precision natural logarithm and exponential inside the passes, element by
        element over count values (any count), with a given implementation, so that they
        can be checked on their own, compiled exactly as the passes use them. Nothing
        happens for a set the processor lacks. */
    void logarithms (InstructionSet, const double* in, double* out, int count) noexcept;
    void exponentials (InstructionSet, const double* in, double* out, int count) noexcept;

    //==============================================================================
    /** The plain C++ implementation (ChainSimd::Portable), on any processor: the plain path
        on AArch64. On x86-64, whose plain path is SSE2, the tests hold the two to the same
        bits with these. */
    namespace plainCpp
    {
        void levelsToLogLevels (float* levels, int count) noexcept;
        void gainReductionsToShaped (float* gainReductions, const float* scaledInput, int count,
                                     const ShaperSettings& settings) noexcept;
        void logarithms (const double* in, double* out, int count) noexcept;
        void exponentials (const double* in, double* out, int count) noexcept;
    } // namespace plainCpp
} // namespace ChainVectorPasses
