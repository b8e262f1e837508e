/*
 * Ends the process on an interrupting signal without leaving temporary files behind. The signals
 * are blocked and a detached thread waits for them with sigwait, so the cleanup runs as ordinary
 * code, not in a signal handler. Temporary files live in a map from path to the user's output
 * name, guarded by one mutex that listing, settling and the cleanup all take. endRun takes that
 * mutex and never releases it, so a rename or removal in progress finishes first and none starts
 * afterwards.
 */
#include "Interruption.h"

#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace
{
    // Function-local statics are built on first use, so the lock and the list exist whichever
    // thread reaches them first.
    std::mutex& listLock()
    {
        static std::mutex lock;
        return lock;
    }

    /** Temporary file -> the output it becomes. */
    std::map<std::string, std::string>& temporaryFiles()
    {
        static std::map<std::string, std::string> files;
        return files;
    }

    sigset_t watchedSignals()
    {
        sigset_t set;
        sigemptyset (&set);
        for (int s : { SIGINT, SIGTERM, SIGHUP, SIGQUIT })
            sigaddset (&set, s);
        return set;
    }

    const char* nameOf (int signal)
    {
        switch (signal)
        {
            case SIGINT:  return "SIGINT";
            case SIGTERM: return "SIGTERM";
            case SIGHUP:  return "SIGHUP";
            case SIGQUIT: return "SIGQUIT";
            default:      return "a signal";
        }
    }

    // Unlinks every listed file, names the outputs they were to become, and leaves through _exit,
    // which skips atexit handlers and static destructors.
    [[noreturn]] void endRun (int signal)
    {
        // Held until the process ends: no commit starts after this.
        listLock().lock();

        std::string unwritten;
        for (const auto& [path, target] : temporaryFiles())
        {
            ::unlink (path.c_str());
            // Two listed files give, for example, 'a.wav', 'b.flac'.
            unwritten += (unwritten.empty() ? "'" : ", '") + target + "'";
        }

        if (unwritten.empty())
            std::fprintf (stderr, "\nmurvo-render: interrupted by %s\n", nameOf (signal));
        else
            std::fprintf (stderr, "\nmurvo-render: interrupted by %s: %s not written (files already reported as written are complete)\n",
                          nameOf (signal), unwritten.c_str());
        std::fflush (stderr);
        ::_exit (128 + signal);
    }
}

namespace interruption
{
    void watchSignals()
    {
        const auto set = watchedSignals();
        // Blocked in the calling thread; threads created later inherit this mask, including the
        // watcher, whose sigwait needs the signals blocked.
        pthread_sigmask (SIG_BLOCK, &set, nullptr);

        std::thread ([set]
        {
            int signal = 0;
            // sigwait returns nonzero only on an error, so it is retried until a signal really
            // arrives.
            while (sigwait (&set, &signal) != 0)
                ;
            endRun (signal);
        }).detach();
    }

    void addTemporaryFile (const std::string& path, const std::string& target)
    {
        const std::lock_guard<std::mutex> lock (listLock());
        temporaryFiles()[path] = target;
    }

    void settleTemporaryFile (const std::string& path, const std::function<void()>& step)
    {
        const std::lock_guard<std::mutex> lock (listLock());
        // Because step and erase run under the lock, endRun sees the file either listed and
        // untouched or already settled and gone from the list.
        step();
        temporaryFiles().erase (path);
    }
}
