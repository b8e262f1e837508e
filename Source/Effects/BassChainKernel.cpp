#include "BassChainKernel.h"

#include "ChainLanes.h"
#include "ChainSimd.h"
#include "ChainVectorPasses.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

namespace
{
    /** Samples per group: one group of the vector steps holds this many stereo samples. */
    constexpr int groupLength = ChainVectorPasses::groupSize / 2;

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

    using ChainLanes::laneOf;
    using ChainLanes::lanes;
    using ChainLanes::load2;
    using ChainLanes::store2;

    /** x where it is finite, +0 where it is NaN or infinite, as ChainLanes::finiteOrZero. */
    inline float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

    /** One lane's target gain reduction where either compressor of the pair has a soft
        knee: out of line, so that the flattened pipelines keep this rare path out of
        their loops. */
    __attribute__ ((noinline)) float laneTarget (float logLevel, float threshold, float ratio, bool softKnee) noexcept
    {
        return ChainFormulas::targetReduction (logLevel, threshold, ratio, softKnee);
    }

    using ChainLanes::Pair;
    using PairCoefficients = ChainFormulas::BiquadCoefficients<Pair>;
    using PairHistory = ChainFormulas::BiquadHistory<Pair>;
} // namespace

//==============================================================================
/** Everything the recurrences carry and use, for two lanes, with the working buffers. */
struct BassChainKernel::Lanes
{
    PairCoefficients lowPass, highPass;
    PairHistory lowPassHistory, highPassHistory;

    // Follower and compressor.
    Pair pre, floor, coefficient, level;
    Pair threshold, ratio, attackStep, releaseStep, reduction;
    bool anySoftKnee;
    bool softKnee[2];

    ChainVectorPasses::ShaperSettings shaper;

    // Interleaved by pair.
    float *io, *dry, *scaled, *levels;

    static void load (PairCoefficients& c, PairHistory& h, const BiquadFilter& first, const BiquadFilter& second) noexcept
    {
        const auto f = first.getCoefficients(), s = second.getCoefficients();
        const auto fh = first.getHistory(), sh = second.getHistory();
        c = {lanes (f.b0, s.b0), lanes (f.b1, s.b1), lanes (f.b2, s.b2), lanes (f.a1, s.a1), lanes (f.a2, s.a2)};
        h = {lanes (fh.x1, sh.x1), lanes (fh.x2, sh.x2), lanes (fh.y1, sh.y1), lanes (fh.y2, sh.y2)};
    }

    static void store (const PairHistory& h, BiquadFilter& filter, int lane) noexcept
    {
        filter.setHistory ({laneOf (h.x1, lane), laneOf (h.x2, lane), laneOf (h.y1, lane), laneOf (h.y2, lane)});
    }

    /** The whole piece. Groups of 8 samples move through five stages, one group apart:

            A      low-pass, dry signal, follower           (recurrences)
            log    log levels                               (vector step)
            B      target and slew limit                    (recurrence)
            shape  gain and curve                           (vector step)
            C      high-pass, sum with the dry signal       (recurrence)

        While A works on group g, B works on g - 2 and C on g - 4 (g - 5 where the filters
        share steps), sample by sample side by side, and the vector steps on g - 1 and
        g - 3: the recurrences are each bound by their latency, and the processor fills the
        gaps with the other stages' work. */
    template <typename Isa, bool shareFilters>
    void run (int numSamples) noexcept
    {
        static_assert (Isa::numParts <= groupLength, "at most one part of the vector work after each sample");

        using namespace ChainFormulas;

        const PairCoefficients lp = lowPass, hp = highPass;
        PairHistory lpHistory = lowPassHistory, hpHistory = highPassHistory;
        const Pair preGain = pre, floorLevel = floor, smoothing = coefficient;
        const Pair thresholds = threshold, ratios = ratio, attack = attackStep, release = releaseStep;
        Pair rms = level, g = reduction;
        float* const ioBuffer = io;
        float* const dryBuffer = dry;
        float* const scaledBuffer = scaled;
        // Each stage works on its own group, so one buffer carries a group's level, log
        // level, gain reduction and shaped sample in turn.
        float* const logLevelBuffer = levels;
        float* const reductionBuffer = levels;
        const typename Isa::Constants constants (shaper);

        // The recurrences are ChainFormulas' own steps, run on both lanes at once.
        const auto stepA = [&] (int k)
        {
            const Pair x = load2 (ioBuffer + 2 * k);
            const Pair low = biquadStep (lp, lpHistory, x);
            store2 (dryBuffer + 2 * k, x - low);

            const Pair s = preScaled (low, preGain);
            store2 (scaledBuffer + 2 * k, s);

            rms = rmsStep (rms, s, smoothing, floorLevel);
            store2 (logLevelBuffer + 2 * k, rms);
        };

        const auto stepB = [&] (int k)
        {
            const Pair logLevel = load2 (logLevelBuffer + 2 * k);
            Pair target;

            if (anySoftKnee)
            {
                float t[2];
                for (int lane = 0; lane < 2; ++lane)
                    t[lane] = laneTarget (laneOf (logLevel, lane), laneOf (thresholds, lane), laneOf (ratios, lane), softKnee[lane]);
                target = lanes (t[0], t[1]);
            }
            else
            {
                target = hardKneeReduction (logLevel, thresholds, ratios);
            }

            g = slewLimited (g, target, attack, release);
            store2 (reductionBuffer + 2 * k, g);
        };

        const auto stepC = [&] (int k)
        {
            const Pair high = biquadStep (hp, hpHistory, Pair (load2 (reductionBuffer + 2 * k)));
            store2 (ioBuffer + 2 * k, high + Pair (load2 (dryBuffer + 2 * k)));
        };

        // Where A and C both run, their two filters share one step: the low-pass in lanes 0
        // and 1, the high-pass in lanes 2 and 3, each lane with the float arithmetic of its
        // own filter. The histories move between the two layouts where the pipeline enters
        // and leaves its full ticks.
        using ChainLanes::highPair;
        using ChainLanes::lowPairs;
        const PairCoefficients sharedCoefficients {lowPairs (lp.b0, hp.b0), lowPairs (lp.b1, hp.b1),
                                                   lowPairs (lp.b2, hp.b2), lowPairs (lp.a1, hp.a1),
                                                   lowPairs (lp.a2, hp.a2)};
        PairHistory sharedHistory = lpHistory;
        bool historiesShared = false;

        const auto shareHistories = [&]
        {
            sharedHistory = {lowPairs (lpHistory.x1, hpHistory.x1), lowPairs (lpHistory.x2, hpHistory.x2),
                             lowPairs (lpHistory.y1, hpHistory.y1), lowPairs (lpHistory.y2, hpHistory.y2)};
            historiesShared = true;
        };

        const auto separateHistories = [&]
        {
            lpHistory = sharedHistory;
            hpHistory = {highPair (sharedHistory.x1), highPair (sharedHistory.x2), highPair (sharedHistory.y1), highPair (sharedHistory.y2)};
            historiesShared = false;
        };

        // A on io + 2 kA and C on the shaped samples at kC, as stepA and stepC.
        const auto stepAC = [&] (float* ioA, float* dryA, float* scaledA, float* levelsA, float* ioC, const float* dryC, const float* shapedC)
        {
            const Pair in = ChainLanes::load2And2 (ioA, shapedC);
            const Pair out = biquadStep (sharedCoefficients, sharedHistory, in);
            store2 (dryA, in - out);

            const Pair s = preScaled (out, preGain);
            store2 (scaledA, s);

            rms = rmsStep (rms, s, smoothing, floorLevel);
            store2 (levelsA, rms);

            store2 (ioC, Pair (highPair (out)) + Pair (load2 (dryC)));
        };

        const int numGroups = (numSamples + groupLength - 1) / groupLength;
        const auto lengthOf = [&] (int group)
        {
            return group >= 0 && group < numGroups ? std::min (groupLength, numSamples - group * groupLength) : 0;
        };

        // Group lags of the stages behind A. The log levels of a group are computed in the
        // tick before B takes it, its gain and curve in the tick after B: at the tick's end,
        // or (where the instruction set splits its vector work in parts) in parts between
        // the tick's samples, so that the processor sees both kinds of work within its
        // reordering window (on AVX2 this saved about a tenth of the time; on AVX-512, whose
        // vector work is half as many instructions, it did not pay). C takes the group in
        // the next tick, or where it shares its filter step with A one tick later still:
        // otherwise A's recurrence would wait at each tick's start for the last tick's
        // gain and curve.
        constexpr int lagB = 2, lagShape = 3, lagC = shareFilters ? 5 : 4;
        constexpr bool inParts = Isa::numParts > 0;

        for (int tick = 0; tick < numGroups + lagC; ++tick)
        {
            const int startA = tick * groupLength, startB = startA - lagB * groupLength, startC = startA - lagC * groupLength;
            const int lengthA = lengthOf (tick), lengthB = lengthOf (tick - lagB), lengthC = lengthOf (tick - lagC);
            const int logGroup = tick - (lagB - 1), shapeGroup = tick - lagShape;
            const auto groupOf = [] (auto* buffer, int group) { return buffer + 2 * group * groupLength; };

            if (lengthA == groupLength && lengthB == groupLength && lengthC == groupLength)
            {
                float* const logLevels = groupOf (logLevelBuffer, logGroup);
                float* const shaped = groupOf (reductionBuffer, shapeGroup);
                const float* const scaledOfShaped = groupOf (scaledBuffer, shapeGroup);
                float* const ioA = ioBuffer + 2 * startA;
                float* const dryA = dryBuffer + 2 * startA;
                float* const scaledA = scaledBuffer + 2 * startA;
                float* const levelsA = logLevelBuffer + 2 * startA;
                float* const ioC = ioBuffer + 2 * startC;
                const float* const dryC = dryBuffer + 2 * startC;
                const float* const shapedC = reductionBuffer + 2 * startC;

                if constexpr (shareFilters)
                    if (! historiesShared)
                        shareHistories();

                const auto sample = [&] (auto i)
                {
                    if constexpr (shareFilters)
                    {
                        stepAC (ioA + 2 * i, dryA + 2 * i, scaledA + 2 * i, levelsA + 2 * i, ioC + 2 * i, dryC + 2 * i, shapedC + 2 * i);
                        stepB (startB + i);
                    }
                    else
                    {
                        stepA (startA + i);
                        stepB (startB + i);
                        stepC (startC + i);
                    }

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
                if constexpr (shareFilters)
                    if (historiesShared)
                        separateHistories();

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

        if constexpr (shareFilters)
            if (historiesShared)
                separateHistories();

        lowPassHistory = lpHistory;
        highPassHistory = hpHistory;
        level = rms;
        reduction = g;
    }
};

namespace
{
    using Lanes = BassChainKernel::Lanes;

    /** Whether a piece of n samples is long enough for the pipeline whose filters share
        steps: that pipeline is a group deeper, which costs short pieces more in filling and
        draining than the sharing saves. */
    constexpr bool fillsPipeline (int n) noexcept { return n > 8 * groupLength; }

    // The pipeline once per instruction set; flatten inlines the vector steps into it.
    using Runner = void (*) (Lanes&, int) noexcept;

#if defined(__aarch64__)
    __attribute__ ((flatten)) void runPortable (Lanes& l, int n) noexcept
    {
        fillsPipeline (n) ? l.run<ChainSimd::Portable, true> (n) : l.run<ChainSimd::Portable, false> (n);
    }

    __attribute__ ((flatten)) void runNeon (Lanes& l, int n) noexcept
    {
        fillsPipeline (n) ? l.run<ChainSimd::Neon, true> (n) : l.run<ChainSimd::Neon, false> (n);
    }

    Runner runnerFor (ChainVectorPasses::InstructionSet set) noexcept
    {
        return set == ChainVectorPasses::InstructionSet::neon ? runNeon : runPortable;
    }
#else
    __attribute__ ((flatten)) void runScalar (Lanes& l, int n) noexcept
    {
        fillsPipeline (n) ? l.run<ChainSimd::Sse2, true> (n) : l.run<ChainSimd::Sse2, false> (n);
    }

    __attribute__ ((target ("avx2,fma"), flatten)) void runAvx2 (Lanes& l, int n) noexcept
    {
        fillsPipeline (n) ? l.run<ChainSimd::Avx2, true> (n) : l.run<ChainSimd::Avx2, false> (n);
    }

    __attribute__ ((target ("avx512f,avx512dq"), flatten)) void runAvx512 (Lanes& l, int n) noexcept
    {
        fillsPipeline (n) ? l.run<ChainSimd::Avx512, true> (n) : l.run<ChainSimd::Avx512, false> (n);
    }

    Runner runnerFor (ChainVectorPasses::InstructionSet set) noexcept
    {
        if (set == ChainVectorPasses::InstructionSet::avx512)
            return runAvx512;

        return set == ChainVectorPasses::InstructionSet::avx2 ? runAvx2 : runScalar;
    }
#endif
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

float BassChainKernel::normalisationFor (float amount) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &amount, sizeof bits);

    if (! hasNormalisation || bits != normalisedAmountBits)
    {
        normalisation = ChainFormulas::normalisation (amount);
        normalisedAmountBits = bits;
        hasNormalisation = true;
    }

    return normalisation;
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

    // A non-finite sample enters as silence, here where every implementation reads its
    // input: one NaN or infinity in a filter's history or the follower would stay there and
    // turn every later output into NaN.
    if (isPair)
    {
        for (int k = 0; k + 4 <= numSamples; k += 4)
            ChainLanes::interleaveFinite4 (first + k, second + k, io + 2 * k);

        for (int k = numSamples & ~3; k < numSamples; ++k)
        {
            io[2 * k] = finiteOrZero (first[k]);
            io[2 * k + 1] = finiteOrZero (second[k]);
        }
    }
    else
    {
        for (int k = 0; k < numSamples; ++k)
        {
            io[2 * k] = finiteOrZero (first[k]);
            io[2 * k + 1] = 0.0f;
        }
    }

    Lanes l;
    Lanes::load (l.lowPass, l.lowPassHistory, *firstUnits.lowPass, *otherUnits.lowPass);
    Lanes::load (l.highPass, l.highPassHistory, *firstUnits.highPass, *otherUnits.highPass);
    const auto s0 = c0.getSettings(), s1 = c1.getSettings();
    const auto state0 = c0.getRunningState(), state1 = c1.getRunningState();
    l.pre = lanes (s0.pre, s1.pre);
    l.floor = lanes (ZKVRMS::floor, ZKVRMS::floor);
    l.coefficient = lanes (s0.rmsCoefficient, s1.rmsCoefficient);
    l.level = lanes (state0.rmsLevel, state1.rmsLevel);
    l.threshold = lanes (s0.threshold, s1.threshold);
    l.ratio = lanes (s0.ratio, s1.ratio);
    l.attackStep = lanes (s0.attackStep, s1.attackStep);
    l.releaseStep = lanes (s0.releaseStep, s1.releaseStep);
    l.reduction = lanes (state0.gainReduction, state1.gainReduction);
    l.softKnee[0] = s0.softKnee;
    l.softKnee[1] = s1.softKnee;
    l.anySoftKnee = l.softKnee[0] || l.softKnee[1];
    l.shaper = {{s0.post, s1.post}, ChainFormulas::curveSlope (curve.amount), curve.gain};
    l.io = io;
    l.dry = dry;
    l.scaled = scaled;
    l.levels = levels;

    runPiece (l, numSamples);

    if (isPair)
    {
        for (int k = 0; k + 4 <= numSamples; k += 4)
            ChainLanes::deinterleave4 (io + 2 * k, first + k, second + k);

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

        units.compressor->setRunningState ({laneOf (l.level, lane), laneOf (l.reduction, lane)});
    };

    giveBack (firstUnits, 0);

    if (isPair)
        giveBack (*secondUnits, 1);
}
