// Our VST 2 host hands an effect one pointer for every channel the effect processes, whatever
// the host's buffer holds: checked with a small effect that accepts any speaker arrangement
// but processes the counts in its record, and can raise its output count when switched on.
// The buffer's channels come back processed, and the channels beyond them are silent scratch
// (never a null pointer, a slot past the array, or a buffer of an earlier run).

#include "TestDisplay.h"
#include "Vst2PluginInstance.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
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

/** One effect through one or more runs. */
struct ChannelCase
{
    const char* name;
    float extraOutputs;       // the effect's "Extra outputs": 0.5 raises 2 to 4 on resume
    std::vector<HostRun> runs;
};

class Vst2HostChannels : public ::testing::TestWithParam<ChannelCase> {};

TEST_P (Vst2HostChannels, AnEffectProcessingMoreChannelsThanTheBufferGetsSilentScratch)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto& c = GetParam();

    juce::String error;
    auto plugin = Vst2PluginInstance::load (juce::File (MURVO_OVEREAGER_EFFECT), error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_EQ (plugin->getParameters().size(), 2);

    plugin->getParameters()[0]->setValue (c.extraOutputs);

    for (const auto& run : c.runs)
    {
        SCOPED_TRACE (testing::Message() << run.numChannels << " channels");
        process (*plugin, run);

        // The inputs beyond the arrangement told to the effect are the host's scratch.
        EXPECT_EQ (plugin->getParameters()[1]->getValue(), 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, Vst2HostChannels, ::testing::Values (
    ChannelCase { "AcceptsMonoProcessesItsDeclaredStereo", 0.0f, {{1, 32, 32}} },
    ChannelCase { "StereoThenMono", 0.0f, {{2, 32, 32}, {1, 32, 32}} },
    ChannelCase { "RaisesItsOutputsFrom2To4OnResume", 0.5f, {{2, 32, 32}} },
    ChannelCase { "RaisesItsOutputsWithAMonoBuffer", 0.5f, {{1, 32, 32}} },
    ChannelCase { "ABlockLongerThanTheOnePrepared", 0.5f, {{1, 16, 40}} }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });
