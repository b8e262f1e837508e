// VST3: the built Murvo.vst3 through JUCE's own VST3 host. The state is the plug-in
// component's own (IComponent::getState), inside the record JUCE's host keeps.

#include "PluginUnderTest.h"
#include "Vst3Snapshot.h"
#include "Vst3TestSupport.h"

namespace conformance
{
    namespace
    {
        class Vst3PluginUnderTest final : public PluginUnderTest
        {
        public:
            Vst3PluginUnderTest() : plugin (vst3test::loadMurvo()) {}

            bool isOpen() const  { return plugin != nullptr; }

            bool prepareLayout (double sampleRate, int maximumBlockSize, int numInputs, int numOutputs) override
            {
                // JUCE's host offers equal inputs and outputs only (Format says so).
                EXPECT_EQ (numInputs, numOutputs);
                return plugin->prepare (sampleRate, maximumBlockSize, numInputs);
            }

            void process (float* const* channels, int numChannels, int numSamples) override
            {
                juce::AudioBuffer<float> block (const_cast<float**> (channels), numChannels, numSamples);
                plugin->processBlock (block);
            }

            void setBass (float value) override  { plugin->setParameter (0, value); }
            float getBass() override             { return plugin->getParameter (0); }

            /** The settings snapshot: the component state without JUCE's trailer. */
            StateBytes getState() override
            {
                const auto component = vst3test::componentState (plugin->getState());
                return withoutJuceTrailer (StateBytes (component.begin(), component.end()));
            }

            bool setState (const StateBytes& state) override
            {
                // JUCE's host passes no answer on: a refusal is only seen in the state.
                plugin->setState (vst3test::hostStateWithComponent (juce::MemoryBlock (state.data(), state.size())));
                return true;
            }

        private:
            std::unique_ptr<HostedPlugin> plugin;
        };
    }

    Format vst3Format()
    {
        Format format;
        format.name = "Vst3";
        format.open = [] { return openIfOpened<Vst3PluginUnderTest>(); };
        format.canOfferOtherChannelCounts = true;

        // Asked for no channels, JUCE's host switches the buses off, which a plug-in allows.
        format.canOfferZeroChannels = false;

        // JUCE's host describes a layout as a 64-bit speaker mask: 64 channels and more do
        // not fit it (its shift overflows), so it cannot offer them.
        format.mostChannelsOffered = 63;
        return format;
    }
}
