#pragma once

// A plug-in's shared library as a bare host loads it: dlopen on Linux, LoadLibrary on Windows.
// The test hosts that are built for both systems load the plug-ins through this, so that the
// same host code runs natively and under Wine.

#include <string>

#if defined (_WIN32)
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

namespace testsupport
{
    class SharedLibrary
    {
    public:
        /** Loads the library at path; isLoaded() tells whether it did, error() why not. */
        explicit SharedLibrary (const std::string& path)
        {
           #if defined (_WIN32)
            handle = LoadLibraryA (path.c_str());
            if (handle == nullptr)
                failure = "LoadLibrary failed with error " + std::to_string (GetLastError());
           #else
            handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr)
                if (const char* why = dlerror())
                    failure = why;
           #endif
        }

        ~SharedLibrary()
        {
            if (handle == nullptr)
                return;

           #if defined (_WIN32)
            FreeLibrary (handle);
           #else
            dlclose (handle);
           #endif
        }

        SharedLibrary (const SharedLibrary&) = delete;
        SharedLibrary& operator= (const SharedLibrary&) = delete;

        bool isLoaded() const                { return handle != nullptr; }
        const std::string& error() const     { return failure; }

        /** The system's own handle (what a VST3 module's Linux entry function is given). */
        void* nativeHandle() const           { return handle; }

        /** The library's exported function of that name, or null. */
        template <typename Function>
        Function function (const char* name) const
        {
            if (handle == nullptr)
                return nullptr;

           #if defined (_WIN32)
            return reinterpret_cast<Function> (reinterpret_cast<void*> (GetProcAddress (handle, name)));
           #else
            return reinterpret_cast<Function> (dlsym (handle, name));
           #endif
        }

        /** Whether anything in this process holds the library at path loaded. */
        static bool isLoadedInProcess (const std::string& path)
        {
           #if defined (_WIN32)
            return GetModuleHandleA (path.c_str()) != nullptr;
           #else
            if (auto* other = dlopen (path.c_str(), RTLD_NOW | RTLD_NOLOAD))
            {
                dlclose (other);
                return true;
            }

            return false;
           #endif
        }

    private:
       #if defined (_WIN32)
        HMODULE handle = nullptr;
       #else
        void* handle = nullptr;
       #endif
        std::string failure;
    };
}
