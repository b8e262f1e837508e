// murvo-speakers' process callback beside the plug-in's processBlock: the same stereo signal
// at 48 kHz in PipeWire's usual quanta, through SpeakersProcessing::process (planar buffers
// in and out, as the sink's callback hands them over) and through the processor as a host
// calls it. The difference is the app's own cost per quantum: the copy from the sink's buffer
// to the output's and the checks around the processor.

#include "SpeakersProcessing.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;

    std::vector<float> bassHeavy (int frames, int channel)
    {
        std::vector<float> samples ((size_t) frames);
        for (int k = 0; k < frames; ++k)
        {
            const double t = k / sampleRate;
            samples[(size_t) k] = (float) (0.4 * std::sin (6.283185307179586 * 40.0 * t + channel) + 0.2 * std::sin (6.283185307179586 * 80.0 * t)
                                           + 0.05 * std::sin (6.283185307179586 * 1000.0 * t));
        }
        return samples;
    }

    void perSampleAndChannel (benchmark::State& state, int frames)
    {
        state.counters["per_sample_channel"] = benchmark::Counter ((double) state.iterations() * frames * 2,
                                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void BM_SpeakersProcessCallback (benchmark::State& state)
    {
        const int frames = (int) state.range (0);
        SpeakersProcessing processing;
        processing.prepare (sampleRate);
        const auto left = bassHeavy (frames, 0), right = bassHeavy (frames, 1);
        std::vector<float> outLeft ((size_t) frames), outRight ((size_t) frames);
        const float* in[2] = { left.data(), right.data() };
        float* out[2] = { outLeft.data(), outRight.data() };

        for (auto _ : state)
        {
            processing.process (in, out, frames);
            benchmark::DoNotOptimize (outLeft.data());
            benchmark::ClobberMemory();
        }
        perSampleAndChannel (state, frames);
    }

    void BM_PluginProcessBlock (benchmark::State& state)
    {
        const int frames = (int) state.range (0);
        MurvoAudioProcessor processor;
        processor.setPlayConfigDetails (2, 2, sampleRate, frames);
        processor.prepareToPlay (sampleRate, frames);
        processor.setParameter (0, 0.22f);
        const auto left = bassHeavy (frames, 0), right = bassHeavy (frames, 1);
        juce::AudioBuffer<float> block (2, frames);
        juce::MidiBuffer midi;

        for (auto _ : state)
        {
            block.copyFrom (0, 0, left.data(), frames);
            block.copyFrom (1, 0, right.data(), frames);
            processor.processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
            benchmark::ClobberMemory();
        }
        perSampleAndChannel (state, frames);
    }
}

BENCHMARK (BM_PluginProcessBlock)->Arg (32)->Arg (256)->Arg (1024)->Arg (8192);
BENCHMARK (BM_SpeakersProcessCallback)->Arg (32)->Arg (256)->Arg (1024)->Arg (8192);
BENCHMARK_MAIN();
