// Our VST 2 host keeps the state of an effect without chunks as its parameter values, one
// float each. Checked with a small chunkless effect built for the tests: the values come back
// in a fresh instance (with the same audio), a short state sets only what it holds, and a
// damaged value never reaches the effect.

#include "TestDisplay.h"
#include "Vst2PluginInstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
    struct Environment : public ::testing::Environment
    {
        void SetUp() override { testsupport::useNoDisplay(); }
    };

    const auto* environment = ::testing::AddGlobalTestEnvironment (new Environment());

    std::unique_ptr<Vst2PluginInstance> loadChunkless()
    {
        juce::String error;
        auto plugin = Vst2PluginInstance::load (juce::File (MURVO_CHUNKLESS_EFFECT), error);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    }

    std::vector<float> valuesOf (juce::AudioPluginInstance& plugin)
    {
        std::vector<float> values;

        for (auto* parameter : plugin.getParameters())
            values.push_back (parameter->getValue());

        return values;
    }

    juce::MemoryBlock stateOf (const std::vector<float>& values)
    {
        return juce::MemoryBlock (values.data(), values.size() * sizeof (float));
    }

    /** One stereo block of a constant through the plug-in; the first output sample. */
    float processOne (juce::AudioPluginInstance& plugin)
    {
        plugin.prepareToPlay (44100.0, 16);
        juce::AudioBuffer<float> buffer (2, 16);

        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, 16);

        juce::MidiBuffer midi;
        plugin.processBlock (buffer, midi);
        plugin.releaseResources();
        return buffer.getSample (1, 15);
    }
}

TEST (Vst2HostState, AnEffectWithoutChunksKeepsItsParameterValues)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    auto original = loadChunkless();
    ASSERT_NE (original, nullptr);
    ASSERT_EQ (original->getParameters().size(), 2);

    original->getParameters()[0]->setValue (0.75f);
    original->getParameters()[1]->setValue (0.125f);

    juce::MemoryBlock state;
    original->getStateInformation (state);
    EXPECT_EQ (state, stateOf ({0.75f, 0.125f}));

    auto restored = loadChunkless();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), (int) state.getSize());

    EXPECT_EQ (valuesOf (*restored), valuesOf (*original));
    EXPECT_EQ (processOne (*restored), processOne (*original));
    EXPECT_EQ (processOne (*restored), 0.5f * 0.75f);
}

TEST (Vst2HostState, ARestoredStateChangesOnlyWhatItHoldsSoundly)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<float> before {0.5f, 0.25f}; // the effect's own start values

    struct Case
    {
        const char* what;
        juce::MemoryBlock state;
        std::vector<float> after;
    };

    const Case cases[] = {
        {"empty", {}, before},
        {"shorter than one value", juce::MemoryBlock (3, true), before},
        {"one value of two", stateOf ({0.875f}), {0.875f, 0.25f}},
        {"one and a half values", juce::MemoryBlock (stateOf ({0.875f, 0.625f}).getData(), 6), {0.875f, 0.25f}},
        {"more values than parameters", stateOf ({0.125f, 0.375f, 0.625f}), {0.125f, 0.375f}},
        {"not a number", stateOf ({nan, 0.375f}), {0.5f, 0.375f}},
        {"infinite", stateOf ({inf, -inf}), before},
        {"outside 0 to 1", stateOf ({1.5f, -0.25f}), {1.0f, 0.0f}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto plugin = loadChunkless();
        ASSERT_NE (plugin, nullptr);

        plugin->setStateInformation (c.state.getData(), (int) c.state.getSize());
        EXPECT_EQ (valuesOf (*plugin), c.after);
    }
}
