// Murvo.lv2 driven by a bare host of our own (the built bundle, dlopened): the descriptors,
// the way PipeWire's filter-chain drives a plug-in (audio and control ports only, a URID
// map and a block-length option) and a host that passes no features at all, blocks however
// announced, what a careless or hostile host hands it, and the state extension. The cases
// every format shares (every rate and block size, damaged states among them) are the
// conformance suite in tests/conformance.

#include "ConformanceSupport.h"
#include "Lv2Reference.h"
#include "Lv2TestHost.h"
#include "TestDisplay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using lv2reference::Channels;

namespace
{
    struct Environment : public ::testing::Environment
    {
        void SetUp() override { testsupport::useNoDisplay(); }
    };

    const auto* environment = ::testing::AddGlobalTestEnvironment (new Environment());

    /** Feeds input through an instance in blocks of blockSize samples; the instance's
        buffers hold at least blockSize samples. */
    Channels runThrough (lv2host::Instance& plugin, const Channels& input, int blockSize)
    {
        const int numSamples = (int) input[0].size();
        Channels output ((std::size_t) plugin.numChannels, std::vector<float> ((std::size_t) numSamples));

        for (int start = 0; start < numSamples; start += blockSize)
        {
            const int length = std::min (blockSize, numSamples - start);

            for (int c = 0; c < plugin.numChannels; ++c)
                std::memcpy (plugin.inputs[(std::size_t) c].data(), input[(std::size_t) c].data() + start, sizeof (float) * (size_t) length);

            plugin.run ((std::uint32_t) length);

            for (int c = 0; c < plugin.numChannels; ++c)
                std::memcpy (output[(std::size_t) c].data() + start, plugin.outputs[(std::size_t) c].data(), sizeof (float) * (size_t) length);
        }

        return output;
    }

    void expectEqualChannels (const Channels& actual, const Channels& expected, const std::string& what)
    {
        ASSERT_EQ (actual.size(), expected.size()) << what;

        for (std::size_t c = 0; c < actual.size(); ++c)
            EXPECT_EQ (lv2reference::firstDifference (actual[c], expected[c]), -1) << what << ", channel " << c;
    }

    std::vector<char> snapshotOf (lv2host::Instance& plugin)
    {
        auto [stored, status] = plugin.save();
        EXPECT_EQ (status, LV2_STATE_SUCCESS);
        return stored.value;
    }
}

//==============================================================================
TEST (Lv2Entry, OffersAStereoAndAMonoPluginAndOneUi)
{
    lv2host::Library library;
    ASSERT_TRUE (library.isLoaded()) << library.error();

    ASSERT_NE (library.plugin (0u), nullptr);
    ASSERT_NE (library.plugin (1u), nullptr);
    EXPECT_STREQ (library.plugin (0u)->URI, "urn:razudozo:murvo");
    EXPECT_STREQ (library.plugin (1u)->URI, "urn:razudozo:murvo:mono");
    EXPECT_EQ (library.plugin (2u), nullptr);
    EXPECT_EQ (library.plugin (0xffffffffu), nullptr);

    ASSERT_NE (library.ui (0u), nullptr);
    EXPECT_STREQ (library.ui (0u)->URI, "urn:razudozo:murvo:ui");
    EXPECT_EQ (library.ui (1u), nullptr);

    auto* plugin = library.plugin (0u);
    EXPECT_NE (plugin->extension_data (LV2_STATE__interface), nullptr);
    EXPECT_EQ (plugin->extension_data ("urn:nothing"), nullptr);
    EXPECT_EQ (plugin->extension_data (nullptr), nullptr);

    auto* ui = library.ui (0u);
    EXPECT_NE (ui->extension_data (LV2_UI__idleInterface), nullptr);
    EXPECT_NE (ui->extension_data (LV2_UI__resize), nullptr);
    EXPECT_EQ (ui->extension_data (nullptr), nullptr);
}

//==============================================================================
TEST (Lv2FilterChainWay, AudioAndControlPortsOnlyWithOrWithoutFeaturesSoundLikeTheProcessor)
{
    // PipeWire's filter-chain (0.3.65) passes URID map and unmap, buf-size and options with
    // maxBlockLength 8192, connects the audio ports and the control port, activates, and runs
    // blocks of its quantum (1024 at 48 kHz by default). A host may also pass no features.
    lv2host::Library library;
    const LV2_Feature* const emptyList[] = { nullptr };
    lv2host::Features filterChain (8192);
    constexpr double rate = 48000.0;
    constexpr int quantum = 1024;

    struct Case { const char* what; const LV2_Feature* const* features; float bass; };
    const Case cases[] = {
        { "null feature list, default Bass", nullptr,   lv2ports::bassDefault },
        { "null feature list, Bass 0.8",     nullptr,   0.8f },
        { "empty feature list, Bass 0",      emptyList, 0.0f },
        { "empty feature list, Bass 1",      emptyList, 1.0f },
        { "URID map, maxBlockLength 8192, Bass 0.5", filterChain.get(), 0.5f },
    };

    for (const int channels : { 1, 2 })
        for (auto& k : cases)
        {
            SCOPED_TRACE (std::string (k.what) + (channels == 1 ? ", mono" : ", stereo"));
            lv2host::Instance plugin (library, channels, rate, k.features, quantum);
            ASSERT_TRUE (plugin.isValid());

            plugin.bass = k.bass;
            plugin.activate();
            const auto input = lv2reference::bassHeavy (channels, 12 * quantum, rate);
            expectEqualChannels (runThrough (plugin, input, quantum), lv2reference::process (input, rate, k.bass, quantum), k.what);

            // Without urid:map the state cannot be named: the host hears so.
            if (k.features != filterChain.get())
            {
                EXPECT_EQ (plugin.save().second, LV2_STATE_ERR_NO_FEATURE);
                EXPECT_EQ (plugin.restore ({}), LV2_STATE_ERR_NO_FEATURE);
            }
        }
}

TEST (Lv2FilterChainWay, HarmonicsAppearAboveTheBassAtTheDefaultSetting)
{
    // The effect itself, through the plain ports: a 50 Hz tone gains energy at 150 Hz (its
    // third harmonic, from the odd saturating curve) that the input does not have.
    lv2host::Library library;
    constexpr double rate = 48000.0;
    constexpr int n = 48000;
    lv2host::Instance plugin (library, 1, rate, nullptr, n);
    ASSERT_TRUE (plugin.isValid());
    plugin.activate();

    Channels input (1, std::vector<float> (n));

    for (int i = 0; i < n; ++i)
        input[0][(std::size_t) i] = (float) (0.7 * std::sin (6.283185307179586 * 50.0 * i / rate));

    const auto output = runThrough (plugin, input, n);

    // Goertzel-free: correlate the second half with a 150 Hz cosine and sine.
    const auto amplitudeAt = [&] (const std::vector<float>& x, double hz)
    {
        double re = 0.0, im = 0.0;

        for (int i = n / 2; i < n; ++i)
        {
            re += x[(std::size_t) i] * std::cos (6.283185307179586 * hz * i / rate);
            im += x[(std::size_t) i] * std::sin (6.283185307179586 * hz * i / rate);
        }

        return 2.0 * std::sqrt (re * re + im * im) / (n / 2);
    };

    EXPECT_LT (amplitudeAt (input[0], 150.0), 1.0e-4);
    EXPECT_GT (amplitudeAt (output[0], 150.0), 1.0e-2);
}

//==============================================================================
TEST (Lv2Conformance, SlicesAnnouncedBlocksAndLongerBlocksAllSoundTheSame)
{
    // However the host announces its blocks (or not), and however long a block is, the
    // output is the processor's, sample for sample.
    lv2host::Library library;
    constexpr double rate = 44100.0;
    const auto input = lv2reference::bassHeavy (2, 20000, rate);
    const auto expected = lv2reference::process (input, rate, 0.6f, 512);

    struct Case { int announced; int blockSize; };
    const Case cases[] = { { 0, 1 }, { 0, 20000 }, { 64, 20000 }, { 512, 512 }, { 512, 777 }, { 100000, 20000 } };

    for (auto& k : cases)
    {
        SCOPED_TRACE ("announced " + std::to_string (k.announced) + ", blocks of " + std::to_string (k.blockSize));
        lv2host::Features features (k.announced);
        lv2host::Instance plugin (library, 2, rate, k.announced > 0 ? features.get() : nullptr, k.blockSize);
        plugin.bass = 0.6f;
        plugin.activate();
        expectEqualChannels (runThrough (plugin, input, k.blockSize), expected, "");
    }
}

TEST (Lv2Conformance, InPlaceAndCrossedBuffers)
{
    lv2host::Library library;
    constexpr double rate = 48000.0;
    constexpr int n = 4096;
    const auto input = lv2reference::bassHeavy (2, n, rate);
    const auto expected = lv2reference::process (input, rate, 0.4f, n);

    for (const bool crossed : { false, true })
    {
        SCOPED_TRACE (crossed ? "crossed: left in is right out" : "in place");
        lv2host::Instance plugin (library, 2, rate, nullptr, n);
        plugin.bass = 0.4f;
        plugin.activate();

        auto left = input[0], right = input[1];
        plugin.connect (1, left.data());
        plugin.connect (2, right.data());
        plugin.connect (3, crossed ? right.data() : left.data());
        plugin.connect (4, crossed ? left.data() : right.data());
        plugin.run (n);

        EXPECT_EQ (lv2reference::firstDifference (crossed ? right : left, expected[0]), -1);
        EXPECT_EQ (lv2reference::firstDifference (crossed ? left : right, expected[1]), -1);
    }
}

//==============================================================================
TEST (Lv2HostInput, RatesThatAreNoRateGiveNoInstance)
{
    lv2host::Library library;

    for (const double rate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
        for (const int channels : { 1, 2 })
            EXPECT_FALSE (lv2host::Instance (library, channels, rate, nullptr).isValid()) << rate;

    // A rate too low for the filters still makes an instance; it passes audio unchanged.
    lv2host::Instance slow (library, 1, 200.0, nullptr, 64);
    ASSERT_TRUE (slow.isValid());
    slow.activate();
    Channels input (1, std::vector<float> (64, 0.5f));
    EXPECT_EQ (runThrough (slow, input, 64), input);
}

TEST (Lv2HostInput, ControlValuesAreClampedAndNotANumberKeepsTheLastValue)
{
    lv2host::Library library;
    constexpr double rate = 44100.0;
    constexpr int n = 2048;
    const auto input = lv2reference::bassHeavy (2, 4 * n, rate);
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case { const char* what; float first; float second; float heard; };
    const Case cases[] = {
        { "in range",                  0.3f,  0.3f,  0.3f },
        { "above the range",           7.0f,  7.0f,  1.0f },
        { "below the range",          -5.0f, -5.0f,  0.0f },
        { "plus infinity",             inf,   inf,   1.0f },
        { "minus infinity",           -inf,  -inf,   0.0f },
        { "not a number after 0.7",    0.7f,  nan,   0.7f },
        { "not a number from the start", nan, nan,   lv2ports::bassDefault },
    };

    for (auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        lv2host::Instance plugin (library, 2, rate, nullptr, n);
        plugin.bass = k.first;
        plugin.activate();
        auto output = runThrough (plugin, Channels { { input[0].begin(), input[0].begin() + n }, { input[1].begin(), input[1].begin() + n } }, n);
        plugin.bass = k.second;
        const auto rest = runThrough (plugin, Channels { { input[0].begin() + n, input[0].end() }, { input[1].begin() + n, input[1].end() } }, n);

        for (int c = 0; c < 2; ++c)
            output[(std::size_t) c].insert (output[(std::size_t) c].end(), rest[(std::size_t) c].begin(), rest[(std::size_t) c].end());

        expectEqualChannels (output, lv2reference::process (input, rate, k.heard, n), k.what);
    }
}

TEST (Lv2HostInput, UnconnectedPortsEmptyBlocksAndRunningBeforeActivation)
{
    lv2host::Library library;
    constexpr double rate = 48000.0;
    constexpr int n = 1024;
    const auto input = lv2reference::bassHeavy (2, n, rate);
    const auto expected = lv2reference::process (input, rate, lv2ports::bassDefault, n);
    const Channels silence (2, std::vector<float> (n, 0.0f));

    // The control port unconnected: Bass stays at its default.
    {
        lv2host::Instance plugin (library, 2, rate, nullptr, n);
        plugin.connect (lv2ports::bass, nullptr);
        plugin.activate();
        expectEqualChannels (runThrough (plugin, input, n), expected, "no control port");
    }

    // One input unconnected: that channel hears silence, the other is unaffected.
    {
        lv2host::Instance plugin (library, 2, rate, nullptr, n);
        plugin.connect (2, nullptr);
        plugin.activate();
        const auto output = runThrough (plugin, input, n);
        EXPECT_EQ (lv2reference::firstDifference (output[0], expected[0]), -1);
        EXPECT_EQ (output[1], silence[1]);
    }

    // One output unconnected: the other channel is still right.
    {
        lv2host::Instance plugin (library, 2, rate, nullptr, n);
        plugin.connect (3, nullptr);
        plugin.activate();
        const auto output = runThrough (plugin, input, n);
        EXPECT_EQ (lv2reference::firstDifference (output[1], expected[1]), -1);
    }

    // Nothing connected, or ports that do not exist: no crash, nothing written anywhere.
    {
        lv2host::Instance plugin (library, 2, rate, nullptr, n);
        float stray = 0.25f;
        plugin.connect (5, &stray);
        plugin.connect (0xffffffffu, &stray);

        for (std::uint32_t port = 0; port < lv2ports::numPorts (2); ++port)
            plugin.connect (port, nullptr);

        plugin.activate();
        plugin.run (n);
        EXPECT_EQ (stray, 0.25f);
    }

    // Empty blocks change nothing: the outputs are not touched and the next blocks sound as if
    // the empty ones never came.
    {
        lv2host::Instance plugin (library, 2, rate, nullptr, n);
        plugin.activate();
        std::fill (plugin.outputs[0].begin(), plugin.outputs[0].end(), 9.0f);
        plugin.run (0);
        EXPECT_EQ (plugin.outputs[0], std::vector<float> (n, 9.0f));
        plugin.run (0);
        expectEqualChannels (runThrough (plugin, input, n), expected, "after empty blocks");
    }

    // Before activation (which a host must not skip) the input passes unchanged.
    {
        lv2host::Instance plugin (library, 2, rate, nullptr, n);
        expectEqualChannels (runThrough (plugin, input, n), input, "not activated");
        plugin.activate();
        plugin.deactivate();
        expectEqualChannels (runThrough (plugin, input, n), input, "deactivated");
        plugin.activate();
        plugin.activate();  // again: a fresh chain, as LV2 asks
        expectEqualChannels (runThrough (plugin, input, n), expected, "activated twice");
    }
}

//==============================================================================
TEST (Lv2State, SavedStateRestoresInAFreshInstance)
{
    lv2host::Library library;
    lv2host::Features features;
    constexpr double rate = 44100.0;
    constexpr int n = 2048;

    lv2host::Instance original (library, 2, rate, features.get(), n);
    original.bass = 0.63f;
    original.activate();
    original.run (n);

    auto [stored, status] = original.save();
    ASSERT_EQ (status, LV2_STATE_SUCCESS);
    EXPECT_EQ (stored.value.size(), 48u);
    EXPECT_EQ (stored.key, features.urids.map (lv2ports::settingsKeyUri));
    EXPECT_EQ (stored.type, features.urids.map (LV2_ATOM__Chunk));
    EXPECT_EQ (stored.flags, (std::uint32_t) (LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));
    EXPECT_NE (std::string (stored.value.begin(), stored.value.end()).find ("Bass=\"0.629999995\""), std::string::npos);

    // The new instance's port stays at its default, as a host that restores only the state
    // would leave it: the restored Bass holds until the port moves.
    lv2host::Instance restored (library, 2, rate, features.get(), n);
    restored.activate();
    ASSERT_EQ (restored.restore (stored), LV2_STATE_SUCCESS);
    EXPECT_EQ (snapshotOf (restored), stored.value);

    const auto input = lv2reference::bassHeavy (2, 4 * n, rate);
    expectEqualChannels (runThrough (restored, input, n), lv2reference::process (input, rate, 0.63f, n), "restored");
}

TEST (Lv2State, TheSnapshotUnderAnotherTypeOrNoPropertyIsRefused)
{
    // What only an LV2 host can hand over: the right bytes under the wrong type, or no
    // property at all. Damaged snapshots under the right key are the shared
    // StateConformance cases.
    lv2host::Library library;
    lv2host::Features features;
    lv2host::Instance plugin (library, 2, 44100.0, features.get()), donor (library, 2, 44100.0, features.get());
    plugin.bass = 0.63f;
    donor.bass = 0.91f;
    plugin.activate();
    donor.activate();
    plugin.run (16);
    donor.run (16);

    const auto before = snapshotOf (plugin);
    const auto valid = donor.save().first;
    ASSERT_EQ (valid.value.size(), 48u);

    auto wrongType = valid;
    wrongType.type = features.urids.map (LV2_ATOM__String);
    EXPECT_EQ (plugin.restore (wrongType), LV2_STATE_ERR_BAD_TYPE);
    EXPECT_EQ (plugin.restore ({}), LV2_STATE_ERR_NO_PROPERTY);
    EXPECT_EQ (snapshotOf (plugin), before);

    // Control case: the donor's state is taken whole.
    EXPECT_EQ (plugin.restore (valid), LV2_STATE_SUCCESS);
    EXPECT_EQ (snapshotOf (plugin), valid.value);
}
