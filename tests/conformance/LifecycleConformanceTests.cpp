// Conformance cases every format runs: opening and closing, several instances at once,
// every rate and block size, empty blocks, automation while processing, and the channel
// layouts. Each case is written once against PluginUnderTest.

#include "ConformanceHost.h"
#include "SharedLibrary.h"

#include <cmath>
#include <random>

using namespace conformance;

namespace
{
    class Conformance : public ::testing::TestWithParam<Format>
    {
    };

    bool isLoaded (const std::string& library)
    {
        return testsupport::SharedLibrary::isLoadedInProcess (library);
    }
}

//==============================================================================
TEST_P (Conformance, OpensAndClosesFiftyTimesColdAndWarm)
{
    const auto& format = GetParam();
    const auto& library = format.libraryUnloadedWithLastInstance;

    for (const bool warm : { false, true })
    {
        SCOPED_TRACE (format.name + (warm ? ", warm: another instance stays open" : ", cold: no other instance open"));
        std::unique_ptr<PluginUnderTest> keeper = warm ? openInstance (format) : nullptr;

        // Another part of this program may hold the library itself (the Audio Unit host keeps
        // Murvo.so loaded once it used it); then it cannot unload here.
        const bool heldElsewhere = ! warm && ! library.empty() && isLoaded (library);

        for (int i = 0; i < 50; ++i)
        {
            {
                auto plugin = openInstance (format);
                ASSERT_NE (plugin, nullptr) << "open " << i;

                // Every other time it is also switched on and run, so that closing finds a
                // prepared instance as often as a bare one.
                if (i % 2 == 0)
                {
                    ASSERT_TRUE (plugin->prepare (44100.0, 512, 2)) << "open " << i;
                    auto audio = Channels::noise (2, 1024, (unsigned) i);
                    audio.processInBlocks (*plugin, 512);
                    ASSERT_EQ (audio.firstBadSample(), "") << "open " << i;
                }
            }

            if (! library.empty())
            {
                EXPECT_EQ (isLoaded (library), warm || heldElsewhere)
                    << "open " << i << ": the library stays loaded exactly while an instance is open";
            }
        }
    }
}

TEST_P (Conformance, SeveralInstancesAtOnceKeepTheirOwnState)
{
    // Six instances, each at its own value and layout, processed block by block in turn: each
    // gives exactly what it gives when it runs alone.
    const auto& format = GetParam();
    const float values[] = { 0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f };
    constexpr int numInstances = 6, blockSize = 256, numBlocks = 16;
    const auto channelsOf = [] (int i) { return 1 + i % 2; };

    std::vector<std::unique_ptr<PluginUnderTest>> plugins;
    std::vector<Channels> together;

    for (int i = 0; i < numInstances; ++i)
    {
        plugins.push_back (openInstance (format));
        ASSERT_NE (plugins.back(), nullptr);
        ASSERT_TRUE (plugins.back()->prepare (48000.0, blockSize, channelsOf (i)));
        plugins.back()->setBass (values[i]);
        together.push_back (Channels::noise (channelsOf (i), blockSize * numBlocks, 7u * (unsigned) i));
    }

    for (int b = 0; b < numBlocks; ++b)
        for (int i = 0; i < numInstances; ++i)
            together[(std::size_t) i].processBlock (*plugins[(std::size_t) i], b * blockSize, blockSize);

    plugins.clear();

    for (int i = 0; i < numInstances; ++i)
    {
        SCOPED_TRACE (format.name + ", instance " + std::to_string (i) + " (Bass " + std::to_string (values[i]) + ")");
        auto alone = openInstance (format);
        ASSERT_NE (alone, nullptr);
        ASSERT_TRUE (alone->prepare (48000.0, blockSize, channelsOf (i)));
        alone->setBass (values[i]);
        auto expected = Channels::noise (channelsOf (i), blockSize * numBlocks, 7u * (unsigned) i);
        expected.processInBlocks (*alone, blockSize);

        ASSERT_EQ (expected.firstBadSample(), "");
        EXPECT_TRUE (expected == together[(std::size_t) i]) << "differs from the same instance run alone";
    }
}

//==============================================================================
TEST_P (Conformance, EveryRateAndBlockSizeGivesCleanOutput)
{
    // Prepared afresh for every configuration, as a host does when its settings change: once
    // at the hardest drive, once at the bottom of the knob or its initial value in turn; an
    // empty block after each.
    const auto& format = GetParam();
    int configurations = 0;

    for (const int numChannels : { 1, 2 })
    {
        auto plugin = openInstance (format);
        ASSERT_NE (plugin, nullptr);

        for (const double rate : sampleRates)
            for (const int blockSize : blockSizes)
            {
                for (const float bass : { 1.0f, configurations % 2 == 0 ? 0.0f : 0.22f })
                {
                    SCOPED_TRACE (describe (format.name.c_str(), rate, blockSize, numChannels,
                                            ("prepared for it, Bass " + std::to_string (bass)).c_str()));
                    ASSERT_TRUE (plugin->prepare (rate, blockSize, numChannels));
                    plugin->setBass (bass);

                    auto audio = Channels::noise (numChannels, samplesPerConfiguration (blockSize), (unsigned) configurations);
                    audio.processInBlocks (*plugin, blockSize);
                    ASSERT_EQ (audio.firstBadSample(), "");

                    audio.processBlock (*plugin, 0, 0);
                }

                ++configurations;
            }
    }

    EXPECT_EQ (configurations, 2 * (int) (sampleRates.size() * blockSizes.size()));
    RecordProperty ("configurations", configurations);
}

TEST_P (Conformance, EmptyBlocksChangeNothing)
{
    // An empty block touches no sample, and what follows sounds exactly as if it never came.
    const auto& format = GetParam();

    for (const int numChannels : { 1, 2 })
    {
        SCOPED_TRACE (format.name + (numChannels == 1 ? ", mono" : ", stereo"));
        auto plugin = openInstance (format), control = openInstance (format);
        ASSERT_NE (plugin, nullptr);
        ASSERT_NE (control, nullptr);
        ASSERT_TRUE (plugin->prepare (44100.0, 512, numChannels));
        ASSERT_TRUE (control->prepare (44100.0, 512, numChannels));

        Channels untouched (numChannels, 16);

        for (auto& channel : untouched.samples)
            std::fill (channel.begin(), channel.end(), 0.5f);

        auto audio = Channels::noise (numChannels, 2048, 3), expected = audio;

        for (int block = 0; block < 4; ++block)
        {
            auto empty = untouched;
            empty.processBlock (*plugin, 0, 0);
            ASSERT_TRUE (empty == untouched) << "an empty block before block " << block << " wrote samples";

            audio.processBlock (*plugin, block * 512, 512);
            expected.processBlock (*control, block * 512, 512);
        }

        EXPECT_EQ (audio.firstBadSample(), "");
        EXPECT_TRUE (audio == expected) << "the output differs from an instance that had no empty blocks";
    }
}

//==============================================================================
TEST_P (Conformance, RandomAutomationEvery32SamplesWhileProcessing)
{
    // None lost: the plug-in reports each value as soon as it is set and still after the
    // block it applies to.
    const auto& format = GetParam();
    auto plugin = openInstance (format);
    ASSERT_NE (plugin, nullptr);
    std::mt19937 random (2024);
    std::uniform_real_distribution<float> value (0.0f, 1.0f);
    int events = 0;

    for (const double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (format.name + ", " + std::to_string ((int) rate) + " Hz");
        ASSERT_TRUE (plugin->prepare (rate, 512, 2));
        auto audio = Channels::noise (2, (int) rate, 11);

        for (int start = 0; start + 32 <= audio.numSamples(); start += 32)
        {
            const float v = value (random);
            plugin->setBass (v);
            ++events;
            ASSERT_EQ (plugin->getBass(), v) << "event " << events << ", before its block";
            audio.processBlock (*plugin, start, 32);
            ASSERT_EQ (plugin->getBass(), v) << "event " << events << ", after its block";
        }

        ASSERT_EQ (audio.firstBadSample(), "");
    }

    EXPECT_GT (events, 4000);
    RecordProperty ("automationEvents", events);
}

//==============================================================================
TEST_P (Conformance, MonoAndStereoProcessEveryChannel)
{
    const auto& format = GetParam();

    for (const int numChannels : { 1, 2 })
    {
        SCOPED_TRACE (format.name + (numChannels == 1 ? ", mono" : ", stereo"));
        auto plugin = openInstance (format);
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (plugin->prepare (44100.0, 256, numChannels));

        auto audio = Channels::noise (numChannels, 2048, 9);
        const auto input = audio;
        audio.processInBlocks (*plugin, 256);
        EXPECT_EQ (audio.firstBadSample(), "");

        // The enhancer is at work on every channel: none passes unchanged, and none is muted
        // (the sound goes through with the harmonics added, at about the level it came in).
        const auto level = [] (const std::vector<float>& channel)
        {
            double sum = 0.0;

            for (auto x : channel)
                sum += (double) x * x;

            return std::sqrt (sum / (double) channel.size());
        };

        for (int c = 0; c < numChannels; ++c)
        {
            const auto& out = audio.samples[(std::size_t) c];
            const auto& in = input.samples[(std::size_t) c];
            EXPECT_NE (out, in) << "channel " << c << " passed unchanged";
            EXPECT_GT (level (out), 0.5 * level (in)) << "channel " << c << " came out much quieter than it went in";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, Conformance, ::testing::ValuesIn (allFormats()), FormatName());

//==============================================================================
namespace
{
    class LayoutConformance : public ::testing::TestWithParam<Format>
    {
    };
}

TEST_P (LayoutConformance, EveryLayoutButMonoAndStereoIsRefused)
{
    // After each refusal the plug-in still takes stereo and processes it.
    const auto& format = GetParam();

    struct Layout { int inputs, outputs; };
    const Layout refused[] = { { 1, 2 }, { 2, 1 }, { 0, 0 }, { 0, 2 }, { 2, 0 }, { 3, 3 }, { 4, 4 }, { 6, 6 },
                               { 8, 8 }, { 2, 6 }, { 64, 64 }, { 65, 65 }, { -1, -1 } };
    int tried = 0;

    for (auto& layout : refused)
    {
        if ((layout.inputs != layout.outputs && ! format.canOfferUnequalLayouts)
            || ((layout.inputs < 0 || layout.outputs < 0) && ! format.canOfferNegativeChannelCounts)
            || ((layout.inputs == 0 || layout.outputs == 0) && ! format.canOfferZeroChannels)
            || std::max (layout.inputs, layout.outputs) > format.mostChannelsOffered)
            continue;

        SCOPED_TRACE (format.name + ", " + std::to_string (layout.inputs) + " in, " + std::to_string (layout.outputs) + " out");
        auto plugin = openInstance (format);
        ASSERT_NE (plugin, nullptr);
        EXPECT_FALSE (plugin->prepareLayout (44100.0, 128, layout.inputs, layout.outputs));
        ++tried;

        ASSERT_TRUE (plugin->prepare (44100.0, 128, 2));
        auto audio = Channels::noise (2, 128, 1);
        const auto input = audio;
        audio.processInBlocks (*plugin, 128);
        EXPECT_EQ (audio.firstBadSample(), "");
        EXPECT_FALSE (audio == input) << "stereo passed unchanged after the refusal";
    }

    EXPECT_GE (tried, 4);
}

INSTANTIATE_TEST_SUITE_P (Formats, LayoutConformance,
                          ::testing::ValuesIn (formatsWhere ([] (const Format& f) { return f.canOfferOtherChannelCounts; })),
                          FormatName());
