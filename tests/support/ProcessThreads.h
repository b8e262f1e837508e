#pragma once

#include <juce_core/juce_core.h>

namespace testsupport
{
    /** How many threads this process has now. */
    inline int countThreads()
    {
        return (int) juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
    }

    /** How many threads more than `count` the process has once threads that have finished
        their work have also left the system's list. A stopped thread (joined in the
        framework's sense) may still take a moment to exit fully on a busy machine, so this
        waits up to two seconds for the count to come down before reading it. */
    inline int threadsAboveAfterSettling (int count)
    {
        for (int attempt = 0; attempt < 200 && countThreads() > count; ++attempt)
            juce::Thread::sleep (10);

        return countThreads() - count;
    }
}
