// Conformance cases of the settings state, for every format: the state read back as it was
// restored, damaged states refused with nothing changed, and hostile states answered at once.

#include "ConformanceHost.h"
#include "DamagedSnapshots.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <random>
#include <thread>

using namespace conformance;

namespace
{
    class StateConformance : public ::testing::TestWithParam<Format>
    {
    };
}

//==============================================================================
TEST_P (StateConformance, StateReadRandomisedRestoredReadsTheSameBytes)
{
    const auto& format = GetParam();
    auto plugin = openInstance (format);
    ASSERT_NE (plugin, nullptr);
    std::mt19937 random (77);
    std::uniform_real_distribution<float> value (0.0f, 1.0f);

    for (int round = 0; round < 25; ++round)
    {
        const float original = value (random);
        SCOPED_TRACE (format.name + ", round " + std::to_string (round) + ", Bass " + std::to_string (original));
        plugin->setBass (original);
        const auto saved = plugin->getState();
        ASSERT_FALSE (saved.empty());

        plugin->setBass (value (random));
        ASSERT_NE (plugin->getState(), saved);
        EXPECT_TRUE (plugin->setState (saved));

        EXPECT_EQ (plugin->getState(), saved);
        EXPECT_EQ (plugin->getBass(), original);
    }
}

TEST_P (StateConformance, MalformedStatesAreRefusedWithoutChangingTheState)
{
    const auto& format = GetParam();
    auto plugin = openInstance (format), donor = openInstance (format);
    ASSERT_NE (plugin, nullptr);
    ASSERT_NE (donor, nullptr);

    plugin->setBass (0.63f);
    donor->setBass (0.91f);
    const auto before = plugin->getState();
    const auto sound = donor->getState();
    ASSERT_EQ (sound.size(), 48u);

    int tried = 0, refused = 0;

    // Each either leaves the state exactly as it was, or is a snapshot the plug-in takes
    // whole: then the value is finite and the new state reads back as it restores. A format
    // whose host hears the answer hears the truth.
    for (auto& damaged : damagedSnapshotsOf (sound))
    {
        SCOPED_TRACE (format.name + ", " + damaged.what);
        ++tried;
        const bool taken = plugin->setState (damaged.bytes);
        const auto after = plugin->getState();

        if (after == before)
        {
            ++refused;

            if (format.answersRefusedState)
            {
                EXPECT_FALSE (taken) << "refused, but answered as taken";
            }

            continue;
        }

        EXPECT_FALSE (damaged.mustBeRefused) << "taken";

        if (format.answersRefusedState)
        {
            EXPECT_TRUE (taken) << "taken, but answered as refused";
        }

        EXPECT_TRUE (std::isfinite (plugin->getBass()));
        EXPECT_TRUE (donor->setState (after));
        EXPECT_EQ (donor->getState(), after) << "an accepted state does not read back as restored";
        EXPECT_TRUE (plugin->setState (before));
        ASSERT_EQ (plugin->getState(), before) << "the original state could not be restored";
    }

    // The control case: the sound snapshot is taken whole.
    EXPECT_TRUE (plugin->setState (sound));
    EXPECT_EQ (plugin->getState(), sound);
    EXPECT_EQ (plugin->getBass(), 0.91f);

    EXPECT_GT (refused, tried / 2);
    RecordProperty ("malformedStates", tried);
    RecordProperty ("refusedStates", refused);
}

TEST_P (StateConformance, HostileStatesAreAnsweredPromptly)
{
    // Each must be answered (and refused) at once, as any damaged project must load without
    // hanging the host.
    const auto& format = GetParam();
    auto plugin = openInstance (format);
    ASSERT_NE (plugin, nullptr);
    plugin->setBass (0.63f);
    const auto before = plugin->getState();

    for (const auto& text : hostileSnapshotTexts())
    {
        SCOPED_TRACE (format.name + ", " + text);
        const auto bytes = snapshotAround (text);

        // Restored here (JUCE's hosts restore on the message thread), watched by a thread
        // of its own, so that a restore that never returns fails the test instead of
        // stalling the suite.
        std::promise<void> answered;
        std::thread watchdog ([&format, &text, finished = answered.get_future()]
        {
            if (finished.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
            {
                std::fprintf (stderr, "%s: no answer within 10 s to the state %s\n", format.name.c_str(), text.c_str());
                std::fflush (stderr);
                std::_Exit (1);
            }
        });

        const bool taken = plugin->setState (bytes);
        answered.set_value();
        watchdog.join();

        if (format.answersRefusedState)
        {
            EXPECT_FALSE (taken);
        }

        EXPECT_EQ (plugin->getState(), before) << "taken";
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, StateConformance, ::testing::ValuesIn (allFormats()), FormatName());
