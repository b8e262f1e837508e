// An independent host, JUCE's own VSTPluginFormat, loads the built Murvo.so: what it reads
// of the plug-in, its parameter, its audio against the processor driven directly in this
// process, the state round trip, and loading and unloading many times.

#include "HostedPlugin.h"
#include "JuceHostEnvironment.h"
#include "PluginProcessor.h"
#include "ProcessThreads.h"
#include "LegacyProcessorCalls.h"
#include "InProcessProcessor.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace
{
    const auto* environment = ::testing::AddGlobalTestEnvironment (new JuceHostEnvironment());

    std::unique_ptr<HostedPlugin> loadMurvo()  { return loadMurvoThroughJucesVstHost(); }

    juce::AudioBuffer<float> makeSignal (int numChannels, int numSamples, double sampleRate)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        juce::Random random (99);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
            {
                const double t = i / sampleRate;
                buffer.setSample (c, i, (float) (0.6 * std::sin (2.0 * M_PI * 50.0 * t + 0.5 * c)
                                                 + 0.15 * std::sin (2.0 * M_PI * 1000.0 * t)
                                                 + 0.01 * (random.nextFloat() - 0.5f)));
            }

        return buffer;
    }

    /** Counts this process's threads. */
    bool isPluginLibraryLoaded()
    {
        if (auto* handle = dlopen (MURVO_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD))
        {
            dlclose (handle);
            return true;
        }

        return false;
    }
}

//==============================================================================
TEST (JuceHost, ReadsThePluginsIdentity)
{
    auto plugin = loadMurvo();
    ASSERT_NE (plugin, nullptr);

    const auto& d = plugin->getDescription();
    EXPECT_EQ (d.name, "Murvo");
    EXPECT_EQ (d.manufacturerName, "RAZudozo");
    EXPECT_EQ (d.pluginFormatName, "VST");
    EXPECT_EQ (d.uniqueId, 0x4D72766F);
    EXPECT_EQ (d.version, "1.1.1.0");  // JUCE's host writes the vendor version in four parts
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);

    auto& instance = plugin->getInstance();
    EXPECT_EQ (instance.getName(), "Murvo");
    EXPECT_TRUE (instance.hasEditor());
    EXPECT_FALSE (instance.acceptsMidi());
    EXPECT_FALSE (instance.producesMidi());
    EXPECT_EQ (instance.getNumPrograms(), 0);
    EXPECT_EQ (instance.getLatencySamples(), 0);
}

TEST (JuceHost, SeesTheBassParameter)
{
    auto plugin = loadMurvo();
    ASSERT_NE (plugin, nullptr);

    ASSERT_EQ (plugin->getNumParameters(), 1);
    EXPECT_EQ (plugin->getParameterName (0), "Bass");
    EXPECT_EQ (plugin->getParameter (0), 0.22f);

    auto* parameter = plugin->getInstance().getParameters()[0];
    EXPECT_TRUE (parameter->isAutomatable());
    EXPECT_EQ (parameter->getCurrentValueAsText(), "22 %");

    struct Case { float value; const char* text; };
    const Case cases[] = { { 0.53f, "52 %" }, { 1.0f, "100 %" }, { 0.0f, "0 %" } };

    for (auto& c : cases)
    {
        plugin->setParameter (0, c.value);
        EXPECT_EQ (plugin->getParameter (0), c.value);
        EXPECT_EQ (parameter->getCurrentValueAsText(), c.text);
    }
}

TEST (JuceHost, OutputEqualsTheProcessorDrivenDirectly)
{
    struct Case { int numChannels; double sampleRate; int blockSize; float bass; };
    // JUCE's host passes a value on only when it differs from the plug-in's current one, so
    // none of these is the initial 0.22.
    const Case cases[] = { { 2, 44100.0, 512, 0.3f }, { 2, 48000.0, 128, 0.9f }, { 1, 44100.0, 300, 0.5f } };

    for (auto& c : cases)
    {
        const auto signal = makeSignal (c.numChannels, 20 * c.blockSize, c.sampleRate);

        auto plugin = loadMurvo();
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (plugin->prepare (c.sampleRate, c.blockSize, c.numChannels));
        plugin->setParameter (0, c.bass);
        auto hosted = signal;
        plugin->process (hosted);

        auto expected = signal;
        testsupport::renderInProcess (expected, c.sampleRate, c.blockSize, c.bass);

        for (int ch = 0; ch < c.numChannels; ++ch)
            for (int i = 0; i < signal.getNumSamples(); ++i)
                ASSERT_EQ (hosted.getSample (ch, i), expected.getSample (ch, i))
                    << c.numChannels << " channels at " << c.sampleRate << " Hz, sample " << i;
    }
}

TEST (JuceHost, StateRoundTripsThroughTheHost)
{
    auto first = loadMurvo();
    auto second = loadMurvo();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    first->setParameter (0, 0.63f);
    const auto saved = first->getState();

    // The host keeps the processor's own snapshot as the chunk of its bank record.
    MurvoAudioProcessor direct;
    direct.setParameter (0, 0.63f);
    juce::MemoryBlock snapshot;
    direct.getStateInformation (snapshot);
    ASSERT_EQ (snapshot.getSize(), 48u);
    const std::string savedBytes (static_cast<const char*> (saved.getData()), saved.getSize());
    const std::string snapshotBytes (static_cast<const char*> (snapshot.getData()), snapshot.getSize());
    EXPECT_NE (savedBytes.find (snapshotBytes), std::string::npos);

    second->setState (saved);
    EXPECT_EQ (second->getParameter (0), 0.63f);
    EXPECT_EQ (second->getState(), saved);
}

TEST (JuceHost, LoadsAndUnloadsAHundredTimesWithoutLeaks)
{
    // The plug-in's leak detectors report on stderr when the library unloads (in builds
    // with leak checking); the report is caught in a file and must stay empty.
    const auto reportFile = juce::File::createTempFile ("murvo-leaks");
    std::fflush (stderr);
    const int savedStderr = dup (STDERR_FILENO);
    auto* report = std::fopen (reportFile.getFullPathName().toRawUTF8(), "w");
    dup2 (fileno (report), STDERR_FILENO);

    // One load first, so that threads the host side starts once (its timer thread, say)
    // are there before counting.
    loadMurvo();
    const int threadsBefore = testsupport::countThreads();
    int loaded = 0, stillLoaded = 0, threadsLeft = 0;

    for (int i = 0; i < 100; ++i)
    {
        {
            auto plugin = loadMurvo();
            loaded += plugin != nullptr ? 1 : 0;

            if (plugin != nullptr && i % 10 == 0)
            {
                ASSERT_TRUE (plugin->prepare (44100.0, 256, 2));
                auto buffer = makeSignal (2, 256, 44100.0);
                plugin->processBlock (buffer);
            }
        }

        // Every instance closed: the plug-in's message thread has stopped and the library
        // has really gone from the process.
        stillLoaded += isPluginLibraryLoaded() ? 1 : 0;
        threadsLeft = juce::jmax (threadsLeft, testsupport::threadsAboveAfterSettling (threadsBefore));
    }

    std::fflush (stderr);
    dup2 (savedStderr, STDERR_FILENO);
    close (savedStderr);
    std::fclose (report);

    EXPECT_EQ (loaded, 100);
    EXPECT_EQ (stillLoaded, 0);
    EXPECT_EQ (threadsLeft, 0);

    const auto stderrText = reportFile.loadFileAsString();
    EXPECT_FALSE (stderrText.contains ("Leaked objects")) << stderrText;
    reportFile.deleteFile();
}
