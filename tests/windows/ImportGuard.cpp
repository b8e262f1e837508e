/*
 * Sends a loaded DLL's calls to the C runtime allocator and to kernel32's lock, wait and sleep
 * functions through counting wrappers, which then forward to the real functions. watch() finds
 * each call's slot in the DLL's import address table, saves the original allocator addresses and
 * writes the wrapper's address into the slot. A wrapper counts only on a thread where at least one
 * Guard is alive. Nested guards on one thread share a single set of counts, which is cleared only
 * when the outermost guard opens.
 */
#include "ImportGuard.h"

#include <cstring>

namespace importguard
{
    namespace
    {
        // Nesting depth of live guards on this thread. The Guard constructor raises it, the
        // destructor lowers it, and the wrappers count only while it is above zero.
        thread_local int guardsOnThisThread = 0;
        // One set of counts per thread, shared by nested guards, so an inner guard's counts() also
        // holds calls made before it opened.
        thread_local Counts countsOnThisThread;

        bool counting() noexcept  { return guardsOnThisThread > 0; }

        // The system's own functions, which the counting ones forward to.
        void* (*systemMalloc) (size_t) = nullptr;
        void* (*systemCalloc) (size_t, size_t) = nullptr;
        void* (*systemRealloc) (void*, size_t) = nullptr;

        // remember() sets these system pointers before it rewrites the matching import slot, so a
        // wrapper is never reached while its pointer is still null.
        void* countedMalloc (size_t n)              { if (counting()) ++countsOnThisThread.allocations; return systemMalloc (n); }
        void* countedCalloc (size_t n, size_t size) { if (counting()) ++countsOnThisThread.allocations; return systemCalloc (n, size); }
        void* countedRealloc (void* p, size_t n)    { if (counting()) ++countsOnThisThread.allocations; return systemRealloc (p, n); }

        void WINAPI countedEnterCriticalSection (LPCRITICAL_SECTION section)
        {
            if (counting())
                ++countsOnThisThread.criticalSections;
            EnterCriticalSection (section);
        }

        // A try-enter is counted as a wait, not as a critical section, so a lock attempt on the
        // audio thread shows up in waits.
        BOOL WINAPI countedTryEnterCriticalSection (LPCRITICAL_SECTION section)
        {
            if (counting())
                ++countsOnThisThread.waits;
            return TryEnterCriticalSection (section);
        }

        DWORD WINAPI countedWaitForSingleObject (HANDLE handle, DWORD ms)
        {
            if (counting())
                ++countsOnThisThread.waits;
            return WaitForSingleObject (handle, ms);
        }

        DWORD WINAPI countedWaitForMultipleObjects (DWORD n, const HANDLE* handles, BOOL all, DWORD ms)
        {
            if (counting())
                ++countsOnThisThread.waits;
            return WaitForMultipleObjects (n, handles, all, ms);
        }

        void WINAPI countedSleep (DWORD ms)
        {
            if (counting())
                ++countsOnThisThread.waits;
            Sleep (ms);
        }

        struct Replacement
        {
            const char* library;
            const char* function;
            void* counting;
        };

        // Each row names an import as the DLL's import table spells it: the library is matched
        // case-insensitively, the function exactly.
        const Replacement replacements[] = {
            { "msvcrt.dll",   "malloc",                  reinterpret_cast<void*> (&countedMalloc) },
            { "msvcrt.dll",   "calloc",                  reinterpret_cast<void*> (&countedCalloc) },
            { "msvcrt.dll",   "realloc",                 reinterpret_cast<void*> (&countedRealloc) },
            { "kernel32.dll", "EnterCriticalSection",    reinterpret_cast<void*> (&countedEnterCriticalSection) },
            { "kernel32.dll", "TryEnterCriticalSection", reinterpret_cast<void*> (&countedTryEnterCriticalSection) },
            { "kernel32.dll", "WaitForSingleObject",     reinterpret_cast<void*> (&countedWaitForSingleObject) },
            { "kernel32.dll", "WaitForMultipleObjects",  reinterpret_cast<void*> (&countedWaitForMultipleObjects) },
            { "kernel32.dll", "Sleep",                   reinterpret_cast<void*> (&countedSleep) },
        };

        /** The import address table entry of library!function in the module, or null. */
        ULONG_PTR* importEntry (HMODULE module, const char* library, const char* function)
        {
            // Walks the PE headers from the module base: e_lfanew leads to the NT headers, and
            // their import directory leads to a descriptor array that ends at the entry whose Name
            // is zero.
            auto* base = reinterpret_cast<BYTE*> (module);
            auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*> (base);
            auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*> (base + dos->e_lfanew);
            const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];

            if (directory.VirtualAddress == 0)
                return nullptr;

            for (auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*> (base + directory.VirtualAddress); import->Name != 0; ++import)
            {
                if (_stricmp (reinterpret_cast<const char*> (base + import->Name), library) != 0)
                    continue;

                auto* names = reinterpret_cast<IMAGE_THUNK_DATA*> (base + import->OriginalFirstThunk);
                auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*> (base + import->FirstThunk);

                // OriginalFirstThunk holds the names and FirstThunk holds the bound addresses,
                // walked in step so that entry i of one matches entry i of the other. Imports by
                // ordinal have no name to compare and are skipped.
                for (; names->u1.AddressOfData != 0; ++names, ++addresses)
                {
                    if (IMAGE_SNAP_BY_ORDINAL (names->u1.Ordinal))
                        continue;

                    auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*> (base + names->u1.AddressOfData);

                    if (std::strcmp (reinterpret_cast<const char*> (byName->Name), function) == 0)
                        return &addresses->u1.Function;
                }
            }

            return nullptr;
        }

        // Only the allocator slots are saved. The kernel32 wrappers call the functions through
        // this program's own imports, which watch() never rewrites.
        void remember (const Replacement& r, ULONG_PTR system)
        {
            auto* address = reinterpret_cast<void*> (system);

            if (r.counting == reinterpret_cast<void*> (&countedMalloc))
                systemMalloc = reinterpret_cast<void* (*) (size_t)> (address);
            else if (r.counting == reinterpret_cast<void*> (&countedCalloc))
                systemCalloc = reinterpret_cast<void* (*) (size_t, size_t)> (address);
            else if (r.counting == reinterpret_cast<void*> (&countedRealloc))
                systemRealloc = reinterpret_cast<void* (*) (void*, size_t)> (address);
        }
    }

    bool watch (const std::string& path)
    {
        auto* module = GetModuleHandleA (path.c_str());

        if (module == nullptr)
            return false;

        int watched = 0;

        for (auto& r : replacements)
        {
            auto* entry = importEntry (module, r.library, r.function);

            if (entry == nullptr)
                continue;

            ++watched;

            // A slot that already holds the wrapper is left alone; remembering it would store the
            // wrapper as its own system function, and the wrapper would then call itself. The slot
            // still counts as watched.
            if (*entry == reinterpret_cast<ULONG_PTR> (r.counting))
                continue;

            remember (r, *entry);
            DWORD protection = 0;
            // Import tables can be read-only, so the slot is made writable for the single write
            // and its old protection is then restored.
            VirtualProtect (entry, sizeof (*entry), PAGE_READWRITE, &protection);
            *entry = reinterpret_cast<ULONG_PTR> (r.counting);
            VirtualProtect (entry, sizeof (*entry), protection, &protection);
        }

        // True when any listed import was found, including ones patched by an earlier call.
        return watched > 0;
    }

    Guard::Guard() noexcept
    {
        // Only the outermost guard clears the counts; inner guards add to the same totals.
        if (guardsOnThisThread++ == 0)
            countsOnThisThread = {};
    }

    Guard::~Guard() noexcept  { --guardsOnThisThread; }

    // Returns a copy of the thread's totals since the outermost guard opened.
    Counts Guard::counts() const noexcept  { return countsOnThisThread; }
}
