// Host conformance of the built Murvo.so as a VST 2 plug-in, for what only a VST 2 host can
// ask: a rate change without preparation, blocks longer than announced, blocks of negative
// length, refused speaker arrangements. The cases every format shares are in
// LifecycleConformanceTests.cpp and StateConformanceTests.cpp. The host is the bare
// DirectHost, which calls the dispatcher itself.

#include "TestDisplay.h"
#include "ConformanceSupport.h"
#include "DirectHost.h"
#include "JuceHostEnvironment.h"

#include <string>
#include <vector>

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

        std::string firstBadSample() const { return conformance::firstBadSample (storage); }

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

TEST (VstConformance, BlocksOfNoOrNegativeLengthTouchNoSample)
{
    // Both the replacing and the accumulating call; a negative length is a VST 2 host's
    // mistake the signed sample count lets it make.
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

    Channels after (2, 512);
    after.fill (3);
    after.processReplacing (plugin, 0, 512);
    EXPECT_EQ (after.firstBadSample(), "");
}

//==============================================================================
TEST (VstConformance, RefusedArrangementsLeaveTwoChannelsAnnounced)
{
    // After each refusal the effect record still announces stereo and the plug-in keeps
    // working; that every arrangement but mono and stereo is refused is the shared
    // LayoutConformance case.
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
