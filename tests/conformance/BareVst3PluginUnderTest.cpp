// VST3 through our bare host (BareVst3Instance.h): no JUCE on the host's side, so the same
// host runs on Linux and, in the Windows build's tests, under Wine. It drives the component as
// a DAW does: bus arrangements, setupProcessing, activation, processing in place, automation
// both on the edit controller and as a point in the next audio call, and states handed to the
// component and then to the controller (setComponentState).

#include "BareVst3Audio.h"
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

        /** The speakers of n channels (at most 63): mono and stereo as hosts name them, any
            other count as its first n speaker bits. */
        Vst::SpeakerArrangement speakersFor (int numChannels)
        {
            if (numChannels == 1)
                return Vst::SpeakerArr::kMono;

            if (numChannels == 2)
                return Vst::SpeakerArr::kStereo;

            return (Vst::SpeakerArrangement (1) << numChannels) - 1;
        }

        class BareVst3PluginUnderTest final : public PluginUnderTest
        {
        public:
            BareVst3PluginUnderTest()
            {
                EXPECT_EQ (vst3.whatFailed(), "");
                EXPECT_TRUE (audio.isReady());

                Vst::ParameterInfo bass {};
                EXPECT_TRUE (audio.isReady() && vst3.findParameter (u"Bass", bass)) << "no parameter called Bass";
                bassId = bass.id;
            }

            bool isOpen() const  { return audio.isReady(); }

            bool prepareLayout (double sampleRate, int maximumBlockSize, int numInputs, int numOutputs) override
            {
                if (! audio.configure (sampleRate, maximumBlockSize, speakersFor (numInputs), speakersFor (numOutputs))
                    || ! audio.switchOn())
                    return false;

                channelsPrepared = numInputs;
                return true;
            }

            void process (float* const* channels, int numChannels, int numSamples) override
            {
                EXPECT_EQ (numChannels, channelsPrepared);
                std::optional<vst3test::OnePoint> automation;

                if (pendingBass)
                    automation.emplace (bassId, *pendingBass);

                auto** inPlace = const_cast<float**> (channels);
                EXPECT_EQ (audio.process (inPlace, inPlace, numChannels, numSamples, automation ? &*automation : nullptr),
                           Steinberg::kResultTrue);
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
            vst3test::BareVst3Instance vst3;
            vst3test::BareVst3Audio audio { vst3 };
            Vst::ParamID bassId = 0;
            std::optional<double> pendingBass;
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
        // 63 at most: the 64th speaker bit is no speaker the SDK defines, and JUCE 7.0.5's
        // wrapper reads an undefined speaker's bit position through a signed 64-bit value,
        // negating it (undefined behaviour for the top bit, which UBSan reports).
        format.mostChannelsOffered = 63;
        return format;
    }
}
