#pragma once

// A VST3 host's audio thread while its transport plays: the component is set up, activated
// and told to process, then a thread of the host's own calls process every few milliseconds
// with a block of audio, a process context that says "playing", and the automation the host
// has queued since the last block, as one point at the block's start.
//
// While the transport plays, JUCE's controller keeps a value the host sets on it to itself
// (setParamNormalized), so that the processor is not set from two threads; the processor
// takes automation from these blocks only.

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#pragma GCC diagnostic ignored "-Wshadow"
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#pragma GCC diagnostic pop

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace wintest
{
    namespace Vst = Steinberg::Vst;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
    /** One automation point of one parameter, at the block's start. The plug-in only reads
        it, within the process call; counting references does nothing. */
    class OnePointChange final : public Vst::IParameterChanges, public Vst::IParamValueQueue
    {
    public:
        OnePointChange (Vst::ParamID idToChange, Vst::ParamValue valueToSet) : id (idToChange), value (valueToSet) {}

        Steinberg::int32 PLUGIN_API getParameterCount() override                          { return 1; }
        Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 i) override  { return i == 0 ? this : nullptr; }
        Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, Steinberg::int32&) override { return nullptr; }

        Vst::ParamID PLUGIN_API getParameterId() override     { return id; }
        Steinberg::int32 PLUGIN_API getPointCount() override  { return 1; }

        Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 i, Steinberg::int32& offset, Vst::ParamValue& v) override
        {
            if (i != 0)
                return Steinberg::kResultFalse;

            offset = 0;
            v = value;
            return Steinberg::kResultOk;
        }

        Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32, Vst::ParamValue, Steinberg::int32&) override
        {
            return Steinberg::kResultFalse;
        }

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** object) override
        {
            *object = nullptr;
            return Steinberg::kNoInterface;
        }

        Steinberg::uint32 PLUGIN_API addRef() override   { return 1; }
        Steinberg::uint32 PLUGIN_API release() override  { return 1; }

    private:
        Vst::ParamID id;
        Vst::ParamValue value;
    };
#pragma GCC diagnostic pop

    //==============================================================================
    class PlayingTransport
    {
    public:
        /** Starts processing, 64-sample stereo blocks at 48 kHz; the host's automation of
            `parameter` goes into the blocks. */
        PlayingTransport (Vst::IComponent& c, Vst::ParamID parameter) : component (c), id (parameter)
        {
            component.queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor));

            if (processor == nullptr)
                return;

            Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, 48000.0 };
            started = processor->setupProcessing (setup) == Steinberg::kResultOk
                   && component.setActive (true) == Steinberg::kResultOk;

            if (started)
            {
                processor->setProcessing (true);
                thread = std::thread ([this] { run(); });
            }
        }

        ~PlayingTransport()
        {
            if (started)
            {
                running = false;
                thread.join();
                processor->setProcessing (false);
                component.setActive (false);
            }

            if (processor != nullptr)
                processor->release();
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
                Vst::AudioBusBuffers input {}, output {};
                input.numChannels = output.numChannels = 2;
                input.channelBuffers32 = output.channelBuffers32 = channels;

                Vst::ProcessData data {};
                data.processMode = Vst::kRealtime;
                data.symbolicSampleSize = Vst::kSample32;
                data.numSamples = blockSize;
                data.numInputs = data.numOutputs = 1;
                data.inputs = &input;
                data.outputs = &output;
                data.processContext = &context;

                const float value = pending.exchange (NAN);
                OnePointChange change (id, value);

                if (! std::isnan (value))
                    data.inputParameterChanges = &change;

                processor->process (data);
                context.projectTimeSamples += blockSize;
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        }

        static constexpr Steinberg::int32 blockSize = 64;

        Vst::IComponent& component;
        const Vst::ParamID id;
        Vst::IAudioProcessor* processor = nullptr;
        bool started = false;
        std::atomic<bool> running { true };
        std::atomic<float> pending { NAN };
        std::thread thread;
    };
}
