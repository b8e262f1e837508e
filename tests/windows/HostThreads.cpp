/*
    murvo-host-threads: Murvo's VST 2 plug-in driven from the threads real Windows hosts use.
    Each case names the thread that creates the instance, the one that opens the editor, the
    one that closes the instance, and how the host's GUI thread (the program's main thread,
    owner of the host's window) behaves meanwhile:

      gui-gui-gui            all on the GUI thread: the editor's window is the GUI thread's,
                             and after FreeLibrary no JUCE window is left on it
      worker-gui-gui         created on a worker that then ends: the editor opens in time, on
                             the GUI thread
      gui-gui-worker         closed on a worker while the GUI thread runs its loop: JUCE is
                             shut down by the GUI thread itself, and after FreeLibrary no JUCE
                             window is left on it
      gui-gui-worker-waited  closed on a worker while the GUI thread waits for that worker
                             without running its loop: no deadlock; once the loop runs again,
                             no JUCE window is left on the GUI thread
      unload-inside-call     closed from inside the plug-in's own call to the host with the
                             editor open, and the library freed at once on the GUI thread:
                             FreeLibrary returns at once, nothing of the close runs inside it,
                             and once the loop runs the instance goes and the library unloads
      unload-inside-call-worker  the same, with FreeLibrary on a worker: the close still
                             finishes on the GUI thread, and the library unloads

    A watchdog ends the program with a failure when a step hangs.

      murvo-host-threads CASE PLUGIN
*/
#include "MainReturned.h"
#include "VstAbi.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <string>

namespace
{
    using namespace vst2;
    using Clock = std::chrono::steady_clock;

    bool failed = false;

    void check (bool condition, const std::string& what)
    {
        if (! condition)
        {
            std::fprintf (stderr, "murvo-host-threads: %s\n", what.c_str());
            failed = true;
        }
    }

    //==============================================================================
    /** Ends the program as failed if a step takes longer than its limit: a hang is the fault
        some cases look for, and the test must report it rather than wait for ever. */
    class Watchdog
    {
    public:
        Watchdog()
        {
            thread = CreateThread (nullptr, 0, [] (void* p) -> DWORD
            {
                auto& self = *static_cast<Watchdog*> (p);

                for (;;)
                {
                    Sleep (50);

                    if (self.deadline != 0 && GetTickCount64() > self.deadline)
                    {
                        std::fprintf (stderr, "murvo-host-threads: hung: %s\n", self.step);
                        std::fflush (stderr);
                        ExitProcess (1);
                    }
                }
            }, this, 0, nullptr);
        }

        /** The step now under way, allowed the given time. */
        void watch (const char* what, DWORD limitMs)
        {
            step = what;
            deadline = GetTickCount64() + limitMs;
        }

    private:
        HANDLE thread = nullptr;
        const char* volatile step = "";
        volatile ULONGLONG deadline = 0;
    };

    Watchdog watchdog;

    //==============================================================================
    HWND makeHostWindow()
    {
        WNDCLASSW windowClass {};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW (nullptr);
        windowClass.lpszClassName = L"MurvoThreadsHost";
        RegisterClassW (&windowClass);
        return CreateWindowExW (0, L"MurvoThreadsHost", L"Host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE,
                                0, 0, 400, 400, nullptr, nullptr, windowClass.hInstance, nullptr);
    }

    /** How many of JUCE's hidden message windows ("JUCEWindow") the thread owns. */
    int juceWindowsOf (DWORD threadId)
    {
        int count = 0;
        EnumThreadWindows (threadId, [] (HWND window, LPARAM result) -> BOOL
        {
            wchar_t title[32] {};
            GetWindowTextW (window, title, 32);

            if (std::wcscmp (title, L"JUCEWindow") == 0)
                ++*reinterpret_cast<int*> (result);

            return TRUE;
        }, reinterpret_cast<LPARAM> (&count));
        return count;
    }

    /** Watches, on the GUI thread, how JUCE's message window is destroyed. Windows refuses to
        destroy a window for another thread, and Wine does it behind the owner's back; only a
        destruction the GUI thread makes itself, in its own loop (not in a message sent from
        another thread), is sound. */
    bool juceWindowDestroyedByTheGuiThread = false;

    LRESULT CALLBACK watchDestruction (int code, WPARAM wParam, LPARAM lParam)
    {
        const auto& message = *reinterpret_cast<const CWPSTRUCT*> (lParam);

        if (code == HC_ACTION && message.message == WM_DESTROY)
        {
            wchar_t title[32] {};
            GetWindowTextW (message.hwnd, title, 32);

            if (std::wcscmp (title, L"JUCEWindow") == 0 && ! InSendMessage())
                juceWindowDestroyedByTheGuiThread = true;
        }

        return CallNextHookEx (nullptr, code, wParam, lParam);
    }

    /** Runs the host's message loop until done() or the time is up; answers done(). */
    bool runLoopUntil (DWORD limitMs, const std::function<bool()>& done)
    {
        const auto end = GetTickCount64() + limitMs;

        while (! done() && GetTickCount64() < end)
        {
            MSG message;

            while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
            {
                TranslateMessage (&message);
                DispatchMessageW (&message);
            }

            MsgWaitForMultipleObjects (0, nullptr, FALSE, 5, QS_ALLINPUT);
        }

        return done();
    }

    /** Runs fn on a new thread; the GUI thread runs its loop until the thread has ended. */
    void onWorkerWhileLooping (std::function<void()> fn)
    {
        auto* thread = CreateThread (nullptr, 0, [] (void* p) -> DWORD
        {
            (*static_cast<std::function<void()>*> (p))();
            return 0;
        }, &fn, 0, nullptr);

        runLoopUntil (INFINITE, [thread] { return WaitForSingleObject (thread, 0) == WAIT_OBJECT_0; });
        CloseHandle (thread);
    }

    /** Runs fn on a new thread while the GUI thread waits for it, its loop not running;
        answers false if the thread has not ended within the limit. */
    bool onWorkerWhileWaiting (std::function<void()> fn, DWORD limitMs)
    {
        auto* thread = CreateThread (nullptr, 0, [] (void* p) -> DWORD
        {
            (*static_cast<std::function<void()>*> (p))();
            return 0;
        }, &fn, 0, nullptr);

        const bool ended = WaitForSingleObject (thread, limitMs) == WAIT_OBJECT_0;
        CloseHandle (thread);
        return ended;
    }

    //==============================================================================
    Effect* closeInsideCall = nullptr;

    IntPtr hostCallback (Effect* effect, Int32 opcode, Int32, IntPtr, void*, float)
    {
        // The host closes the plug-in while the plug-in asks it something (switching on).
        if (opcode == audioMasterGetCurrentProcessLevel && effect != nullptr && effect == closeInsideCall)
        {
            closeInsideCall = nullptr;
            effect->dispatcher (effect, effClose, 0, 0, nullptr, 0.0f);
        }

        return opcode == audioMasterVersion ? vstVersion : 0;
    }

    IntPtr call (Effect* effect, Int32 opcode, IntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher (effect, opcode, 0, value, ptr, opt);
    }

    Effect* create (HMODULE library)
    {
        auto entry = reinterpret_cast<Effect* (*) (HostCallback)> (reinterpret_cast<void*> (GetProcAddress (library, "VSTPluginMain")));
        auto* effect = entry != nullptr ? entry (hostCallback) : nullptr;

        if (effect != nullptr)
            call (effect, effOpen);

        return effect;
    }

    /** Opens the editor in the host's window as hosts do (size first, then open) on the
        calling thread; checks that it opened there, in time, as a window of the GUI thread. */
    void openEditor (Effect* effect, HWND host)
    {
        watchdog.watch ("opening the editor", 10000);
        Rect* rect = nullptr;
        call (effect, effEditGetRect, 0, &rect);
        check (call (effect, effEditOpen, 0, host) != 0, "the editor did not open");
        watchdog.watch ("running the loop with the editor open", 10000);
        runLoopUntil (200, [] { return false; });

        auto* editor = GetWindow (host, GW_CHILD);
        check (editor != nullptr, "no editor window in the host's");
        check (editor == nullptr || GetWindowThreadProcessId (editor, nullptr) == GetCurrentThreadId(),
               "the editor's window is not the GUI thread's");
        check (juceWindowsOf (GetCurrentThreadId()) == 1, "JUCE's message window is not on the GUI thread");
    }

    void closeEditor (Effect* effect, HWND host)
    {
        watchdog.watch ("closing the editor", 10000);
        call (effect, effEditClose);
        check (GetWindow (host, GW_CHILD) == nullptr, "the editor's window is still in the host's");
    }

    /** A setting change as Windows broadcasts it to every top-level window, JUCE's hidden
        ones included: none may lead into unloaded code. */
    void broadcastSettingChange()
    {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW (HWND_BROADCAST, WM_SETTINGCHANGE, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
        runLoopUntil (300, [] { return false; });
    }

    /** Frees the library and checks that it has gone, after the loop has run a moment. */
    void unloadAndCheckNothingIsLeft (HMODULE library, const char* path)
    {
        watchdog.watch ("unloading", 10000);
        check (FreeLibrary (library) != 0, "FreeLibrary failed");
        watchdog.watch ("running the loop after unloading", 10000);
        check (runLoopUntil (2000, [path] { return GetModuleHandleA (path) == nullptr; }), "the DLL is still loaded");
        check (juceWindowsOf (GetCurrentThreadId()) == 0, "a JUCE message window is left on the GUI thread");
        broadcastSettingChange();
    }

    /** The instance switched on with the host closing it from inside the plug-in's call. */
    void closeFromInsideItsCall (Effect* effect)
    {
        closeInsideCall = effect;
        call (effect, effSetSampleRate, 0, nullptr, 48000.0f);
        call (effect, effSetBlockSize, 512);
        call (effect, effMainsChanged, 1);
        check (closeInsideCall == nullptr, "the plug-in did not ask for the process level while switching on");
    }
}

int main (int argc, char** argv)
{
    wintest::announceWhenMainReturns();

    if (argc != 3)
    {
        std::fprintf (stderr, "usage: murvo-host-threads CASE PLUGIN\n");
        return 2;
    }

    const std::string which = argv[1];
    const char* path = argv[2];
    auto* host = makeHostWindow();

    if (host == nullptr)
    {
        std::fprintf (stderr, "murvo-host-threads: no host window (no display?)\n");
        return 1;
    }

    auto* library = LoadLibraryA (path);

    if (library == nullptr)
    {
        std::fprintf (stderr, "murvo-host-threads: the DLL did not load\n");
        return 1;
    }

    Effect* effect = nullptr;

    if (which == "worker-gui-gui")
    {
        // A loader thread makes the instance and ends.
        watchdog.watch ("creating on a worker", 10000);
        onWorkerWhileLooping ([&] { effect = create (library); });
    }
    else
    {
        watchdog.watch ("creating", 10000);
        effect = create (library);
    }

    if (effect == nullptr)
    {
        std::fprintf (stderr, "murvo-host-threads: no effect\n");
        return 1;
    }

    openEditor (effect, host);

    if (which == "gui-gui-gui" || which == "worker-gui-gui")
    {
        closeEditor (effect, host);
        watchdog.watch ("closing", 10000);
        call (effect, effClose);
        unloadAndCheckNothingIsLeft (library, path);
    }
    else if (which == "gui-gui-worker")
    {
        closeEditor (effect, host);
        auto* hook = SetWindowsHookExW (WH_CALLWNDPROC, watchDestruction, nullptr, GetCurrentThreadId());
        watchdog.watch ("closing on a worker", 10000);
        onWorkerWhileLooping ([effect] { call (effect, effClose); });
        unloadAndCheckNothingIsLeft (library, path);
        UnhookWindowsHookEx (hook);
        check (juceWindowDestroyedByTheGuiThread, "JUCE's message window was not destroyed by the GUI thread "
                                                  "(JUCE was shut down on the worker)");
    }
    else if (which == "gui-gui-worker-waited")
    {
        closeEditor (effect, host);
        watchdog.watch ("closing on a worker", 30000);
        check (onWorkerWhileWaiting ([effect] { call (effect, effClose); }, 10000),
               "closing on a worker while the GUI thread waits for it deadlocks");

        // The library may stay loaded here; what was JUCE's on the GUI thread must go.
        watchdog.watch ("running the loop after closing", 10000);
        check (runLoopUntil (2000, [] { return juceWindowsOf (GetCurrentThreadId()) == 0; }),
               "a JUCE message window is left on the GUI thread");
        FreeLibrary (library);
    }
    else if (which == "unload-inside-call" || which == "unload-inside-call-worker")
    {
        closeFromInsideItsCall (effect);
        watchdog.watch ("unloading with a close pending", 10000);
        const auto start = Clock::now();

        if (which == "unload-inside-call")
            check (FreeLibrary (library) != 0, "FreeLibrary failed");
        else
            check (onWorkerWhileWaiting ([library] { FreeLibrary (library); }, 5000),
                   "FreeLibrary on a worker with a close pending did not return");

        // Nothing of the close may run inside FreeLibrary, under the loader's lock: it returns
        // at once (a JUCE thread stopped there would hold it for seconds, or for ever).
        const auto ms = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
        check (ms < 2000.0, "FreeLibrary with a close pending took " + std::to_string ((int) ms) + " ms");
        check (juceWindowsOf (GetCurrentThreadId()) == 1, "the pending close ran inside FreeLibrary, under the loader's lock");

        watchdog.watch ("running the loop after unloading", 10000);
        check (runLoopUntil (3000, [path] { return GetModuleHandleA (path) == nullptr; }),
               "the DLL is still loaded once the pending close has run");
        check (juceWindowsOf (GetCurrentThreadId()) == 0, "a JUCE message window is left on the GUI thread");
        broadcastSettingChange();
    }
    else
    {
        std::fprintf (stderr, "murvo-host-threads: unknown case %s\n", which.c_str());
        return 2;
    }

    DestroyWindow (host);

    if (! failed)
        std::printf ("%s: passed\n", which.c_str());

    return failed ? 1 : 0;
}
