// VST3 through our bare host (BareVst3Instance.h): no JUCE on the host's side, so the same
// host runs on Linux and, in the Windows build's tests, under Wine. It drives the component as
// a DAW does: bus arrangements, setupProcessing, activation, processing in place, automation
// both on the edit controller and as a point in the next audio call, and states handed to the
// component and then to the controller (setComponentState).

#include "BareVst3Instance.h"
#include "PluginUnderTest.h"
#include "Vst3AutomationPoint.h"
#include "Vst3Snapshot.h"

#include <gtest/gtest.h>

#include <optional>

namespace conformance
{
    namespace
    {
        namespace Vst = Steinberg::Vst;

        /** The speakers of n channels: mono and stereo as hosts name them, any other count
            as its first n speaker bits (64 fill the whole mask). */
        Vst::SpeakerArrangement speakersFor (int numChannels)
        {
            if (numChannels == 1)
                return Vst::SpeakerArr::kMono;

            if (numChannels == 2)
                return Vst::SpeakerArr::kStereo;

            return numChannels >= 64 ? ~Vst::SpeakerArrangement (0)
                                     : (Vst::SpeakerArrangement (1) << numChannels) - 1;
        }

        class BareVst3PluginUnderTest final : public PluginUnderTest
        {
        public:
            BareVst3PluginUnderTest()
            {
                EXPECT_EQ (vst3.whatFailed(), "");

                if (! vst3.whatFailed().empty())
                    return;

                vst3.getComponent().queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor));
                EXPECT_NE (processor, nullptr);

                Vst::ParameterInfo bass {};
                EXPECT_TRUE (vst3.findParameter (u"Bass", bass)) << "no parameter called Bass";
                bassId = bass.id;
            }

            ~BareVst3PluginUnderTest() override
            {
                switchOff();

                if (processor != nullptr)
                    processor->release();
            }

            bool isOpen() const  { return processor != nullptr; }

            bool prepareLayout (double sampleRate, int maximumBlockSize, int numInputs, int numOutputs) override
            {
                switchOff();

                auto inputs = speakersFor (numInputs), outputs = speakersFor (numOutputs);

                if (processor->setBusArrangements (&inputs, 1, &outputs, 1) != Steinberg::kResultTrue)
                    return false;

                Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maximumBlockSize, sampleRate };

                if (processor->setupProcessing (setup) != Steinberg::kResultOk)
                    return false;

                auto& component = vst3.getComponent();
                component.activateBus (Vst::kAudio, Vst::kInput, 0, true);
                component.activateBus (Vst::kAudio, Vst::kOutput, 0, true);

                if (component.setActive (true) != Steinberg::kResultOk)
                    return false;

                active = true;
                processor->setProcessing (true);
                channelsPrepared = numInputs;
                return true;
            }

            void process (float* const* channels, int numChannels, int numSamples) override
            {
                EXPECT_EQ (numChannels, channelsPrepared);

                Vst::AudioBusBuffers bus {};
                bus.numChannels = numChannels;
                bus.channelBuffers32 = const_cast<float**> (channels);

                std::optional<vst3test::OnePoint> automation;

                if (pendingBass)
                    automation.emplace (bassId, *pendingBass);

                Vst::ProcessData data {};
                data.processMode = Vst::kRealtime;
                data.symbolicSampleSize = Vst::kSample32;
                data.numSamples = numSamples;
                data.numInputs = data.numOutputs = 1;
                data.inputs = data.outputs = &bus;
                data.inputParameterChanges = automation ? &*automation : nullptr;

                EXPECT_EQ (processor->process (data), Steinberg::kResultTrue);
                pendingBass.reset();
            }

            void setBass (float value) override
            {
                // A host moves the controller's parameter and sends the point to the
                // component with the next audio call.
                vst3.getController().setParamNormalized (bassId, value);
                pendingBass = value;
            }

            float getBass() override
            {
                return (float) vst3.getController().getParamNormalized (bassId);
            }

            /** The settings snapshot: the component state without JUCE's trailer. */
            StateBytes getState() override
            {
                return withoutJuceTrailer (vst3.getState());
            }

            bool setState (const StateBytes& state) override
            {
                // The component's answer goes to the host; the controller then reads the same
                // bytes, as a host opening a project hands them to both.
                const bool taken = vst3.setState (state) == Steinberg::kResultOk;

                if (taken)
                {
                    vst3test::BytesStream stream (state);
                    vst3.getController().setComponentState (&stream);
                }

                pendingBass.reset();
                return taken;
            }

        private:
            void switchOff()
            {
                if (! active)
                    return;

                processor->setProcessing (false);
                vst3.getComponent().setActive (false);
                active = false;
            }

            vst3test::BareVst3Instance vst3;
            Vst::IAudioProcessor* processor = nullptr;
            Vst::ParamID bassId = 0;
            std::optional<double> pendingBass;
            bool active = false;
            int channelsPrepared = 0;
        };
    }

    Format bareVst3Format()
    {
        Format format;
        format.name = "BareVst3";
        format.open = [] { return openIfOpened<BareVst3PluginUnderTest>(); };
        format.libraryUnloadedWithLastInstance = MURVO_VST3_LIBRARY;
        // JUCE's wrapper answers kResultOk for any snapshot it hands the processor, taken or
        // not: the answer says only that the state's outer record was sound.
        format.canOfferOtherChannelCounts = true;
        format.canOfferUnequalLayouts = true;
        format.mostChannelsOffered = 64;
        return format;
    }
}
