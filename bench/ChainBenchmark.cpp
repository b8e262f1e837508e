// processBlock cost in nanoseconds per sample per channel: 44.1 kHz stereo, 512-sample
// blocks, after one setParameter (0, 0.22). The counter "per_sample_channel" is the time
// per sample and channel (shown with an SI prefix: 50n is 50 ns).

#include "Effects/ChainFormulas.h"
#include "Effects/ChainVectorPasses.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
    constexpr double sampleRate = 44100.0;
    constexpr int numChannels = 2;
    constexpr int blockSize = 512;
    // One second of test signal at the benchmark rate; the blocks loop over it.
    constexpr int signalLength = 44100; // one second, played in a loop

    enum class Signal
    {
        bassHeavy,
        silence
    };

    /** 40 Hz and 80 Hz at -8 and -14 dBFS with some 110 Hz and 1 kHz on top. */
    juce::AudioBuffer<float> makeSignal (Signal kind)
    {
        juce::AudioBuffer<float> signal (numChannels, signalLength);
        signal.clear();

        if (kind == Signal::bassHeavy)
        {
            // Written out as a constant so that no math-header macro is needed.
            const double twoPi = 2.0 * 3.141592653589793;

            for (int c = 0; c < numChannels; ++c)
                for (int k = 0; k < signalLength; ++k)
                {
                    const double t = k / sampleRate;
                    // The 40 Hz component is shifted by c radians on each channel, so the two
                    // channels differ; the amplitudes add up to a peak of at most 0.75.
                    signal.setSample (c, k, (float) (0.4 * std::sin (twoPi * 40.0 * t + c) + 0.2 * std::sin (twoPi * 80.0 * t) + 0.1 * std::sin (twoPi * 110.0 * t) + 0.05 * std::sin (twoPi * 1000.0 * t)));
                }
        }

        return signal;
    }

    // With process false only the copy into block is timed, which gives the baseline to subtract
    // from the processed runs.
    void runBlocks (benchmark::State& state, Signal kind, bool process)
    {
        // Each benchmark builds and prepares its own processor, so no state carries over between
        // runs.
        auto processor = std::make_unique<MurvoAudioProcessor>();
        processor->setPlayConfigDetails (numChannels, numChannels, sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
        processor->setParameter (0, 0.22f);

        const auto signal = makeSignal (kind);
        juce::AudioBuffer<float> block (numChannels, blockSize);
        juce::MidiBuffer midi;
        int position = 0;

        for (auto _ : state)
        {
            for (int c = 0; c < numChannels; ++c)
                block.copyFrom (c, 0, signal, c, position, blockSize);

            // Wrapping at signalLength minus blockSize keeps each copy inside the signal: after 85
            // blocks the position is 43520, and the next one is 44032 % 43588 = 444.
            position = (position + blockSize) % (signalLength - blockSize);

            if (process)
                processor->processBlock (block, midi);

            // These two calls keep the compiler from dropping the copy or the processing as unused
            // work.
            benchmark::DoNotOptimize (block.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        // kIsRate divides the count of samples times channels by the elapsed time, and kInvert
        // turns that rate into seconds per sample and channel.
        state.counters["per_sample_channel"] = benchmark::Counter (
            (double) state.iterations() * blockSize * numChannels,
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void BM_ProcessBlock_BassHeavy (benchmark::State& state) { runBlocks (state, Signal::bassHeavy, true); }
    void BM_ProcessBlock_Silence (benchmark::State& state) { runBlocks (state, Signal::silence, true); }
    void BM_CopyOnly_Baseline (benchmark::State& state) { runBlocks (state, Signal::bassHeavy, false); }
    /** The vector passes alone, per element (one element is one sample of one channel),
        on a stereo block's worth of typical values. */
    void BM_LogLevelPass (benchmark::State& state)
    {
        // Both buffers take the padded size for a stereo block, while the pass is given the
        // unpadded count of 1024 elements.
        std::vector<float> levels ((size_t) ChainVectorPasses::paddedCount (2 * blockSize)), work (levels.size());
        for (size_t i = 0; i < levels.size(); ++i)
            levels[i] = 0.05f + 0.4f * (float) (i % 97) / 97.0f;

        for (auto _ : state)
        {
            // The pass gets only the work buffer, so the levels are copied in again before each
            // call to give it the same input every time.
            std::copy (levels.begin(), levels.end(), work.begin());
            ChainVectorPasses::levelsToLogLevels (work.data(), 2 * blockSize);
            benchmark::DoNotOptimize (work.data());
        }

        state.counters["per_element"] = benchmark::Counter ((double) state.iterations() * 2 * blockSize,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void BM_GainAndCurvePass (benchmark::State& state)
    {
        std::vector<float> reductions ((size_t) ChainVectorPasses::paddedCount (2 * blockSize)), scaled (reductions.size()),
            work (reductions.size());
        for (size_t i = 0; i < reductions.size(); ++i)
        {
            // The reductions repeat every 89 elements and run from 0 to about 0.297; scaled is a
            // slow sine between -0.6 and 0.6.
            reductions[i] = 0.3f * (float) (i % 89) / 89.0f;
            scaled[i] = 0.6f * std::sin (0.01f * (float) i);
        }

        // The curve slope comes from a Bass of 0.22, the same value that runBlocks sets on the
        // processor.
        const ChainVectorPasses::ShaperSettings settings { { 0.5f, 0.5f }, ChainFormulas::curveSlope (0.22f), 0.575f };

        for (auto _ : state)
        {
            std::copy (reductions.begin(), reductions.end(), work.begin());
            ChainVectorPasses::gainReductionsToShaped (work.data(), scaled.data(), 2 * blockSize, settings);
            benchmark::DoNotOptimize (work.data());
        }

        state.counters["per_element"] = benchmark::Counter ((double) state.iterations() * 2 * blockSize,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
} // namespace

// Each benchmark is registered with the library's default settings for iterations and time.
BENCHMARK (BM_ProcessBlock_BassHeavy);
BENCHMARK (BM_ProcessBlock_Silence);
BENCHMARK (BM_CopyOnly_Baseline);
BENCHMARK (BM_LogLevelPass);
BENCHMARK (BM_GainAndCurvePass);

// BENCHMARK_MAIN supplies main, which parses the library's command-line flags and runs every
// registered benchmark.
BENCHMARK_MAIN();
