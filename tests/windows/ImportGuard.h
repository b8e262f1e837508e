#pragma once

// What a real-time thread must not do, seen from outside a plug-in DLL on Windows.
//
// The DLL carries its own C++ runtime (linked statically), so a test program cannot replace its
// allocator or its locks the way the Linux tests do. What it can see is every call the DLL
// makes into the system through its import table: the C runtime's allocator (msvcrt.dll's
// malloc, calloc, realloc, free, which the DLL's operator new ends in) and kernel32's locks,
// waits and sleeps. watch() points those import entries of one loaded DLL at counting
// functions; a Guard counts the calls made on its own thread while it lives.
//
// Not seen: a lock that is taken without a system call (an uncontended winpthreads mutex spins
// on an atomic); a contended one waits on an event, which is seen.

#include <windows.h>

#include <cstddef>
#include <string>

namespace importguard
{
    /** Points the allocation, lock and wait imports of the DLL loaded from path at the counting
        functions. False when the DLL is not loaded or imports none of them. */
    bool watch (const std::string& path);

    struct Counts
    {
        std::size_t allocations = 0;   // malloc, calloc, realloc (free is not counted)
        std::size_t criticalSections = 0;   // EnterCriticalSection
        std::size_t waits = 0;   // WaitForSingleObject, WaitForMultipleObjects, Sleep, TryEnter...
    };

    /** Counts the watched calls made on this thread while it lives. */
    class Guard
    {
    public:
        Guard() noexcept;
        ~Guard() noexcept;

        Counts counts() const noexcept;

        Guard (const Guard&) = delete;
        Guard& operator= (const Guard&) = delete;
    };
}
