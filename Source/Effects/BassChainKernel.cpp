#include "BassChainKernel.h"

#include "ChainVectorPasses.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;

    /** The recurrences run this many samples apart (a multiple of 8, so that every chunk
        but a piece's last fills whole groups of the vector passes). */
    constexpr int chunkLength = 32;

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

    /** One biquad section per lane, operation for operation as BiquadFilter::processSamples. */
    struct BiquadLanes
    {
        __m128 b0, b1, b2, a1, a2;
        __m128 x1, x2, y1, y2;

    };

    inline __m128 biquadStep (BiquadLanes& f, __m128 in, __m128 limit, __m128 absMask) noexcept
    {
        __m128 out = _mm_add_ps (_mm_mul_ps (f.b0, in), _mm_mul_ps (f.b1, f.x1));
        out = _mm_add_ps (out, _mm_mul_ps (f.b2, f.x2));
        out = _mm_sub_ps (out, _mm_mul_ps (f.a1, f.y1));
        out = _mm_sub_ps (out, _mm_mul_ps (f.a2, f.y2));

        // |out| <= limit snaps to +0; a NaN compares false and stays.
        out = _mm_andnot_ps (_mm_cmple_ps (_mm_and_ps (out, absMask), limit), out);

        f.x2 = f.x1;
        f.x1 = in;
        f.y2 = f.y1;
        f.y1 = out;
        return out;
    }
} // namespace

//==============================================================================
/** Everything the recurrences carry, for two lanes, kept in registers while they run. */
struct BassChainKernel::Lanes
{
    BiquadLanes lowPass, highPass;

    static void load (BiquadLanes& f, const BiquadFilter& first, const BiquadFilter& second) noexcept
    {
        const auto c = first.getCoefficients(), d = second.getCoefficients();
        f.b0 = lanes (c.b0, d.b0);
        f.b1 = lanes (c.b1, d.b1);
        f.b2 = lanes (c.b2, d.b2);
        f.a1 = lanes (c.a1, d.a1);
        f.a2 = lanes (c.a2, d.a2);
        f.x1 = lanes (first.x1, second.x1);
        f.x2 = lanes (first.x2, second.x2);
        f.y1 = lanes (first.y1, second.y1);
        f.y2 = lanes (first.y2, second.y2);
    }

    static void store (const BiquadLanes& f, BiquadFilter& filter, int lane) noexcept
    {
        filter.x1 = laneOf (f.x1, lane);
        filter.x2 = laneOf (f.x2, lane);
        filter.y1 = laneOf (f.y1, lane);
        filter.y2 = laneOf (f.y2, lane);
    }

    // Follower and compressor.
    __m128 pre, floor, coefficient, level;
    __m128 threshold, ratio, attackStep, releaseStep, reduction;
    bool softKnee[2];
    const ZKVCompression* compressors[2];

    // Constants.
    __m128 two, zero, snapLimit, absMask;

    /** Buffers, interleaved by pair. */
    float *io, *dry, *scaled, *logLevels, *reductions;

    /** The static curve for one lane, soft knee (as ZKVCompression::getGainReduction). */
    float softTarget (int lane, float logLevel) const noexcept
    {
        const float t = laneOf (threshold, lane);
        const float r = laneOf (ratio, lane);

        if (t > logLevel || t > 0.99f)
            return 0.0f;

        return compressors[lane]->sinusoid ((logLevel - t) * (1.0f / (1.0f - t))) * (1.0f - t) * r;
    }

    /** Runs the selected recurrences side by side over length samples; each starts at its
        own sample index. A: low-pass, dry signal, follower. B: target and slew limit.
        C: high-pass and the sum with the dry signal. */
    template <bool doA, bool doB, bool doC>
    void run (int startA, int startB, int startC, int length) noexcept
    {
        Lanes l = *this;

        for (int i = 0; i < length; ++i)
        {
            if constexpr (doA)
            {
                const int k = 2 * (startA + i);
                const __m128 x = load2 (l.io + k);
                const __m128 low = biquadStep (l.lowPass, x, l.snapLimit, l.absMask);
                store2 (l.dry + k, _mm_sub_ps (x, low));

                const __m128 s = _mm_mul_ps (_mm_mul_ps (l.pre, low), l.two);
                store2 (l.scaled + k, s);

                // ZKVRMS::Run: a NaN square becomes the floor (maxps returns its second operand).
                const __m128 m = _mm_max_ps (_mm_mul_ps (s, s), l.floor);
                l.level = _mm_add_ps (l.level, _mm_mul_ps (l.coefficient, _mm_sub_ps (_mm_div_ps (m, l.level), l.level)));
                store2 (l.logLevels + k, l.level);
            }

            if constexpr (doB)
            {
                const int k = 2 * (startB + i);
                const __m128 logLevel = load2 (l.logLevels + k);
                __m128 target;

                if (l.softKnee[0] || l.softKnee[1])
                {
                    target = lanes (l.softKnee[0] ? l.softTarget (0, laneOf (logLevel, 0))
                                                  : std::max (0.0f, laneOf (logLevel, 0) - laneOf (l.threshold, 0)) * laneOf (l.ratio, 0),
                                    l.softKnee[1] ? l.softTarget (1, laneOf (logLevel, 1))
                                                  : std::max (0.0f, laneOf (logLevel, 1) - laneOf (l.threshold, 1)) * laneOf (l.ratio, 1));
                    target = _mm_andnot_ps (_mm_cmpgt_ps (l.threshold, logLevel), target);
                }
                else
                {
                    // jmax (0, L - threshold) * ratio, and 0 where the threshold lies above L.
                    target = _mm_mul_ps (_mm_max_ps (_mm_sub_ps (logLevel, l.threshold), l.zero), l.ratio);
                    target = _mm_andnot_ps (_mm_cmpgt_ps (l.threshold, logLevel), target);
                }

                // jmin (g + attackStep, target), then jmax (g - releaseStep, that): minps and
                // maxps return their second operand for a NaN, as jmin and jmax their first.
                __m128 t = _mm_min_ps (target, _mm_add_ps (l.reduction, l.attackStep));
                t = _mm_max_ps (t, _mm_sub_ps (l.reduction, l.releaseStep));
                l.reduction = t;
                store2 (l.reductions + k, t);
            }

            if constexpr (doC)
            {
                const int k = 2 * (startC + i);
                const __m128 high = biquadStep (l.highPass, load2 (l.reductions + k), l.snapLimit, l.absMask);
                store2 (l.io + k, _mm_add_ps (high, load2 (l.dry + k)));
            }
        }

        *this = l;
    }

    void runSelected (bool a, bool b, bool c, int startA, int startB, int startC, int length) noexcept
    {
        switch ((a ? 4 : 0) | (b ? 2 : 0) | (c ? 1 : 0))
        {
            case 7: run<true, true, true> (startA, startB, startC, length); break;
            case 6: run<true, true, false> (startA, startB, startC, length); break;
            case 5: run<true, false, true> (startA, startB, startC, length); break;
            case 4: run<true, false, false> (startA, startB, startC, length); break;
            case 3: run<false, true, true> (startA, startB, startC, length); break;
            case 2: run<false, true, false> (startA, startB, startC, length); break;
            case 1: run<false, false, true> (startA, startB, startC, length); break;
            default: break;
        }
    }
};

//==============================================================================
BassChainKernel::BassChainKernel() = default;
BassChainKernel::~BassChainKernel() = default;

void BassChainKernel::prepare (int newMaxPieceLength)
{
    release();

    if (newMaxPieceLength <= 0)
        return;

    // Room for the last chunk's vector passes to run on to a whole group, and for
    // alignment to 64 bytes.
    const size_t bufferLength = (size_t) ChainVectorPasses::paddedCount (2 * (newMaxPieceLength + chunkLength));
    storage.reset (new float[5 * bufferLength + 16]());

    auto* base = storage.get();
    base += (16 - (reinterpret_cast<std::uintptr_t> (base) / sizeof (float)) % 16) % 16;

    io = base;
    dry = io + bufferLength;
    scaled = dry + bufferLength;
    logLevels = scaled + bufferLength;
    reductions = logLevels + bufferLength;
    maxPieceLength = newMaxPieceLength;
}

void BassChainKernel::release()
{
    maxPieceLength = 0;
    storage.reset();
    io = dry = scaled = logLevels = reductions = nullptr;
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

    for (int k = 0; k < numSamples; ++k)
    {
        io[2 * k] = first[k];
        io[2 * k + 1] = isPair ? second[k] : 0.0f;
    }

    Lanes l;
    Lanes::load (l.lowPass, *firstUnits.lowPass, *otherUnits.lowPass);
    Lanes::load (l.highPass, *firstUnits.highPass, *otherUnits.highPass);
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
    l.compressors[0] = &c0;
    l.compressors[1] = &c1;
    l.two = _mm_set1_ps (2.0f);
    l.zero = _mm_setzero_ps();
    l.snapLimit = _mm_set1_ps (snapLimit);
    l.absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    l.io = io;
    l.dry = dry;
    l.scaled = scaled;
    l.logLevels = logLevels;
    l.reductions = reductions;

    const ChainVectorPasses::ShaperSettings shaper { { c0.post.load (relaxed), c1.post.load (relaxed) },
                                                     ((curve.amount * 5.0f) + 0.01f) * -10.0f,
                                                     curve.gain };

    // A software pipeline over chunks: while recurrence A works on chunk j, B works on
    // chunk j - 1 and C on chunk j - 2. Between the loops, the log levels of chunk j and
    // the shaped low band of chunk j - 1 are computed in vector passes.
    const int numChunks = (numSamples + chunkLength - 1) / chunkLength;
    const auto chunkSize = [&] (int chunk) { return std::min (chunkLength, numSamples - chunk * chunkLength); };

    for (int j = 0; j < numChunks + 2; ++j)
    {
        const int lengthA = j < numChunks ? chunkSize (j) : 0;
        const int lengthB = (j >= 1 && j <= numChunks) ? chunkSize (j - 1) : 0;
        const int lengthC = j >= 2 ? chunkSize (j - 2) : 0;
        const int startA = j * chunkLength, startB = startA - chunkLength, startC = startB - chunkLength;

        // Only a piece's last chunk can be short: run all together as far as the shortest
        // goes, then the others on.
        for (int done = 0;;)
        {
            const bool a = lengthA > done, b = lengthB > done, c = lengthC > done;

            if (! (a || b || c))
                break;

            int length = chunkLength;
            if (a) length = std::min (length, lengthA - done);
            if (b) length = std::min (length, lengthB - done);
            if (c) length = std::min (length, lengthC - done);

            l.runSelected (a, b, c, startA + done, startB + done, startC + done, length);
            done += length;
        }

        if (lengthA > 0)
            ChainVectorPasses::levelsToLogLevels (logLevels + 2 * startA, 2 * lengthA);

        if (lengthB > 0)
            ChainVectorPasses::gainReductionsToShaped (reductions + 2 * startB, scaled + 2 * startB, 2 * lengthB, shaper);
    }

    for (int k = 0; k < numSamples; ++k)
        first[k] = io[2 * k];

    if (isPair)
        for (int k = 0; k < numSamples; ++k)
            second[k] = io[2 * k + 1];

    // The units' running state, as the per-sample chain leaves it.
    const auto giveBack = [&l] (const Units& units, int lane)
    {
        Lanes::store (l.lowPass, *units.lowPass, lane);
        Lanes::store (l.highPass, *units.highPass, lane);

        auto& compressor = *units.compressor;
        compressor.inRMS.level.store (laneOf (l.level, lane), relaxed);

        const float t = laneOf (l.reduction, lane);
        const float d = ((t / -2.0f + 1.0f) - 1.0f) * 80.0f;
        const float gain = (float) std::pow (10.0, (double) (d / 20.0f));
        compressor.gainReduction = t;
        compressor.level.store (gain, relaxed);
        compressor.active.store (gain < 1.0f, relaxed);
    };

    giveBack (firstUnits, 0);

    if (isPair)
        giveBack (*secondUnits, 1);
}
