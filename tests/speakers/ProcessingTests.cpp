// The graph's format changes (the processing is prepared again) while the data thread runs
// it: the data thread is never handed a chain being replaced.

#include "PlanarTestSignal.h"
#include "SpeakersProcessing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

TEST (SpeakersProcessing, TheGraphsFormatChangesWhileAudioRuns)
{
    SpeakersProcessing processing;
    processing.prepare (48000.0);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        PlanarTestSignal buffer (256);
        while (! stop.load())
        {
            processing.process (buffer.pointers(), buffer.pointers(), 256);
            ASSERT_TRUE (std::isfinite (buffer.left[0]));
            PlanarTestSignal fresh (256, blocks.fetch_add (1) * 256);
            buffer.left.swap (fresh.left);
            buffer.right.swap (fresh.right);
        }
    });

    for (int i = 0; i < 20; ++i)
    {
        processing.prepare (i % 2 == 0 ? 96000.0 : 44100.0);
        processing.setBass ((float) i / 20.0f);
    }

    while (blocks.load() < 50)
        std::this_thread::yield();
    stop.store (true);
    audio.join();
}
