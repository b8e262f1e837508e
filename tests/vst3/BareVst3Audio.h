#pragma once

// The audio side of a BareVst3Instance, driven as a DAW drives it: bus arrangements and the
// processing setup while switched off, the buses activated, then switched on (setActive,
// setProcessing) and audio calls with one bus in and one out.

#include "BareVst3Instance.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#pragma GCC diagnostic ignored "-Wshadow"
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#pragma GCC diagnostic pop

namespace vst3test
{
    class BareVst3Audio
    {
    public:
        explicit BareVst3Audio (BareVst3Instance& instanceToDrive) : instance (instanceToDrive)
        {
            if (instance.whatFailed().empty())
                instance.getComponent().queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor));
        }

        ~BareVst3Audio()
        {
            if (processor == nullptr)
                return;

            switchOff();
            processor->release();
        }

        BareVst3Audio (const BareVst3Audio&) = delete;
        BareVst3Audio& operator= (const BareVst3Audio&) = delete;

        /** The component has an audio processor. */
        bool isReady() const  { return processor != nullptr; }

        /** Switches off, then sets the speakers of the one input and one output bus and the
            processing setup, and activates both buses. False when the plug-in refuses. */
        bool configure (double sampleRate, int maximumBlockSize, Vst::SpeakerArrangement inputs, Vst::SpeakerArrangement outputs)
        {
            switchOff();

            if (processor->setBusArrangements (&inputs, 1, &outputs, 1) != Steinberg::kResultTrue)
                return false;

            Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maximumBlockSize, sampleRate };

            if (processor->setupProcessing (setup) != Steinberg::kResultOk)
                return false;

            // JUCE's wrapper outputs silence on buses the host has not activated.
            auto& component = instance.getComponent();
            component.activateBus (Vst::kAudio, Vst::kInput, 0, true);
            component.activateBus (Vst::kAudio, Vst::kOutput, 0, true);
            return true;
        }

        /** False when the component refuses to become active. */
        bool switchOn()
        {
            if (instance.getComponent().setActive (true) != Steinberg::kResultOk)
                return false;

            processor->setProcessing (true);
            active = true;
            return true;
        }

        void switchOff()
        {
            if (! active)
                return;

            processor->setProcessing (false);
            instance.getComponent().setActive (false);
            active = false;
        }

        /** One audio call over numChannels channels in and out (the same pointers for in-place
            processing), with the host's automation for it and its transport, if any. */
        Steinberg::tresult process (float** ins, float** outs, int numChannels, int numSamples,
                                    Vst::IParameterChanges* automation = nullptr,
                                    Vst::ProcessContext* transport = nullptr)
        {
            Vst::AudioBusBuffers input {}, output {};
            input.numChannels = output.numChannels = numChannels;
            input.channelBuffers32 = ins;
            output.channelBuffers32 = outs;

            Vst::ProcessData data {};
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = numSamples;
            data.numInputs = data.numOutputs = 1;
            data.inputs = &input;
            data.outputs = &output;
            data.inputParameterChanges = automation;
            data.processContext = transport;
            return processor->process (data);
        }

    private:
        BareVst3Instance& instance;
        Vst::IAudioProcessor* processor = nullptr;
        bool active = false;
    };
}
