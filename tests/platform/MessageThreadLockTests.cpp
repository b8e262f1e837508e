// The lock host threads take on the plug-in's shared message thread: it keeps the message
// thread's work out while held, nests, works on the message thread itself, and survives being
// taken and released many times from many threads (its storage outlives the message thread's
// last use of it), up to the moment the last instance stops the thread.

#include "common/MessageThreadLock.h"
#include "common/SharedMessageThread.h"
#include "MessageThreadCalls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using testsupport::runOnMessageThread;

TEST (MessageThreadLock, KeepsTheMessageThreadsWorkOutWhileHeld)
{
    SharedMessageThread::Use use;
    std::atomic<bool> ran { false };

    {
        const MessageThreadLock lock;
        ASSERT_TRUE (lock.lockWasGained());
        juce::MessageManager::callAsync ([&] { ran = true; });
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        EXPECT_FALSE (ran.load()) << "the message thread ran while another thread held the lock";
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! ran.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();

    EXPECT_TRUE (ran.load()) << "the message thread did not run after the release";
}

TEST (MessageThreadLock, NestsAndIsHeldAlreadyOnTheMessageThread)
{
    SharedMessageThread::Use use;

    {
        const MessageThreadLock outer;
        const MessageThreadLock inner;
        EXPECT_TRUE (outer.lockWasGained());
        EXPECT_TRUE (inner.lockWasGained());
    }

    bool gainedThere = false;
    ASSERT_TRUE (runOnMessageThread ([&] { const MessageThreadLock lock; gainedThere = lock.lockWasGained(); }));
    EXPECT_TRUE (gainedThere);
}

TEST (MessageThreadLock, ManyThreadsTakeItInTurnWithTheMessageThread)
{
    constexpr int numThreads = 4, roundsPerThread = 300;
    int shared = 0;  // plain on purpose: only the lock keeps the threads apart
    std::atomic<int> messageThreadRounds { 0 };

    {
        SharedMessageThread::Use use;
        std::vector<std::thread> threads;

        for (int t = 0; t < numThreads; ++t)
            threads.emplace_back ([&]
            {
                for (int i = 0; i < roundsPerThread; ++i)
                {
                    const MessageThreadLock lock;
                    ++shared;

                    // The message thread's own work on the same value, queued while held.
                    if (i % 10 == 0)
                        juce::MessageManager::callAsync ([&] { ++shared; ++messageThreadRounds; });
                }
            });

        for (auto& t : threads)
            t.join();

        EXPECT_TRUE (runOnMessageThread ([] {}));
        // The last lock is released just before the last Use stops the thread.
        const MessageThreadLock last;
    }

    EXPECT_FALSE (SharedMessageThread::isRunning());
    EXPECT_EQ (messageThreadRounds.load(), numThreads * roundsPerThread / 10);
    EXPECT_EQ (shared, numThreads * roundsPerThread + messageThreadRounds.load());
}

TEST (MessageThreadLock, WithNoMessageManagerItIsNotGained)
{
    ASSERT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    const MessageThreadLock lock;
    EXPECT_FALSE (lock.lockWasGained());
}
