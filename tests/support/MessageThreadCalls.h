#pragma once

// Running a piece of test code on JUCE's message thread (the plug-in's shared one, or a
// host's) from another thread, and waiting for it.

#include <juce_events/juce_events.h>

namespace testsupport
{
    /** Runs f on the message thread and waits until it has run. False if it was not posted or
        did not finish within timeoutMilliseconds. */
    template <typename Function>
    bool runOnMessageThread (Function&& f, int timeoutMilliseconds = 10000)
    {
        juce::WaitableEvent done;

        if (! juce::MessageManager::callAsync ([&] { f(); done.signal(); }))
            return false;

        return done.wait (timeoutMilliseconds);
    }
}
