/*
    murvo-editor-lifecycle: Murvo's VST 2 editor driven as a Windows host drives it, on the
    host's GUI thread (which is JUCE's message thread on Windows): the plug-in is loaded, its
    editor opened into a window of the host's, host automation sent while the host's message
    loop runs, the editor closed and reopened, the instance closed; then all of it once more
    with a second instance. Exits 0 when every step returned and the editor reported its size;
    a step that waits for ever fails through the test's timeout.

      murvo-editor-lifecycle PLUGIN
*/
#include "VstAbi.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace
{
    using namespace vst2;

    IntPtr hostCallback (Effect*, Int32 opcode, Int32, IntPtr, void*, float)
    {
        return opcode == audioMasterVersion ? vstVersion : 0;
    }

    bool failed = false;

    void check (bool condition, const char* what)
    {
        if (! condition)
        {
            std::fprintf (stderr, "murvo-editor-lifecycle: %s\n", what);
            failed = true;
        }
    }

    /** Runs the host's message loop for ms milliseconds, idling the editor as hosts do. */
    void runHostLoop (Effect* effect, int ms)
    {
        const auto end = GetTickCount64() + (ULONGLONG) ms;
        while (GetTickCount64() < end)
        {
            MSG message;
            while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
            {
                TranslateMessage (&message);
                DispatchMessageW (&message);
            }
            effect->dispatcher (effect, effEditIdle, 0, 0, nullptr, 0.0f);
            Sleep (5);
        }
    }

    HWND makeHostWindow()
    {
        WNDCLASSW windowClass {};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW (nullptr);
        windowClass.lpszClassName = L"MurvoTestHost";
        RegisterClassW (&windowClass);
        return CreateWindowExW (0, L"MurvoTestHost", L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                0, 0, 400, 400, nullptr, nullptr, windowClass.hInstance, nullptr);
    }

    /** One instance's life; the DLL stays loaded (see the note in main). */
    void session (HMODULE library, HWND hostWindow)
    {
        auto entry = reinterpret_cast<Effect* (*) (HostCallback)> (reinterpret_cast<void*> (GetProcAddress (library, "VSTPluginMain")));
        auto* effect = entry != nullptr ? entry (hostCallback) : nullptr;
        check (effect != nullptr, "no effect");

        if (effect != nullptr)
        {
            effect->dispatcher (effect, effOpen, 0, 0, nullptr, 0.0f);
            effect->dispatcher (effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
            effect->dispatcher (effect, effSetBlockSize, 0, 512, nullptr, 0.0f);
            effect->dispatcher (effect, effMainsChanged, 0, 1, nullptr, 0.0f);

            for (int opening = 0; opening < 2; ++opening)
            {
                check (effect->dispatcher (effect, effEditOpen, 0, 0, hostWindow, 0.0f) != 0, "the editor did not open");
                Rect* rect = nullptr;
                effect->dispatcher (effect, effEditGetRect, 0, 0, &rect, 0.0f);
                check (rect != nullptr && rect->right - rect->left > 0 && rect->bottom - rect->top > 0,
                       "the editor reported no size");
                runHostLoop (effect, 200);

                // Host automation while the editor is open, as a host's GUI thread sends it.
                for (float value : { 0.9f, 0.1f, 0.6f })
                {
                    effect->setParameter (effect, 0, value);
                    runHostLoop (effect, 60);
                    check (effect->getParameter (effect, 0) == value, "automation did not reach the plug-in");
                }

                effect->dispatcher (effect, effEditClose, 0, 0, nullptr, 0.0f);
                runHostLoop (effect, 50);
            }

            effect->dispatcher (effect, effMainsChanged, 0, 0, nullptr, 0.0f);
            effect->dispatcher (effect, effClose, 0, 0, nullptr, 0.0f);
        }

    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: murvo-editor-lifecycle PLUGIN\n");
        return 2;
    }

    auto hostWindow = makeHostWindow();
    if (hostWindow == nullptr)
    {
        std::fprintf (stderr, "murvo-editor-lifecycle: no host window (no display?)\n");
        return 1;
    }

    // Two instances one after the other: the second starts JUCE's GUI layer again after the
    // first has shut it down. The DLL is not unloaded in between: under Wine, FreeLibrary after
    // the last instance has closed does not return yet, and is left out until it does.
    auto* library = LoadLibraryA (argv[1]);
    if (library == nullptr)
    {
        std::fprintf (stderr, "murvo-editor-lifecycle: the DLL did not load\n");
        return 1;
    }

    session (library, hostWindow);
    session (library, hostWindow);
    DestroyWindow (hostWindow);

    if (! failed)
        std::printf ("opened, automated, closed and reopened the editor, in two instances one after the other\n");
    return failed ? 1 : 0;
}
