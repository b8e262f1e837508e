// Host conformance of the built Murvo.so as a VST 2 plug-in, in the manner of a plug-in
// validator: one small test per concern, each naming the configuration that failed.
//
// The independent host is JUCE's own VSTPluginFormat (through HostedPlugin); where that host
// cannot express a case (a rate change without preparation, a block longer than announced,
// a refused speaker arrangement, a chunk set while audio runs) the bare DirectHost calls the
// dispatcher itself.

#include "TestDisplay.h"
#include "ConformanceSupport.h"
#include "DirectHost.h"
#include "HostedPlugin.h"
#include "JuceHostEnvironment.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <cstring>
#include <random>
#include <thread>

using namespace conformance;

namespace
{
    class NoDisplayEnvironment : public JuceHostEnvironment
    {
    public:
        void SetUp() override
        {
            // Editors are the editor conformance program's business; here nothing may reach
            // for a display.
            testsupport::useNoDisplay();
            JuceHostEnvironment::SetUp();
        }
    };

    const auto* environment = ::testing::AddGlobalTestEnvironment (new NoDisplayEnvironment());

    std::unique_ptr<HostedPlugin> loadMurvo()
    {
        juce::String error;
        auto plugin = HostedPlugin::loadVst (juce::File (MURVO_PLUGIN_PATH), error);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    }

    bool isPluginLibraryLoaded()
    {
        if (auto* handle = dlopen (MURVO_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD))
        {
            dlclose (handle);
            return true;
        }

        return false;
    }

    /** numChannels channels of the same full-scale material, each channel its own noise. */
    juce::AudioBuffer<float> noiseBuffer (int numChannels, int numSamples, unsigned seed)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
        {
            const auto samples = noiseThenSilence (numSamples, seed + (unsigned) c);
            buffer.copyFrom (c, 0, samples.data(), numSamples);
        }

        return buffer;
    }

    std::string firstBadSample (const juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            if (auto bad = conformance::firstBadSample (buffer.getReadPointer (c), buffer.getNumSamples()); ! bad.empty())
                return "channel " + std::to_string (c) + ", " + bad;

        return {};
    }

    /** The bank chunk, as bytes, through the dispatcher. */
    std::vector<char> chunkOf (const directhost::Instance& plugin)
    {
        void* data = nullptr;
        const auto size = plugin.dispatch (vst2::effGetChunk, 0, 0, &data);

        if (data == nullptr || size <= 0)
            return {};

        return { static_cast<const char*> (data), static_cast<const char*> (data) + size };
    }

    vst2::IntPtr setChunk (const directhost::Instance& plugin, const std::vector<char>& bytes)
    {
        return plugin.dispatch (vst2::effSetChunk, 0, (vst2::IntPtr) bytes.size(), const_cast<char*> (bytes.data()));
    }

    /** Channels of one DirectHost block, processed in place. */
    struct Channels
    {
        Channels (int numChannels, int numSamples) : storage ((std::size_t) numChannels, std::vector<float> ((std::size_t) numSamples))
        {
            for (auto& c : storage)
                pointers.push_back (c.data());
        }

        void fill (unsigned seed)
        {
            // Copied into place: the host's channel pointers must stay valid.
            for (std::size_t c = 0; c < storage.size(); ++c)
            {
                const auto samples = noiseThenSilence ((int) storage[c].size(), seed + (unsigned) c);
                std::copy (samples.begin(), samples.end(), storage[c].begin());
            }
        }

        std::string firstBadSample() const
        {
            for (std::size_t c = 0; c < storage.size(); ++c)
                if (auto bad = conformance::firstBadSample (storage[c].data(), (int) storage[c].size()); ! bad.empty())
                    return "channel " + std::to_string (c) + ", " + bad;

            return {};
        }

        void processReplacing (const directhost::Instance& plugin, int start, int length)
        {
            std::vector<float*> at;

            for (auto* p : pointers)
                at.push_back (p + start);

            plugin->processReplacing (plugin.get(), at.data(), at.data(), length);
        }

        std::vector<std::vector<float>> storage;
        std::vector<float*> pointers;
    };
}

//==============================================================================
TEST (VstConformance, OpensAndClosesFiftyTimesColdAndWarm)
{
    for (const bool warm : { false, true })
    {
        SCOPED_TRACE (warm ? "warm: another instance stays open" : "cold: the library loads afresh every time");
        std::unique_ptr<HostedPlugin> keeper = warm ? loadMurvo() : nullptr;
        int opened = 0, unloaded = 0;

        for (int i = 0; i < 50; ++i)
        {
            {
                auto plugin = loadMurvo();
                ASSERT_NE (plugin, nullptr) << "open " << i;
                ++opened;

                // Every other time it is also switched on and run, so that closing finds a
                // prepared chain as often as a bare one.
                if (i % 2 == 0)
                {
                    ASSERT_TRUE (plugin->prepare (44100.0, 512, 2));
                    auto buffer = noiseBuffer (2, 512, (unsigned) i);
                    plugin->processBlock (buffer);
                    EXPECT_EQ (firstBadSample (buffer), "") << "open " << i;
                }
            }

            unloaded += isPluginLibraryLoaded() ? 0 : 1;
        }

        EXPECT_EQ (opened, 50);
        EXPECT_EQ (unloaded, warm ? 0 : 50) << "the library stays loaded exactly while an instance is open";
    }
}

TEST (VstConformance, SeveralInstancesAtOnceKeepTheirOwnState)
{
    // Six instances, each at its own value and layout, processed block by block in turn: each
    // gives exactly what it gives when it runs alone.
    const float values[] = { 0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f };
    constexpr int blockSize = 256, numBlocks = 16;

    std::vector<std::unique_ptr<HostedPlugin>> plugins;
    std::vector<juce::AudioBuffer<float>> together;

    for (int i = 0; i < 6; ++i)
    {
        plugins.push_back (loadMurvo());
        ASSERT_NE (plugins.back(), nullptr);
        ASSERT_TRUE (plugins.back()->prepare (48000.0, blockSize, 1 + i % 2));
        plugins.back()->setParameter (0, values[i]);
        together.push_back (noiseBuffer (1 + i % 2, blockSize * numBlocks, 7u * (unsigned) i));
    }

    for (int b = 0; b < numBlocks; ++b)
        for (int i = 0; i < 6; ++i)
        {
            juce::AudioBuffer<float> block (together[(size_t) i].getArrayOfWritePointers(), 1 + i % 2, b * blockSize, blockSize);
            plugins[(size_t) i]->processBlock (block);
        }

    plugins.clear();

    for (int i = 0; i < 6; ++i)
    {
        auto alone = loadMurvo();
        ASSERT_NE (alone, nullptr);
        ASSERT_TRUE (alone->prepare (48000.0, blockSize, 1 + i % 2));
        alone->setParameter (0, values[i]);
        auto expected = noiseBuffer (1 + i % 2, blockSize * numBlocks, 7u * (unsigned) i);
        alone->process (expected);

        for (int c = 0; c < expected.getNumChannels(); ++c)
            ASSERT_EQ (std::memcmp (expected.getReadPointer (c), together[(size_t) i].getReadPointer (c),
                                    sizeof (float) * (size_t) expected.getNumSamples()), 0)
                << "instance " << i << " (Bass " << values[i] << "), channel " << c;
    }
}

//==============================================================================
TEST (VstConformance, EveryRateAndBlockSizeGivesCleanOutput)
{
    // Prepared afresh for every configuration, as a host does when its settings change. One
    // instance per layout: once a mono arrangement is accepted, the record announces one
    // channel, and JUCE's host offers no more than a record announces.
    int configurations = 0;

    for (const int numChannels : { 1, 2 })
    {
        auto plugin = loadMurvo();
        ASSERT_NE (plugin, nullptr);

        for (const double rate : sampleRates)
            for (const int blockSize : blockSizes)
            {
                const auto where = describe ("JUCE host", rate, blockSize, numChannels, "prepared for it");
                SCOPED_TRACE (where);
                ASSERT_TRUE (plugin->prepare (rate, blockSize, numChannels));

                auto buffer = noiseBuffer (numChannels, samplesPerConfiguration (blockSize), (unsigned) configurations);
                plugin->process (buffer);
                ASSERT_EQ (firstBadSample (buffer), "");

                // An empty block in between leaves the processing fit.
                juce::AudioBuffer<float> empty (numChannels, 0);
                plugin->processBlock (empty);
                ++configurations;
            }
    }

    EXPECT_EQ (configurations, 2 * (int) (sampleRates.size() * blockSizes.size()));
    RecordProperty ("configurations", configurations);
}

TEST (VstConformance, RateChangesWithoutPreparationAndBlocksLongerThanAnnounced)
{
    // A host that announces 32-sample blocks at 44.1 kHz, switches the plug-in on once, then
    // changes the rate (without switching off and on) and uses blocks of every size.
    directhost::Library library;
    ASSERT_TRUE (library.isLoaded());
    int configurations = 0;

    for (const int numChannels : { 1, 2 })
    {
        directhost::Instance plugin (library);
        ASSERT_NE (plugin.get(), nullptr);

        auto arrangement = [] (vst2::Int32 channels)
        {
            vst2::SpeakerArrangement a {};
            a.type = channels == 1 ? vst2::kSpeakerArrMono : vst2::kSpeakerArrStereo;
            a.numChannels = channels;
            return a;
        };

        auto in = arrangement (numChannels), out = arrangement (numChannels);
        ASSERT_EQ (plugin.dispatch (vst2::effSetSpeakerArrangement, 0, (vst2::IntPtr) &in, &out), 1);
        plugin.resume (44100.0f, 32);

        for (const double rate : sampleRates)
        {
            plugin.dispatch (vst2::effSetSampleRate, 0, 0, nullptr, (float) rate);

            for (const int blockSize : blockSizes)
            {
                SCOPED_TRACE (describe ("DirectHost", rate, blockSize, numChannels, "announced 32 at 44100 Hz, not prepared again"));
                const int length = samplesPerConfiguration (blockSize);
                Channels channels (numChannels, length);
                channels.fill ((unsigned) configurations);

                for (int start = 0; start < length; start += blockSize)
                    channels.processReplacing (plugin, start, std::min (blockSize, length - start));

                ASSERT_EQ (channels.firstBadSample(), "");
                ++configurations;
            }
        }
    }

    EXPECT_EQ (configurations, 2 * (int) (sampleRates.size() * blockSizes.size()));

    // The defined answer to a block longer than announced: the same output as when the host
    // had announced it.
    directhost::Instance announcedSmall (library), announcedLarge (library);
    announcedSmall.resume (48000.0f, 64);
    announcedLarge.resume (48000.0f, 8192);
    Channels small (2, 8192), large (2, 8192);
    small.fill (5);
    large.fill (5);
    small.processReplacing (announcedSmall, 0, 8192);
    large.processReplacing (announcedLarge, 0, 8192);
    EXPECT_EQ (small.storage, large.storage);
}

TEST (VstConformance, EmptyBlocksChangeNothing)
{
    directhost::Library library;
    directhost::Instance plugin (library);
    ASSERT_NE (plugin.get(), nullptr);
    plugin.resume (44100.0f, 512);

    std::vector<float> left (16, 0.5f), right (16, -0.5f);
    float* channels[] = { left.data(), right.data() };

    for (const int length : { 0, -1, -4096 })
    {
        SCOPED_TRACE ("a block of " + std::to_string (length) + " samples");
        plugin->processReplacing (plugin.get(), channels, channels, length);
        plugin->process (plugin.get(), channels, channels, length);
        EXPECT_EQ (left, std::vector<float> (16, 0.5f));
        EXPECT_EQ (right, std::vector<float> (16, -0.5f));
    }

    // And JUCE's host with an empty buffer, before and after real blocks.
    auto hosted = loadMurvo();
    ASSERT_NE (hosted, nullptr);
    ASSERT_TRUE (hosted->prepare (44100.0, 512, 2));
    juce::AudioBuffer<float> empty (2, 0);
    hosted->processBlock (empty);
    auto buffer = noiseBuffer (2, 512, 3);
    hosted->processBlock (buffer);
    hosted->processBlock (empty);
    EXPECT_EQ (firstBadSample (buffer), "");
}

//==============================================================================
TEST (VstConformance, RandomAutomationEvery32SamplesWhileProcessing)
{
    auto plugin = loadMurvo();
    ASSERT_NE (plugin, nullptr);
    std::mt19937 random (2024);
    std::uniform_real_distribution<float> value (0.0f, 1.0f);
    int events = 0;

    for (const double rate : { 44100.0, 96000.0 })
    {
        ASSERT_TRUE (plugin->prepare (rate, 512, 2));
        auto buffer = noiseBuffer (2, (int) rate, 11);

        for (int start = 0; start < buffer.getNumSamples(); start += 32)
        {
            const float v = value (random);
            plugin->setParameter (0, v);
            ++events;
            ASSERT_EQ (plugin->getParameter (0), v) << "event " << events << " at " << rate << " Hz";

            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, std::min (32, buffer.getNumSamples() - start));
            plugin->processBlock (block);
        }

        ASSERT_EQ (firstBadSample (buffer), "") << rate << " Hz";
    }

    RecordProperty ("automationEvents", events);
}

//==============================================================================
TEST (VstConformance, StateReadRandomisedRestoredReadsTheSameBytes)
{
    auto plugin = loadMurvo();
    ASSERT_NE (plugin, nullptr);
    std::mt19937 random (77);
    std::uniform_real_distribution<float> value (0.0f, 1.0f);

    for (int round = 0; round < 25; ++round)
    {
        const float original = value (random);
        plugin->setParameter (0, original);
        const auto saved = plugin->getState();

        plugin->setParameter (0, value (random));
        plugin->setState (saved);

        EXPECT_EQ (plugin->getState(), saved) << "round " << round << ", value " << original;
        EXPECT_EQ (plugin->getParameter (0), original) << "round " << round;
    }
}

TEST (VstConformance, MalformedChunksAreRefusedWithoutChangingTheState)
{
    directhost::Library library;
    directhost::Instance plugin (library), donor (library);
    ASSERT_NE (plugin.get(), nullptr);
    ASSERT_NE (donor.get(), nullptr);

    plugin->setParameter (plugin.get(), 0, 0.63f);
    donor->setParameter (donor.get(), 0, 0.91f);
    const auto before = chunkOf (plugin);
    const auto valid = chunkOf (donor);
    ASSERT_EQ (valid.size(), 48u);

    int tried = 0, refused = 0;

    // Each candidate either leaves the state exactly as it was, or is a snapshot the plug-in
    // takes whole: then the value is finite and the new state reads back as it restores.
    const auto tryChunk = [&] (const std::vector<char>& bytes, const std::string& what)
    {
        ++tried;
        EXPECT_EQ (setChunk (plugin, bytes), 0) << what;
        const auto after = chunkOf (plugin);
        const float v = plugin->getParameter (plugin.get(), 0);

        if (after == before)
        {
            ++refused;
            return;
        }

        EXPECT_TRUE (std::isfinite (v)) << what;
        EXPECT_EQ (setChunk (donor, after), 0);
        EXPECT_EQ (chunkOf (donor), after) << what << ": an accepted state does not read back as restored";
        EXPECT_EQ (setChunk (plugin, before), 0);
        ASSERT_EQ (chunkOf (plugin), before) << what << ": the original state could not be restored";
    };

    // Every truncation: those that still hold the whole text carry 0.91, every other is refused.
    for (std::size_t length = 1; length < valid.size(); ++length)
    {
        tryChunk ({ valid.begin(), valid.begin() + (long) length }, "first " + std::to_string (length) + " bytes");

        if (length < 46)
        {
            EXPECT_EQ (chunkOf (plugin), before) << "a truncation to " << length << " bytes was taken";
        }
    }

    // Every byte damaged three ways.
    for (std::size_t at = 0; at < valid.size(); ++at)
        for (const int mask : { 0x01, 0x80, 0xff })
        {
            auto damaged = valid;
            damaged[at] = (char) (damaged[at] ^ mask);
            tryChunk (damaged, "byte " + std::to_string (at) + " ^ " + std::to_string (mask));
        }

    // Well-wrapped texts that are not a usable snapshot.
    const char* texts[] = {
        "<ZKVMURVOSETTINGS Bass=\"nan\"/>", "<ZKVMURVOSETTINGS Bass=\"inf\"/>",
        "<ZKVMURVOSETTINGS Bass=\"-inf\"/>", "<ZKVMURVOSETTINGS Bass=\"1e999\"/>",
        "<ZKVMURVOSETTINGS Bass=\"\"/>", "<ZKVMURVOSETTINGS Bass=\"0.5x\"/>",
        "<ZKVMURVOSETTINGS/>", "<OTHERSETTINGS Bass=\"0.5\"/>", "<ZKVMURVOSETTINGS Bass=\"0.5\">",
        "<!DOCTYPE a [<!ENTITY e \"0.5\">]><ZKVMURVOSETTINGS Bass=\"&e;\"/>", "",
    };

    for (const char* text : texts)
    {
        const auto n = (std::uint32_t) std::strlen (text);
        std::vector<char> bytes (8 + n + 2, 0);
        const std::uint32_t header[] = { 0x21324356u, n };
        std::memcpy (bytes.data(), header, 8);
        std::memcpy (bytes.data() + 8, text, n);
        tryChunk (bytes, text);
        EXPECT_EQ (chunkOf (plugin), before) << text << " was taken";
    }

    // A length field that promises more than the block holds.
    {
        auto lying = valid;
        const std::uint32_t huge = 0x7fffffffu;
        std::memcpy (lying.data() + 4, &huge, 4);
        tryChunk (lying, "length field 0x7fffffff");
        EXPECT_EQ (chunkOf (plugin), before);
    }

    EXPECT_GT (refused, tried / 2);
    RecordProperty ("malformedChunks", tried);
    RecordProperty ("refusedChunks", refused);
}

TEST (VstConformance, HostileChunksAreAnsweredPromptly)
{
    // Small chunks whose text sends an XML parser round in circles: each must be answered (and
    // refused) at once, as any damaged project must load without hanging the host.
    directhost::Library library;
    directhost::Instance plugin (library);
    ASSERT_NE (plugin.get(), nullptr);
    plugin->setParameter (plugin.get(), 0, 0.63f);
    const auto before = chunkOf (plugin);

    const std::string texts[] = {
        // Found by fuzzing the settings restore: 85 bytes that never came back.
        "<Z >s 8888:88888888$8z<Z >9z<Z >s 8<Zz<Z >s 8<??????>?????????4G\"&Q#48;.5\" >",
        "<ZKVMURVOSETTINGS Bass=\"0.5\"><a><b><c><d></d>",
        "<ZKVMURVOSETTINGS<ZKVMURVOSETTINGS Bass=\"0.5\"/>",
        "<!DOCTYPE a [<!ENTITY e \"<q/>\">]><ZKVMURVOSETTINGS Bass=\"0.5\">&e;&e;</ZKVMURVOSETTINGS>",
    };

    for (const auto& text : texts)
    {
        std::vector<char> bytes (8 + text.size() + 2, 0);
        const std::uint32_t header[] = { 0x21324356u, (std::uint32_t) text.size() };
        std::memcpy (bytes.data(), header, 8);
        std::memcpy (bytes.data() + 8, text.data(), text.size());

        // On a thread of its own, so that a restore that never returns fails the test instead
        // of stalling the suite.
        auto answered = std::async (std::launch::async, [&plugin, bytes] { return setChunk (plugin, bytes); });

        if (answered.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
        {
            ADD_FAILURE() << "no answer within 10 s to the chunk " << text;
            std::fflush (stdout);
            std::_Exit (1);
        }

        EXPECT_EQ (answered.get(), 0) << text;
        EXPECT_EQ (chunkOf (plugin), before) << text << " was taken";
    }
}

TEST (VstConformance, ChunksRestoredWhileAudioRuns)
{
    directhost::Library library;
    directhost::Instance plugin (library), donor (library);
    ASSERT_NE (plugin.get(), nullptr);
    plugin.resume (48000.0f, 256);

    std::vector<std::vector<char>> chunks;

    for (const float v : { 0.05f, 0.95f, 0.5f, 0.0f, 1.0f })
    {
        donor->setParameter (donor.get(), 0, v);
        chunks.push_back (chunkOf (donor));
    }

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::string bad;

    std::thread audio ([&]
    {
        Channels channels (2, 256);

        for (unsigned i = 0; ! stop.load(); ++i)
        {
            channels.fill (i);
            channels.processReplacing (plugin, 0, 256);

            if (auto b = channels.firstBadSample(); ! b.empty() && bad.empty())
                bad = b;

            ++blocks;
        }
    });

    constexpr int restores = 500;

    for (int i = 0; i < restores; ++i)
        ASSERT_EQ (setChunk (plugin, chunks[(std::size_t) i % chunks.size()]), 0);

    while (blocks.load() < 50)
        std::this_thread::yield();

    stop = true;
    audio.join();

    EXPECT_EQ (bad, "");
    EXPECT_EQ (chunkOf (plugin), chunks[(restores - 1) % chunks.size()]);
}

//==============================================================================
TEST (VstConformance, MonoAndStereoProcessAndEveryOtherLayoutIsRefused)
{
    for (const int numChannels : { 1, 2 })
    {
        SCOPED_TRACE (numChannels == 1 ? "mono" : "stereo");
        auto plugin = loadMurvo();
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (plugin->prepare (44100.0, 256, numChannels));
        EXPECT_EQ (plugin->getInstance().getTotalNumInputChannels(), numChannels);
        EXPECT_EQ (plugin->getInstance().getTotalNumOutputChannels(), numChannels);

        auto buffer = noiseBuffer (numChannels, 1024, 9);
        const auto input = buffer;
        plugin->process (buffer);
        EXPECT_EQ (firstBadSample (buffer), "");

        // The enhancer is at work on every channel: no channel passes unchanged.
        for (int c = 0; c < numChannels; ++c)
            EXPECT_NE (std::memcmp (buffer.getReadPointer (c), input.getReadPointer (c), sizeof (float) * 1024), 0) << "channel " << c;
    }

    // JUCE's host cannot hear a refusal, so the refused arrangements go straight to the
    // dispatcher. After each refusal the plug-in keeps its channel count and keeps working.
    directhost::Library library;
    directhost::Instance plugin (library);
    ASSERT_NE (plugin.get(), nullptr);

    struct Layout { vst2::Int32 inputs, outputs; };
    const Layout refused[] = { { 1, 2 }, { 2, 1 }, { 0, 0 }, { 0, 2 }, { 2, 0 }, { 3, 3 }, { 4, 4 }, { 6, 6 }, { 8, 8 }, { -1, -1 } };

    for (auto& layout : refused)
    {
        SCOPED_TRACE (std::to_string (layout.inputs) + " in, " + std::to_string (layout.outputs) + " out");
        vst2::SpeakerArrangement in {}, out {};
        in.numChannels = layout.inputs;
        out.numChannels = layout.outputs;
        in.type = out.type = vst2::kSpeakerArrUserDefined;

        EXPECT_EQ (plugin.dispatch (vst2::effSetSpeakerArrangement, 0, (vst2::IntPtr) &in, &out), 0);
        EXPECT_EQ (plugin->numInputs, 2);
        EXPECT_EQ (plugin->numOutputs, 2);

        plugin.resume (44100.0f, 128);
        Channels channels (2, 128);
        channels.fill (1);
        channels.processReplacing (plugin, 0, 128);
        EXPECT_EQ (channels.firstBadSample(), "");
        plugin.dispatch (vst2::effMainsChanged, 0, 0);
    }
}
