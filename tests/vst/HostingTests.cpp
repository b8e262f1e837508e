// The small hosting library that the tests, the render tool and the benchmarks share: it
// loads LV2 plug-ins by URI as well as VST 2 files, and refuses what is not a plug-in.

#include "HostedPlugin.h"
#include "JuceHostEnvironment.h"

#include <cmath>
#include <functional>

TEST (HostingLibrary, LoadsAnLv2PluginByUriAndRunsIt)
{
    juce::String error;
    auto subSynth = HostedPlugin::loadLv2 ("http://drobilla.net/plugins/mda/SubSynth", error);
    ASSERT_NE (subSynth, nullptr) << error;

    EXPECT_EQ (subSynth->getDescription().pluginFormatName, "LV2");
    EXPECT_GT (subSynth->getNumParameters(), 0);
    ASSERT_TRUE (subSynth->prepare (44100.0, 512, 2));

    // A 50 Hz tone in: the sub-bass synthesiser adds to it, so the output is not silent and
    // not the input.
    juce::AudioBuffer<float> buffer (2, 4096);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, 0.5f * (float) std::sin (2.0 * M_PI * 50.0 * i / 44100.0));

    const auto input = buffer;
    subSynth->process (buffer);

    EXPECT_GT (buffer.getMagnitude (0, buffer.getNumSamples()), 0.01f);

    float difference = 0.0f;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
        difference = juce::jmax (difference, std::abs (buffer.getSample (0, i) - input.getSample (0, i)));

    EXPECT_GT (difference, 0.001f);

    subSynth->setParameter (0, 0.25f);
    EXPECT_NEAR (subSynth->getParameter (0), 0.25f, 1.0e-6f);
}

TEST (HostingLibrary, RefusesWhatIsNotAPlugin)
{
    struct Case { const char* what; std::function<std::unique_ptr<HostedPlugin> (juce::String&)> load; };

    const Case cases[] =
    {
        { "missing file",      [] (juce::String& e) { return HostedPlugin::loadVst (juce::File ("/nonexistent/Murvo.so"), e); } },
        { "not a library",     [] (juce::String& e) { return HostedPlugin::loadVst (juce::File ("/etc/hostname"), e); } },
        { "unknown LV2 URI",   [] (juce::String& e) { return HostedPlugin::loadLv2 ("http://example.org/no-such-plugin", e); } },
    };

    for (auto& c : cases)
    {
        juce::String error;
        EXPECT_EQ (c.load (error), nullptr) << c.what;
        EXPECT_TRUE (error.isNotEmpty()) << c.what;
    }
}
