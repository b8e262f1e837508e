// The audio call of each Windows plug-in under a guard that sees every allocation, lock and
// wait the DLL asks the system for on the calling thread (ImportGuard.h): the Windows side of
// the real-time checks the Linux build runs with its allocator and lock replacements.

#include "ConformanceHost.h"
#include "ImportGuard.h"

using namespace conformance;

namespace
{
    class WindowsRealtime : public ::testing::TestWithParam<Format>
    {
    };

    /** Allocations each audio call is allowed: JUCE 7.0.5's VST3 wrapper copies each input
        bus's channel mapping, a std::vector, on every call (the Linux VST3 real-time test pins
        the same one); our own layers make none. */
    std::size_t allocationsAllowedPerCall (const Format& format)
    {
        return format.name == "BareVst3" ? 1 : 0;
    }
}

TEST_P (WindowsRealtime, TheAudioCallNeitherAllocatesNorWaits)
{
    const auto& format = GetParam();
    auto plugin = openInstance (format);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (importguard::watch (format.libraryUnloadedWithLastInstance)) << "the DLL's imports";
    ASSERT_TRUE (plugin->prepare (48000.0, 512, 2));

    // The control case: saving a state allocates inside the DLL, and the guard sees it.
    {
        importguard::Guard guard;
        EXPECT_FALSE (plugin->getState().empty());
        EXPECT_GT (guard.counts().allocations, 0u) << "the guard does not see the DLL's allocations";
    }

    constexpr int numCalls = 40, blockSize = 512;
    auto audio = Channels::noise (2, numCalls * blockSize, 5);
    importguard::Counts total;

    for (int call = 0; call < numCalls; ++call)
    {
        // Automation between the calls (a VST3 host hands it to the next audio call).
        plugin->setBass ((float) (call % 10) / 10.0f);

        importguard::Guard guard;
        audio.processBlock (*plugin, call * blockSize, blockSize);
        const auto counts = guard.counts();
        total.allocations += counts.allocations;
        total.criticalSections += counts.criticalSections;
        total.waits += counts.waits;
    }

    EXPECT_EQ (audio.firstBadSample(), "");
    EXPECT_EQ (total.allocations, allocationsAllowedPerCall (format) * numCalls);
    EXPECT_LE (total.criticalSections, (std::size_t) numCalls) << "at most the callback lock, once a call";
    std::printf ("%s: %zu allocations, %zu critical sections, %zu waits in %d calls\n", format.name.c_str(), total.allocations, total.criticalSections, total.waits, numCalls);
    EXPECT_EQ (total.waits, 0u) << "waits, sleeps or lock attempts on the audio thread";
}

INSTANTIATE_TEST_SUITE_P (Formats, WindowsRealtime, ::testing::ValuesIn (allFormats()), FormatName());
