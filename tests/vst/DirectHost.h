#pragma once

// A bare VST 2 host for the dispatcher tests: it loads the built plug-in library itself,
// calls its entry point with a callback of its own that records what the plug-in tells
// the host, and talks to the effect record directly.

#include "SharedLibrary.h"
#include "VstAbi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace directhost
{
    using namespace vst2;

    /** One call from the plug-in to the host. */
    struct HostCall
    {
        Int32 opcode;
        Int32 index;
        float opt;
        IntPtr value = 0;
    };

    /** What the test host answers and remembers. One per process: the callback is a plain
        function. */
    struct HostState
    {
        std::atomic<IntPtr> version { 2400 };
        std::atomic<IntPtr> processLevel { 0 };
        std::mutex lock;
        std::vector<HostCall> calls;

        std::vector<HostCall> takeCalls()
        {
            const std::lock_guard<std::mutex> l (lock);
            return std::exchange (calls, {});
        }
    };

    inline HostState& host()
    {
        static HostState state;
        return state;
    }

    inline IntPtr hostCallback (Effect*, Int32 opcode, Int32 index, IntPtr value, void*, float opt)
    {
        auto& h = host();

        switch (opcode)
        {
            case audioMasterVersion:                return h.version;
            case audioMasterGetCurrentProcessLevel: return h.processLevel;
            default:
            {
                const std::lock_guard<std::mutex> l (h.lock);
                h.calls.push_back ({ opcode, index, opt, value });
                return 0;
            }
        }
    }

    using EntryPoint = Effect* (*) (HostCallback);

    /** The plug-in library, loaded for as long as the object lives. */
    class Library
    {
    public:
        explicit Library (const char* path = MURVO_PLUGIN_PATH) : library (path) {}

        bool isLoaded() const              { return library.isLoaded(); }
        const std::string& error() const   { return library.error(); }

        EntryPoint entry (const char* name = "VSTPluginMain") const
        {
            return library.function<EntryPoint> (name);
        }

    private:
        testsupport::SharedLibrary library;
    };

    /** One plug-in instance, closed with effClose when the object goes. */
    class Instance
    {
    public:
        explicit Instance (const Library& library, EntryPoint entry = nullptr)
        {
            auto main = entry != nullptr ? entry : library.entry();

            if (main != nullptr)
                effect = main (hostCallback);
        }

        ~Instance()
        {
            if (effect != nullptr)
                effect->dispatcher (effect, effClose, 0, 0, nullptr, 0.0f);
        }

        Effect* operator->() const { return effect; }
        Effect* get() const        { return effect; }

        IntPtr dispatch (Int32 opcode, Int32 index = 0, IntPtr value = 0, void* ptr = nullptr, float opt = 0.0f) const
        {
            return effect->dispatcher (effect, opcode, index, value, ptr, opt);
        }

        /** Switches the plug-in on at a rate and block size, as a host does before playing. */
        void resume (float sampleRate, IntPtr blockSize) const
        {
            dispatch (effSetSampleRate, 0, 0, nullptr, sampleRate);
            dispatch (effSetBlockSize, 0, blockSize);
            dispatch (effMainsChanged, 0, 1);
        }

        std::string text (Int32 opcode, Int32 index = 0) const
        {
            char buffer[256] = {};
            dispatch (opcode, index, 0, buffer);
            return buffer;
        }

        Instance (const Instance&) = delete;
        Instance& operator= (const Instance&) = delete;

    private:
        Effect* effect = nullptr;
    };
}
