#include "RealtimeGuard.h"

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>

// Every blocking lock or wait passes through noteLock() on its way to the real function. The
// bookkeeping is thread-local plain data: it never allocates and never locks, so it is safe
// inside the lock functions themselves.

namespace
{
    constexpr std::size_t rememberedLocks = 64;

    __attribute__ ((tls_model ("initial-exec"))) thread_local int activeGuards = 0;
    __attribute__ ((tls_model ("initial-exec"))) thread_local std::size_t locksOnThisThread = 0;
    __attribute__ ((tls_model ("initial-exec"))) thread_local const void* lockAddresses[rememberedLocks] = {};

    inline void noteLock (const void* address) noexcept
    {
        if (activeGuards > 0)
        {
            if (locksOnThisThread < rememberedLocks)
                lockAddresses[locksOnThisThread] = address;

            ++locksOnThisThread;
        }
    }

    /** The next definition of a function after this program's own: the C library's, or the
        interceptor of a sanitizer in front of it. Looked up on first use (a function-local
        static would take a lock of its own to initialise). */
    template <typename Function>
    Function next (std::atomic<Function>& cache, const char* name) noexcept
    {
        auto f = cache.load (std::memory_order_acquire);

        if (f == nullptr)
        {
            f = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
            cache.store (f, std::memory_order_release);
        }

        return f;
    }

    using MutexFunction = int (*) (pthread_mutex_t*);
    using RwLockFunction = int (*) (pthread_rwlock_t*);
    using WaitFunction = int (*) (pthread_cond_t*, pthread_mutex_t*);
    using TimedWaitFunction = int (*) (pthread_cond_t*, pthread_mutex_t*, const struct timespec*);
    using ClockWaitFunction = int (*) (pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*);
    using TimedLockFunction = int (*) (pthread_mutex_t*, const struct timespec*);

    std::atomic<MutexFunction> nextMutexLock { nullptr };
    std::atomic<RwLockFunction> nextReadLock { nullptr }, nextWriteLock { nullptr };
    std::atomic<WaitFunction> nextWait { nullptr };
    std::atomic<TimedWaitFunction> nextTimedWait { nullptr };
    std::atomic<ClockWaitFunction> nextClockWait { nullptr };
    std::atomic<TimedLockFunction> nextTimedLock { nullptr };
}

extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        noteLock (mutex);
        return next (nextMutexLock, "pthread_mutex_lock") (mutex);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
    {
        noteLock (lock);
        return next (nextReadLock, "pthread_rwlock_rdlock") (lock);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
    {
        noteLock (lock);
        return next (nextWriteLock, "pthread_rwlock_wrlock") (lock);
    }

    int pthread_cond_wait (pthread_cond_t* condition, pthread_mutex_t* mutex)
    {
        noteLock (condition);
        return next (nextWait, "pthread_cond_wait") (condition, mutex);
    }

    int pthread_cond_timedwait (pthread_cond_t* condition, pthread_mutex_t* mutex, const struct timespec* until)
    {
        noteLock (condition);
        return next (nextTimedWait, "pthread_cond_timedwait") (condition, mutex, until);
    }

    // What std::condition_variable::wait_for and wait_until call.
    int pthread_cond_clockwait (pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock, const struct timespec* until)
    {
        noteLock (condition);
        return next (nextClockWait, "pthread_cond_clockwait") (condition, mutex, clock, until);
    }

    int pthread_mutex_timedlock (pthread_mutex_t* mutex, const struct timespec* until)
    {
        noteLock (mutex);
        return next (nextTimedLock, "pthread_mutex_timedlock") (mutex, until);
    }
}

//==============================================================================
namespace murvo::test
{

    RealtimeGuard::RealtimeGuard() noexcept
    {
        // The outermost guard starts the record afresh, so that every guard has room in it.
        if (activeGuards == 0)
            locksOnThisThread = 0;

        locksAtStart = locksOnThisThread;
        ++activeGuards;
    }

    RealtimeGuard::~RealtimeGuard() noexcept
    {
        --activeGuards;
    }

    std::size_t RealtimeGuard::getNumLocks() const noexcept
    {
        return locksOnThisThread - locksAtStart;
    }

    std::vector<const void*> RealtimeGuard::getLocksOtherThan (std::vector<const void*> allowed) const
    {
        std::vector<const void*> others;
        const auto end = std::min (locksOnThisThread, rememberedLocks);

        for (auto i = std::min (locksAtStart, rememberedLocks); i < end; ++i)
            if (std::find (allowed.begin(), allowed.end(), lockAddresses[i]) == allowed.end())
                others.push_back (lockAddresses[i]);

        if (locksOnThisThread > rememberedLocks && others.empty())
            others.push_back (nullptr);  // too many to tell: never a pass

        return others;
    }

    std::size_t RealtimeGuard::countLocksOf (const void* lock) const noexcept
    {
        std::size_t count = 0;
        const auto end = std::min (locksOnThisThread, rememberedLocks);

        for (auto i = std::min (locksAtStart, rememberedLocks); i < end; ++i)
            count += lockAddresses[i] == lock ? 1 : 0;

        return count;
    }

    const void* lockAddressOf (const juce::CriticalSection& lock)
    {
        RealtimeGuard guard;
        const auto before = guard.getNumLocks();
        lock.enter();
        lock.exit();
        const auto taken = guard.getLocksOtherThan ({});
        return guard.getNumLocks() == before + 1 && taken.size() == 1 ? taken.front() : nullptr;
    }

} // namespace murvo::test
