// The small hosting library that the tests, the render tool and the benchmarks share: it
// loads LV2 plug-ins by URI as well as VST 2 files (through our own VST 2 host, which must
// give what JUCE's VST 2 host gives), and refuses what is not a plug-in.

#include "HostedPlugin.h"
#include "JuceHostEnvironment.h"

#include <cmath>
#include <algorithm>
#include <cstring>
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
        { "no VST 2 entry",    [] (juce::String& e) { return HostedPlugin::loadVst (juce::File ("/lib/x86_64-linux-gnu/libm.so.6"), e); } },
        { "unknown LV2 URI",   [] (juce::String& e) { return HostedPlugin::loadLv2 ("http://example.org/no-such-plugin", e); } },
    };

    for (auto& c : cases)
    {
        juce::String error;
        EXPECT_EQ (c.load (error), nullptr) << c.what;
        EXPECT_TRUE (error.isNotEmpty()) << c.what;
    }
}

TEST (HostingLibrary, OurVst2HostAndJucesGiveTheSameIdentityAudioAndState)
{
    // Mono and stereo (each in fresh instances: JUCE's host does not go back from a mono
    // layout), with a block size that leaves a shorter last block.
    for (const int numChannels : { 1, 2 })
    {
        SCOPED_TRACE (numChannels == 1 ? "mono" : "stereo");
        juce::String error;
        auto ours = HostedPlugin::loadVst (juce::File (MURVO_PLUGIN_PATH), error);
        ASSERT_NE (ours, nullptr) << error;
        auto juces = loadMurvoThroughJucesVstHost();
        ASSERT_NE (juces, nullptr);

        EXPECT_EQ (ours->getDescription().name, juces->getDescription().name);
        EXPECT_EQ (ours->getDescription().manufacturerName, juces->getDescription().manufacturerName);
        EXPECT_EQ (ours->getDescription().uniqueId, juces->getDescription().uniqueId);
        ASSERT_EQ (ours->getNumParameters(), juces->getNumParameters());
        EXPECT_EQ (ours->getParameterName (0), juces->getParameterName (0));
        EXPECT_EQ (ours->getParameter (0), juces->getParameter (0));

        ASSERT_TRUE (ours->prepare (48000.0, 300, numChannels));
        ASSERT_TRUE (juces->prepare (48000.0, 300, numChannels));
        ours->setParameter (0, 0.8f);
        juces->setParameter (0, 0.8f);

        juce::AudioBuffer<float> signal (numChannels, 4000);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < signal.getNumSamples(); ++i)
                signal.setSample (c, i, (float) (0.7 * std::sin (2.0 * M_PI * (45.0 + 10.0 * c) * i / 48000.0)));

        auto throughOurs = signal;
        auto throughJuces = signal;
        ours->process (throughOurs);
        juces->process (throughJuces);

        for (int c = 0; c < numChannels; ++c)
        {
            EXPECT_EQ (std::memcmp (throughOurs.getReadPointer (c), throughJuces.getReadPointer (c),
                                    sizeof (float) * (std::size_t) signal.getNumSamples()), 0) << "channel " << c;

            float difference = 0.0f;

            for (int i = 0; i < signal.getNumSamples(); ++i)
                difference = juce::jmax (difference, std::abs (throughOurs.getSample (c, i) - signal.getSample (c, i)));

            EXPECT_GT (difference, 0.01f) << "channel " << c << " came back unprocessed";
        }

        ours->release();
        juces->release();

        // Our host keeps the bank chunk itself; JUCE's wraps the same chunk in a bank file.
        const auto saved = ours->getState();
        const auto wrapped = juces->getState();
        ASSERT_EQ (saved.getSize(), 48u);
        EXPECT_GT (wrapped.getSize(), saved.getSize());
        EXPECT_NE (std::search (static_cast<const char*> (wrapped.getData()), static_cast<const char*> (wrapped.getData()) + wrapped.getSize(),
                                static_cast<const char*> (saved.getData()), static_cast<const char*> (saved.getData()) + saved.getSize()),
                   static_cast<const char*> (wrapped.getData()) + wrapped.getSize());

        // Each restores its own state into a fresh instance.
        auto oursAgain = HostedPlugin::loadVst (juce::File (MURVO_PLUGIN_PATH), error);
        ASSERT_NE (oursAgain, nullptr) << error;
        oursAgain->setState (saved);
        EXPECT_EQ (oursAgain->getParameter (0), 0.8f);
        EXPECT_EQ (oursAgain->getState(), saved);
    }
}
