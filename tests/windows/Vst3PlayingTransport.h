#pragma once

// A VST3 host's audio thread while its transport plays: the component is set up, activated
// and told to process, then a thread of the host's own calls process every few milliseconds
// with a block of audio, a process context that says "playing", and the automation the host
// has queued since the last block, as one point at the block's start.
//
// While the transport plays, JUCE's controller keeps a value the host sets on it to itself
// (setParamNormalized), so that the processor is not set from two threads; the processor
// takes automation from these blocks only.

#include "BareVst3Audio.h"
#include "Vst3AutomationPoint.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>
#include <vector>

namespace wintest
{
    namespace Vst = Steinberg::Vst;

    //==============================================================================
    class PlayingTransport
    {
    public:
        /** Starts processing, 64-sample stereo blocks at 48 kHz; the host's automation of
            `parameter` goes into the blocks. */
        PlayingTransport (vst3test::BareVst3Instance& instance, Vst::ParamID parameter) : audio (instance), id (parameter)
        {
            const auto stereo = Vst::SpeakerArr::kStereo;
            started = audio.isReady() && audio.configure (48000.0, blockSize, stereo, stereo) && audio.switchOn();

            if (started)
                thread = std::thread ([this] { run(); });
        }

        ~PlayingTransport()
        {
            if (started)
            {
                running = false;
                thread.join();
            }
        }

        bool isPlaying() const noexcept  { return started; }

        /** The host's automation, for the next block. */
        void automate (float value)  { pending = value; }

        PlayingTransport (const PlayingTransport&) = delete;
        PlayingTransport& operator= (const PlayingTransport&) = delete;

    private:
        void run()
        {
            std::vector<float> left (blockSize), right (blockSize);
            float* channels[] { left.data(), right.data() };

            Vst::ProcessContext context {};
            context.state = Vst::ProcessContext::kPlaying;
            context.sampleRate = 48000.0;

            while (running)
            {
                std::optional<vst3test::OnePoint> change;

                if (const float value = pending.exchange (NAN); ! std::isnan (value))
                    change.emplace (id, value);

                audio.process (channels, channels, 2, blockSize, change ? &*change : nullptr, &context);
                context.projectTimeSamples += blockSize;
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        }

        static constexpr Steinberg::int32 blockSize = 64;

        vst3test::BareVst3Audio audio;
        const Vst::ParamID id;
        bool started = false;
        std::atomic<bool> running { true };
        std::atomic<float> pending { NAN };
        std::thread thread;
    };
}
