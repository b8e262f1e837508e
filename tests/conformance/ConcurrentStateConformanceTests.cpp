// A state restored on one thread while audio runs on another, for every format whose host may
// do so: the audio stays clean and the last state restored is the one in force.

#include "ConformanceHost.h"

#include <atomic>
#include <thread>

using namespace conformance;

namespace
{
    class ConcurrentStateConformance : public ::testing::TestWithParam<Format>
    {
    };
}

TEST_P (ConcurrentStateConformance, StateRestoredWhileAudioRuns)
{
    const auto& format = GetParam();
    SCOPED_TRACE (format.name);
    auto plugin = openInstance (format), donor = openInstance (format);
    ASSERT_NE (plugin, nullptr);
    ASSERT_NE (donor, nullptr);
    ASSERT_TRUE (plugin->prepare (48000.0, 256, 2));

    std::vector<StateBytes> states;

    for (const float v : { 0.05f, 0.95f, 0.5f, 0.0f, 1.0f })
    {
        donor->setBass (v);
        states.push_back (donor->getState());
    }

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::string firstBad;

    std::thread audio ([&]
    {
        for (unsigned i = 0; ! stop.load(); ++i)
        {
            auto block = Channels::noise (2, 256, i);
            block.processBlock (*plugin, 0, 256);

            if (auto bad = block.firstBadSample(); ! bad.empty() && firstBad.empty())
                firstBad = "block " + std::to_string (i) + ", " + bad;

            ++blocks;
        }
    });

    // Restores begin once audio runs, so that a busy machine cannot finish them first.
    while (blocks.load() < 1)
        std::this_thread::yield();

    constexpr int restores = 500;

    for (int i = 0; i < restores; ++i)
        EXPECT_TRUE (plugin->setState (states[(std::size_t) i % states.size()])) << "restore " << i;

    while (blocks.load() < 50)
        std::this_thread::yield();

    stop = true;
    audio.join();

    EXPECT_EQ (firstBad, "");
    EXPECT_EQ (plugin->getState(), states[(restores - 1) % states.size()]) << "the last state restored is not the one in force";
}

INSTANTIATE_TEST_SUITE_P (Formats, ConcurrentStateConformance,
                          ::testing::ValuesIn (formatsWhere ([] (const Format& f) { return f.restoresStateWhileProcessing; })),
                          FormatName());
