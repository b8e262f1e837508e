#pragma once

// Running a piece of test code on JUCE's message thread (the plug-in's shared one, or a
// host's) from another thread, and waiting for it.

#include <juce_events/juce_events.h>

#include <memory>
#include <mutex>

namespace testsupport
{
    /** Runs f on the message thread and waits until it has run. False if it was not posted or
        did not finish within timeoutMilliseconds; a call that starts after the wait has given
        up does not run f (whose captures may be gone with the caller's stack). */
    template <typename Function>
    bool runOnMessageThread (Function&& f, int timeoutMilliseconds = 10000)
    {
        struct Call
        {
            std::mutex lock;
            bool abandoned = false;
            juce::WaitableEvent done;
        };

        const auto call = std::make_shared<Call>();

        // f runs under the call's lock, so the waiter cannot give up (and return) while it runs.
        const bool posted = juce::MessageManager::callAsync ([call, &f]
        {
            const std::lock_guard<std::mutex> running (call->lock);

            if (call->abandoned)
                return;

            f();
            call->done.signal();
        });

        if (! posted)
            return false;

        if (call->done.wait (timeoutMilliseconds))
            return true;

        const std::lock_guard<std::mutex> givingUp (call->lock);
        call->abandoned = true;
        return call->done.wait (0); // finished between the timeout and the lock
    }
}
