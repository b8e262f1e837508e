// Our VST 2 host hands an effect one pointer for every channel the effect processes, whatever
// the host's buffer holds: checked with a small effect that accepts any speaker arrangement
// but processes the counts in its record, and can raise its output count when switched on.
// The buffer's channels come back processed, and the channels beyond them are silent scratch
// (never a null pointer, a slot past the array, or a buffer of an earlier run).

#include "TestDisplay.h"
#include "Vst2PluginInstance.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
    struct Environment : public ::testing::Environment
    {
        void SetUp() override { testsupport::useNoDisplay(); }
    };

    const auto* environment = ::testing::AddGlobalTestEnvironment (new Environment());

    constexpr float input = 0.25f, halfInput = 0.125f;

    /** One run: the layout the host chooses, its prepared and actual block lengths. */
    struct HostRun
    {
        int numChannels;
        int preparedBlock;
        int block;
    };

    /** Prepares the plug-in for a run and processes one block of a constant in a buffer of
        its own, freed on return. Every sample must come back halved. */
    void process (juce::AudioPluginInstance& plugin, const HostRun& run)
    {
        const auto set = juce::AudioChannelSet::canonicalChannelSet (run.numChannels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (plugin.setBusesLayout (layout));

        plugin.prepareToPlay (44100.0, run.preparedBlock);

        auto buffer = std::make_unique<juce::AudioBuffer<float>> (run.numChannels, run.block);

        for (int c = 0; c < run.numChannels; ++c)
            juce::FloatVectorOperations::fill (buffer->getWritePointer (c), input, run.block);

        juce::MidiBuffer midi;
        plugin.processBlock (*buffer, midi);

        for (int c = 0; c < run.numChannels; ++c)
            for (int i = 0; i < run.block; ++i)
                ASSERT_EQ (buffer->getSample (c, i), halfInput) << "channel " << c << ", sample " << i;

        plugin.releaseResources();
    }
}

TEST (Vst2HostChannels, AnEffectProcessingMoreChannelsThanTheBufferGetsSilentScratch)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    struct Case
    {
        const char* what;
        float extraOutputs;       // the effect's "Extra outputs": 0.5 raises 2 to 4 on resume
        std::vector<HostRun> runs;
    };

    const Case cases[] = {
        {"accepts mono, processes its declared stereo", 0.0f, {{1, 32, 32}}},
        {"stereo, then mono", 0.0f, {{2, 32, 32}, {1, 32, 32}}},
        {"raises its outputs from 2 to 4 on resume", 0.5f, {{2, 32, 32}}},
        {"raises its outputs, mono buffer", 0.5f, {{1, 32, 32}}},
        {"a block longer than the one prepared", 0.5f, {{1, 16, 40}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::String error;
        auto plugin = Vst2PluginInstance::load (juce::File (MURVO_OVEREAGER_EFFECT), error);
        ASSERT_NE (plugin, nullptr) << error;
        ASSERT_EQ (plugin->getParameters().size(), 2);

        plugin->getParameters()[0]->setValue (c.extraOutputs);

        for (const auto& run : c.runs)
        {
            SCOPED_TRACE (run.numChannels);
            process (*plugin, run);

            // The inputs beyond the arrangement told to the effect are the host's scratch.
            EXPECT_EQ (plugin->getParameters()[1]->getValue(), 0.0f);
        }
    }
}
