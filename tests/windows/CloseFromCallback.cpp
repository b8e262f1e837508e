/*
    murvo-close-from-callback: how Murvo's VST 2 plug-in finishes a close on Windows, where the
    host's GUI thread is the message thread. JUCE's hidden message window ("JUCEWindow", on
    that thread) lives exactly while an instance does, so the test watches it.

    1. A host closes the plug-in on its GUI thread: the instance goes at once.
    2. A host closes the plug-in from inside a call the plug-in made to it (the process level
       asked while switching on): the call returns into live code, the host hears nothing more,
       and the instance goes once the host's message loop has run.
    Then the DLL unloads (FreeLibrary returns and, once the host's loop has run, the module is
    gone).

      murvo-close-from-callback PLUGIN
*/
#include "MainReturned.h"
#include "VstAbi.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace
{
    using namespace vst2;

    Effect* closeInsideCallback = nullptr;
    int callsAfterClose = 0;
    bool closedInside = false;

    IntPtr hostCallback (Effect* effect, Int32 opcode, Int32, IntPtr, void*, float)
    {
        if (closedInside && effect == closeInsideCallback)
            ++callsAfterClose;

        if (opcode == audioMasterGetCurrentProcessLevel && effect != nullptr && effect == closeInsideCallback && ! closedInside)
        {
            closedInside = true;
            effect->dispatcher (effect, effClose, 0, 0, nullptr, 0.0f);
        }

        return opcode == audioMasterVersion ? vstVersion : 0;
    }

    bool failed = false;

    void check (bool condition, const char* what)
    {
        if (! condition)
        {
            std::fprintf (stderr, "murvo-close-from-callback: %s\n", what);
            failed = true;
        }
    }

    /** Whether this thread (the host's GUI thread, JUCE's message thread) has JUCE's hidden
        message window. Only this thread's windows count: other programs on the same display
        may run JUCE too. */
    bool juceIsRunning()
    {
        bool found = false;
        EnumThreadWindows (GetCurrentThreadId(), [] (HWND window, LPARAM result) -> BOOL
        {
            wchar_t title[32] {};
            GetWindowTextW (window, title, 32);

            if (std::wcscmp (title, L"JUCEWindow") != 0)
                return TRUE;

            *reinterpret_cast<bool*> (result) = true;
            return FALSE;
        }, reinterpret_cast<LPARAM> (&found));
        return found;
    }

    /** Runs the host's message loop until done() or two seconds have passed. */
    template <typename Condition>
    bool runHostLoopUntil (Condition done)
    {
        for (int i = 0; i < 400 && ! done(); ++i)
        {
            MSG message;
            while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
            {
                TranslateMessage (&message);
                DispatchMessageW (&message);
            }
            Sleep (5);
        }

        return done();
    }

    Effect* open (HMODULE library)
    {
        auto entry = reinterpret_cast<Effect* (*) (HostCallback)> (reinterpret_cast<void*> (GetProcAddress (library, "VSTPluginMain")));
        auto* effect = entry != nullptr ? entry (hostCallback) : nullptr;
        check (effect != nullptr, "no effect");

        if (effect != nullptr)
            effect->dispatcher (effect, effOpen, 0, 0, nullptr, 0.0f);

        return effect;
    }
}

int main (int argc, char** argv)
{
    wintest::announceWhenMainReturns();

    if (argc != 2)
    {
        std::fprintf (stderr, "usage: murvo-close-from-callback PLUGIN\n");
        return 2;
    }

    // Like every Windows host, the program has a window of its own on its GUI thread: JUCE's
    // GUI layer runs on the thread that owns the host's windows.
    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW (nullptr);
    windowClass.lpszClassName = L"MurvoCloseHost";
    RegisterClassW (&windowClass);
    auto* host = CreateWindowExW (0, L"MurvoCloseHost", L"Host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200,
                                  nullptr, nullptr, windowClass.hInstance, nullptr);
    check (host != nullptr, "no host window");

    auto* library = LoadLibraryA (argv[1]);
    if (library == nullptr)
    {
        std::fprintf (stderr, "murvo-close-from-callback: the DLL did not load\n");
        return 1;
    }

    if (auto* effect = open (library))
    {
        check (juceIsRunning(), "no message window while an instance is open");
        effect->dispatcher (effect, effClose, 0, 0, nullptr, 0.0f);
        check (! juceIsRunning(), "a close on the host's GUI thread did not finish at once");
    }

    if (auto* effect = open (library))
    {
        closeInsideCallback = effect;
        effect->dispatcher (effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
        effect->dispatcher (effect, effSetBlockSize, 0, 512, nullptr, 0.0f);
        effect->dispatcher (effect, effMainsChanged, 0, 1, nullptr, 0.0f);

        check (closedInside, "the plug-in did not ask for the process level while switching on");
        check (juceIsRunning(), "the instance went while its own call was still running");
        check (effect->dispatcher (effect, effGetVendorVersion, 0, 0, nullptr, 0.0f) == 0, "a closed instance still answers");
        check (runHostLoopUntil ([] { return ! juceIsRunning(); }), "the instance closed from inside its call never went");
        check (callsAfterClose == 0, "the host heard from a closed instance");
    }

    // A close finished from the host's loop gives back its hold on the library from there: the
    // library goes once the loop has run.
    check (FreeLibrary (library) != 0, "FreeLibrary failed");
    check (runHostLoopUntil ([&] { return GetModuleHandleA (argv[1]) == nullptr; }), "the DLL is still loaded");
    DestroyWindow (host);

    if (! failed)
        std::printf ("closed at once on the host's thread, and later from inside the plug-in's own call; unloaded\n");
    return failed ? 1 : 0;
}
