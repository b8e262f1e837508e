#pragma once

#include "AllocationGuard.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>
#include <vector>

namespace murvo::test
{

    //==============================================================================
    /**
        Watches the calling thread for what a real-time thread must not do: allocate, or call
        a function that can put it to sleep waiting for another thread (locking a mutex or a
        read-write lock, waiting on a condition variable).

            RealtimeGuard guard;
            effect->processReplacing (effect, in, out, 512);
            EXPECT_EQ (guard.getNumAllocations(), 0);
            EXPECT_EQ (guard.getLocksOtherThan ({ callbackLock }), std::vector<const void*>());

        Linking RealtimeGuard.cpp replaces pthread_mutex_lock, pthread_mutex_timedlock,
        pthread_rwlock_rdlock, pthread_rwlock_wrlock, pthread_cond_wait,
        pthread_cond_timedwait and pthread_cond_clockwait for the whole program (they forward to the next definition: the C library's, or a sanitizer's).
        Each call on a thread that has a guard is counted and the address it locks remembered.
        Non-blocking attempts (pthread_mutex_trylock) are not counted: they never wait.
    */
    class RealtimeGuard
    {
    public:
        RealtimeGuard() noexcept;
        ~RealtimeGuard() noexcept;

        std::size_t getNumAllocations() const noexcept  { return allocations.getNumAllocations(); }

        /** Blocking lock and wait calls on this thread since the guard was made. */
        std::size_t getNumLocks() const noexcept;

        /** The addresses locked or waited on since the guard was made, in order, except those
            in allowed (the first 64 are remembered). */
        std::vector<const void*> getLocksOtherThan (std::vector<const void*> allowed) const;

        /** How many times one address was locked since the guard was made. */
        std::size_t countLocksOf (const void* lock) const noexcept;

        RealtimeGuard (const RealtimeGuard&) = delete;
        RealtimeGuard& operator= (const RealtimeGuard&) = delete;

    private:
        AllocationGuard allocations;
        std::size_t locksAtStart;
    };

    /** The address the threads layer sees when lock is entered, found by entering it once
        under a guard. */
    const void* lockAddressOf (const juce::CriticalSection& lock);

} // namespace murvo::test
