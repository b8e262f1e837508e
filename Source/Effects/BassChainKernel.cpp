#include "BassChainKernel.h"

#include "ChainSimd.h"
#include "ChainVectorPasses.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>
#include <type_traits>
#include <utility>

namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;

    /** Samples per group: one group of the vector steps holds this many stereo samples. */
    constexpr int groupLength = ChainVectorPasses::groupSize / 2;

    /** The largest float whose double value is at most 1e-8: a filter output of at most
        this magnitude snaps to exactly 0, as BiquadFilter decides it in double precision. */
    float largestFloatNotAbove (double limit) noexcept
    {
        float f = (float) limit;
        while ((double) f > limit)
            f = std::nextafter (f, 0.0f);
        return f;
    }

    const float snapLimit = largestFloatNotAbove (1.0e-8);

    /** Calls f with 0 to groupLength - 1 as compile-time constants, in order. */
    template <typename Function, int... i>
    inline void forEachIndex (Function&& f, std::integer_sequence<int, i...>) noexcept
    {
        (f (std::integral_constant<int, i>()), ...);
    }

    template <typename Function>
    inline void forEachSampleOfGroup (Function&& f) noexcept
    {
        forEachIndex (f, std::make_integer_sequence<int, groupLength>());
    }

    /** Two channels in the two low lanes of an SSE register. */
    inline __m128 load2 (const float* p) noexcept { return _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p))); }
    inline void store2 (float* p, __m128 v) noexcept { _mm_store_sd (reinterpret_cast<double*> (p), _mm_castps_pd (v)); }
    inline __m128 lanes (float first, float second) noexcept { return _mm_setr_ps (first, second, 0.0f, 0.0f); }

    inline float laneOf (__m128 v, int lane) noexcept
    {
        alignas (16) float f[4];
        _mm_store_ps (f, v);
        return f[lane];
    }

    struct BiquadCoefficients
    {
        __m128 b0, b1, b2, a1, a2;
    };

    struct BiquadHistory
    {
        __m128 x1, x2, y1, y2;
    };

    /** One biquad step per lane, operation for operation as BiquadFilter::processSamples. */
    inline __m128 biquadStep (const BiquadCoefficients& c, BiquadHistory& h, __m128 in, __m128 limit, __m128 absMask) noexcept
    {
        __m128 out = _mm_add_ps (_mm_mul_ps (c.b0, in), _mm_mul_ps (c.b1, h.x1));
        out = _mm_add_ps (out, _mm_mul_ps (c.b2, h.x2));
        out = _mm_sub_ps (out, _mm_mul_ps (c.a1, h.y1));
        out = _mm_sub_ps (out, _mm_mul_ps (c.a2, h.y2));

        // |out| <= limit snaps to +0; a NaN compares false and stays.
        out = _mm_andnot_ps (_mm_cmple_ps (_mm_and_ps (out, absMask), limit), out);

        h.x2 = h.x1;
        h.x1 = in;
        h.y2 = h.y1;
        h.y1 = out;
        return out;
    }

    /** The soft-knee static curve for one lane, as ZKVCompression::getGainReduction. */
    float softKneeTarget (const ZKVCompression& compressor, float threshold, float ratio, float logLevel) noexcept
    {
        if (threshold > logLevel || threshold > 0.99f)
            return 0.0f;

        return compressor.sinusoid ((logLevel - threshold) * (1.0f / (1.0f - threshold))) * (1.0f - threshold) * ratio;
    }

    float hardKneeTarget (float threshold, float ratio, float logLevel) noexcept
    {
        return threshold > logLevel ? 0.0f : std::max (0.0f, logLevel - threshold) * ratio;
    }
} // namespace

//==============================================================================
/** Everything the recurrences carry and use, for two lanes, with the working buffers. */
struct BassChainKernel::Lanes
{
    BiquadCoefficients lowPass, highPass;
    BiquadHistory lowPassHistory, highPassHistory;

    // Follower and compressor.
    __m128 pre, floor, coefficient, level;
    __m128 threshold, ratio, attackStep, releaseStep, reduction;
    bool anySoftKnee;
    bool softKnee[2];
    const ZKVCompression* compressors[2];

    ChainVectorPasses::ShaperSettings shaper;

    // Interleaved by pair.
    float *io, *dry, *scaled, *levels;

    static void load (BiquadCoefficients& c, BiquadHistory& h, const BiquadFilter& first, const BiquadFilter& second) noexcept
    {
        const auto f = first.getCoefficients(), s = second.getCoefficients();
        c = {lanes (f.b0, s.b0), lanes (f.b1, s.b1), lanes (f.b2, s.b2), lanes (f.a1, s.a1), lanes (f.a2, s.a2)};
        h = {lanes (first.x1, second.x1), lanes (first.x2, second.x2), lanes (first.y1, second.y1), lanes (first.y2, second.y2)};
    }

    static void store (const BiquadHistory& h, BiquadFilter& filter, int lane) noexcept
    {
        filter.x1 = laneOf (h.x1, lane);
        filter.x2 = laneOf (h.x2, lane);
        filter.y1 = laneOf (h.y1, lane);
        filter.y2 = laneOf (h.y2, lane);
    }

    /** The whole piece. Groups of 8 samples move through five stages, one group apart:

            A      low-pass, dry signal, follower           (recurrences)
            log    log levels                               (vector step)
            B      target and slew limit                    (recurrence)
            shape  gain and curve                           (vector step)
            C      high-pass, sum with the dry signal       (recurrence)

        While A works on group g, B works on g - 2 and C on g - 4, sample by sample side by
        side, and the vector steps on g - 1 and g - 3: the recurrences are each bound by
        their latency, and the processor fills the gaps with the other stages' work. */
    template <typename Isa>
    void run (int numSamples) noexcept
    {
        static_assert (Isa::numParts <= groupLength, "at most one part of the vector work after each sample");

        const BiquadCoefficients lp = lowPass, hp = highPass;
        BiquadHistory lpHistory = lowPassHistory, hpHistory = highPassHistory;
        const __m128 preGain = pre, floorLevel = floor, smoothing = coefficient;
        const __m128 thresholds = threshold, ratios = ratio, attack = attackStep, release = releaseStep;
        __m128 rms = level, g = reduction;
        const __m128 two = _mm_set1_ps (2.0f), zero = _mm_setzero_ps(), limit = _mm_set1_ps (snapLimit);
        const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        float* const ioBuffer = io;
        float* const dryBuffer = dry;
        float* const scaledBuffer = scaled;
        // Each stage works on its own group, so one buffer carries a group's level, log
        // level, gain reduction and shaped sample in turn.
        float* const logLevelBuffer = levels;
        float* const reductionBuffer = levels;
        const typename Isa::Constants constants (shaper);

        const auto stepA = [&] (int k)
        {
            const __m128 x = load2 (ioBuffer + 2 * k);
            const __m128 low = biquadStep (lp, lpHistory, x, limit, absMask);
            store2 (dryBuffer + 2 * k, _mm_sub_ps (x, low));

            const __m128 s = _mm_mul_ps (_mm_mul_ps (preGain, low), two);
            store2 (scaledBuffer + 2 * k, s);

            // ZKVRMS::Run: a NaN square becomes the floor (maxps returns its second operand).
            const __m128 m = _mm_max_ps (_mm_mul_ps (s, s), floorLevel);
            rms = _mm_add_ps (rms, _mm_mul_ps (smoothing, _mm_sub_ps (_mm_div_ps (m, rms), rms)));
            store2 (logLevelBuffer + 2 * k, rms);
        };

        const auto stepB = [&] (int k)
        {
            const __m128 logLevel = load2 (logLevelBuffer + 2 * k);
            __m128 target;

            if (anySoftKnee)
            {
                float t[2];
                for (int lane = 0; lane < 2; ++lane)
                    t[lane] = softKnee[lane] ? softKneeTarget (*compressors[lane], laneOf (thresholds, lane), laneOf (ratios, lane), laneOf (logLevel, lane))
                                             : hardKneeTarget (laneOf (thresholds, lane), laneOf (ratios, lane), laneOf (logLevel, lane));
                target = lanes (t[0], t[1]);
            }
            else
            {
                // jmax (0, L - threshold) * ratio, and 0 where the threshold lies above L.
                target = _mm_mul_ps (_mm_max_ps (_mm_sub_ps (logLevel, thresholds), zero), ratios);
                target = _mm_andnot_ps (_mm_cmpgt_ps (thresholds, logLevel), target);
            }

            // jmin (g + attackStep, target), then jmax (g - releaseStep, that): minps and
            // maxps return their second operand for a NaN, as jmin and jmax their first.
            __m128 t = _mm_min_ps (target, _mm_add_ps (g, attack));
            t = _mm_max_ps (t, _mm_sub_ps (g, release));
            g = t;
            store2 (reductionBuffer + 2 * k, t);
        };

        const auto stepC = [&] (int k)
        {
            const __m128 high = biquadStep (hp, hpHistory, load2 (reductionBuffer + 2 * k), limit, absMask);
            store2 (ioBuffer + 2 * k, _mm_add_ps (high, load2 (dryBuffer + 2 * k)));
        };

        const int numGroups = (numSamples + groupLength - 1) / groupLength;
        const auto lengthOf = [&] (int group)
        {
            return group >= 0 && group < numGroups ? std::min (groupLength, numSamples - group * groupLength) : 0;
        };

        // Group lags of the stages behind A. The log levels of a group are computed in the
        // tick before B takes it, its gain and curve in the tick before C takes it: at the
        // tick's end, or (where the instruction set splits its vector work in parts) in
        // parts between the tick's samples, so that the processor sees both kinds of work
        // within its reordering window (on AVX2 this saved about a tenth of the time; on
        // AVX-512, whose vector work is half as many instructions, it did not pay).
        constexpr int lagB = 2, lagC = 4;
        constexpr bool inParts = Isa::numParts > 0;

        for (int tick = 0; tick < numGroups + lagC; ++tick)
        {
            const int startA = tick * groupLength, startB = startA - lagB * groupLength, startC = startA - lagC * groupLength;
            const int lengthA = lengthOf (tick), lengthB = lengthOf (tick - lagB), lengthC = lengthOf (tick - lagC);
            const int logGroup = tick - (lagB - 1), shapeGroup = tick - (lagC - 1);
            const auto groupOf = [] (auto* buffer, int group) { return buffer + 2 * group * groupLength; };

            if (lengthA == groupLength && lengthB == groupLength && lengthC == groupLength)
            {
                float* const logLevels = groupOf (logLevelBuffer, logGroup);
                float* const shaped = groupOf (reductionBuffer, shapeGroup);
                const float* const scaledOfShaped = groupOf (scaledBuffer, shapeGroup);

                const auto sample = [&] (auto i)
                {
                    stepA (startA + i);
                    stepB (startB + i);
                    stepC (startC + i);

                    if constexpr (inParts && i < Isa::numParts)
                        Isa::template vectorPart<i> (logLevels, shaped, scaledOfShaped, constants);
                };

                forEachSampleOfGroup (sample);

                if constexpr (inParts)
                    continue;
            }
            else
            {
                // Filling and draining the pipeline, and a piece's short last group.
                for (int i = 0; i < lengthA; ++i)
                    stepA (startA + i);
                for (int i = 0; i < lengthB; ++i)
                    stepB (startB + i);
                for (int i = 0; i < lengthC; ++i)
                    stepC (startC + i);
            }

            if (lengthOf (logGroup) > 0)
                Isa::logLevels (groupOf (logLevelBuffer, logGroup));

            if (lengthOf (shapeGroup) > 0)
                Isa::shape (groupOf (reductionBuffer, shapeGroup), groupOf (scaledBuffer, shapeGroup), constants);
        }

        lowPassHistory = lpHistory;
        highPassHistory = hpHistory;
        level = rms;
        reduction = g;
    }
};

namespace
{
    using Lanes = BassChainKernel::Lanes;

    // The pipeline once per instruction set; flatten inlines the vector steps into it.
    __attribute__ ((flatten)) void runScalar (Lanes& l, int n) noexcept { l.run<ChainSimd::Scalar> (n); }
    __attribute__ ((target ("avx2,fma"), flatten)) void runAvx2 (Lanes& l, int n) noexcept { l.run<ChainSimd::Avx2> (n); }
    __attribute__ ((target ("avx512f,avx512dq"), flatten)) void runAvx512 (Lanes& l, int n) noexcept { l.run<ChainSimd::Avx512> (n); }

    using Runner = void (*) (Lanes&, int) noexcept;

    Runner runnerFor (ChainVectorPasses::InstructionSet set) noexcept
    {
        switch (set)
        {
        case ChainVectorPasses::InstructionSet::avx512:
            return runAvx512;
        case ChainVectorPasses::InstructionSet::avx2:
            return runAvx2;
        case ChainVectorPasses::InstructionSet::scalar:
            break;
        }
        return runScalar;
    }
} // namespace

//==============================================================================
BassChainKernel::BassChainKernel()
{
    setInstructionSet (ChainVectorPasses::getChosenInstructionSet());
}

BassChainKernel::~BassChainKernel() = default;

void BassChainKernel::setInstructionSet (ChainVectorPasses::InstructionSet set) noexcept
{
    instructionSet = std::min (set, ChainVectorPasses::getBestInstructionSet());
    runPiece = runnerFor (instructionSet);
}

void BassChainKernel::prepare (int newMaxPieceLength)
{
    release();

    if (newMaxPieceLength <= 0)
        return;

    // Whole groups for the vector steps, and alignment to 64 bytes.
    const size_t bufferLength = (size_t) ChainVectorPasses::paddedCount (2 * newMaxPieceLength);
    storage.reset (new float[4 * bufferLength + 16]());

    auto* base = storage.get();
    base += (16 - (reinterpret_cast<std::uintptr_t> (base) / sizeof (float)) % 16) % 16;

    io = base;
    dry = io + bufferLength;
    scaled = dry + bufferLength;
    levels = scaled + bufferLength;
    maxPieceLength = newMaxPieceLength;
}

void BassChainKernel::release()
{
    maxPieceLength = 0;
    storage.reset();
    io = dry = scaled = levels = nullptr;
}

void BassChainKernel::process (float* first, const Units& firstUnits, float* second, const Units* secondUnits,
                               int numSamples, Curve curve) noexcept
{
    if (numSamples <= 0 || numSamples > maxPieceLength)
        return;

    // A lone channel runs in lane 0; lane 1 then repeats its units on silence and is dropped.
    const bool isPair = second != nullptr && secondUnits != nullptr;
    const Units& otherUnits = isPair ? *secondUnits : firstUnits;
    ZKVCompression& c0 = *firstUnits.compressor;
    ZKVCompression& c1 = *otherUnits.compressor;

    if (isPair)
    {
        for (int k = 0; k + 4 <= numSamples; k += 4)
        {
            const __m128 a = _mm_loadu_ps (first + k), b = _mm_loadu_ps (second + k);
            _mm_storeu_ps (io + 2 * k, _mm_unpacklo_ps (a, b));
            _mm_storeu_ps (io + 2 * k + 4, _mm_unpackhi_ps (a, b));
        }

        for (int k = numSamples & ~3; k < numSamples; ++k)
        {
            io[2 * k] = first[k];
            io[2 * k + 1] = second[k];
        }
    }
    else
    {
        for (int k = 0; k < numSamples; ++k)
        {
            io[2 * k] = first[k];
            io[2 * k + 1] = 0.0f;
        }
    }

    Lanes l;
    Lanes::load (l.lowPass, l.lowPassHistory, *firstUnits.lowPass, *otherUnits.lowPass);
    Lanes::load (l.highPass, l.highPassHistory, *firstUnits.highPass, *otherUnits.highPass);
    l.pre = lanes (c0.pre.load (relaxed), c1.pre.load (relaxed));
    l.floor = lanes (c0.inRMS.floor, c1.inRMS.floor);
    l.coefficient = lanes (c0.inRMS.coefficient.load (relaxed), c1.inRMS.coefficient.load (relaxed));
    l.level = lanes (c0.inRMS.level.load (relaxed), c1.inRMS.level.load (relaxed));
    l.threshold = lanes (c0.treshold.load (relaxed), c1.treshold.load (relaxed));
    l.ratio = lanes (c0.ratio.load (relaxed), c1.ratio.load (relaxed));
    l.attackStep = lanes (c0.attackStep.load (relaxed), c1.attackStep.load (relaxed));
    l.releaseStep = lanes (c0.releaseStep.load (relaxed), c1.releaseStep.load (relaxed));
    l.reduction = lanes (c0.gainReduction, c1.gainReduction);
    l.softKnee[0] = c0.softKnee.load (relaxed);
    l.softKnee[1] = c1.softKnee.load (relaxed);
    l.anySoftKnee = l.softKnee[0] || l.softKnee[1];
    l.compressors[0] = &c0;
    l.compressors[1] = &c1;
    l.shaper = {{c0.post.load (relaxed), c1.post.load (relaxed)}, ((curve.amount * 5.0f) + 0.01f) * -10.0f, curve.gain};
    l.io = io;
    l.dry = dry;
    l.scaled = scaled;
    l.levels = levels;

    runPiece (l, numSamples);

    if (isPair)
    {
        for (int k = 0; k + 4 <= numSamples; k += 4)
        {
            const __m128 lo = _mm_loadu_ps (io + 2 * k), hi = _mm_loadu_ps (io + 2 * k + 4);
            _mm_storeu_ps (first + k, _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (2, 0, 2, 0)));
            _mm_storeu_ps (second + k, _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (3, 1, 3, 1)));
        }

        for (int k = numSamples & ~3; k < numSamples; ++k)
        {
            first[k] = io[2 * k];
            second[k] = io[2 * k + 1];
        }
    }
    else
    {
        for (int k = 0; k < numSamples; ++k)
            first[k] = io[2 * k];
    }

    // The units' running state, as the per-sample chain leaves it.
    const auto giveBack = [&l] (const Units& units, int lane)
    {
        Lanes::store (l.lowPassHistory, *units.lowPass, lane);
        Lanes::store (l.highPassHistory, *units.highPass, lane);

        auto& compressor = *units.compressor;
        compressor.inRMS.level.store (laneOf (l.level, lane), relaxed);

        const float t = laneOf (l.reduction, lane);
        compressor.gainReduction = t;
        compressor.lastGainReduction.store (t, relaxed);
    };

    giveBack (firstUnits, 0);

    if (isPair)
        giveBack (*secondUnits, 1);
}
