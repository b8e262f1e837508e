// HostedPlugin picks the plug-in format from the path it is given, as `murvo-render --plugin`
// does: a .so file is VST 2, a .vst3 folder VST3, a .lv2 folder LV2. The LV2 path is checked
// with an installed third-party bundle (MDA, from Debian's mda-lv2); the render tool's output
// through the VST 2, the VST3 and the LV2 build is compared byte for byte.

#include "HostedPlugin.h"
#include "JuceHostEnvironment.h"

#include <cmath>
#include <cstdlib>

namespace
{
    const auto* environment = ::testing::AddGlobalTestEnvironment (new JuceHostEnvironment());

    const juce::File mdaBundle ("/usr/lib/lv2/mda.lv2");

    juce::AudioBuffer<float> makeTone (int numChannels, int numSamples)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, 0.5f * (float) std::sin (2.0 * M_PI * 55.0 * i / 44100.0));

        return buffer;
    }

    /** Runs murvo-render in folder; its exit status. */
    int render (const juce::File& folder, const juce::String& arguments)
    {
        const auto command = "cd " + folder.getFullPathName().quoted ('\'') + " && "
                           + juce::String (MURVO_RENDER_TOOL).quoted ('\'') + " " + arguments + " >/dev/null 2>&1";
        return std::system (command.toRawUTF8());
    }
}

TEST (HostedPluginFormats, TheFormatFollowsThePath)
{
    struct Case { juce::File path; const char* format; };
    const Case cases[] = {
        { juce::File (MURVO_PLUGIN_PATH), "VST" },
        { juce::File (MURVO_VST3_BUNDLE), "VST3" },
        { mdaBundle, "LV2" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.path.getFullPathName().toStdString());
        juce::String error;
        auto plugin = HostedPlugin::load (c.path, error);
        ASSERT_NE (plugin, nullptr) << error;
        EXPECT_EQ (plugin->getDescription().pluginFormatName, c.format);

        // Each one runs: audio in, finite audio out.
        const int numChannels = plugin->getDescription().numInputChannels == 1 ? 1 : 2;
        ASSERT_TRUE (plugin->prepare (44100.0, 512, numChannels));
        auto buffer = makeTone (numChannels, 4096);
        plugin->process (buffer);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }
}

TEST (HostedPluginFormats, AnLv2BundleIsItsFirstPluginByUri)
{
    juce::String error;
    auto plugin = HostedPlugin::load (mdaBundle, error);
    ASSERT_NE (plugin, nullptr) << error;

    // lilv orders a bundle's plug-ins by URI; MDA's first is Ambience.
    EXPECT_EQ (plugin->getDescription().fileOrIdentifier, "http://drobilla.net/plugins/mda/Ambience");
}

TEST (HostedPluginFormats, BadPathsAreRefusedWithTheReason)
{
    const auto scratch = juce::File::createTempFile ("hosting");
    ASSERT_TRUE (scratch.createDirectory());

    // A copy of an installed bundle: JUCE's LV2 host would run the installed one instead.
    const auto copy = scratch.getChildFile ("mda.lv2");
    ASSERT_TRUE (mdaBundle.copyDirectoryTo (copy));

    const auto empty = scratch.getChildFile ("empty.lv2");
    ASSERT_TRUE (empty.createDirectory());

    struct Case { juce::File path; const char* reason; };
    const Case cases[] = {
        { copy, "also installed in /usr/lib/lv2/mda.lv2" },
        { empty, "no LV2 plug-in described in" },
        { scratch.getChildFile ("missing.vst3"), "no such file" },
        { scratch.getChildFile ("missing.so"), "no such file" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.path.getFullPathName().toStdString());
        juce::String error;
        EXPECT_EQ (HostedPlugin::load (c.path, error), nullptr);
        EXPECT_TRUE (error.contains (c.reason)) << error;
    }

    scratch.deleteRecursively();
}

TEST (HostedPluginFormats, RenderToolWritesTheSameFileThroughEveryFormat)
{
    const auto folder = juce::File::createTempFile ("render-formats");
    ASSERT_TRUE (folder.createDirectory());

    ASSERT_EQ (render (folder, "--demo demo"), 0);
    const auto input = folder.getChildFile ("demo/demo-in.wav");
    ASSERT_TRUE (input.existsAsFile());

    ASSERT_EQ (render (folder, input.getFullPathName().quoted() + " vst2.wav --bass 0.6 --plugin " + juce::String (MURVO_PLUGIN_PATH).quoted()), 0);
    ASSERT_EQ (render (folder, input.getFullPathName().quoted() + " vst3.wav --bass 0.6 --plugin " + juce::String (MURVO_VST3_BUNDLE).quoted()), 0);
    ASSERT_EQ (render (folder, input.getFullPathName().quoted() + " lv2.wav --bass 0.6 --plugin " + juce::String (MURVO_LV2_BUNDLE_DIR).quoted()), 0);

    juce::MemoryBlock vst2, vst3, lv2;
    ASSERT_TRUE (folder.getChildFile ("vst2.wav").loadFileAsData (vst2));
    ASSERT_TRUE (folder.getChildFile ("vst3.wav").loadFileAsData (vst3));
    ASSERT_TRUE (folder.getChildFile ("lv2.wav").loadFileAsData (lv2));
    EXPECT_GT (vst2.getSize(), 44u);
    EXPECT_TRUE (vst2 == vst3) << "the VST 2 and VST3 renders differ";
    EXPECT_TRUE (vst2 == lv2) << "the VST 2 and LV2 renders differ";

    folder.deleteRecursively();
}
