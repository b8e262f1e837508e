/*
    murvo-editor-dpi: the VST 2 or LV2 editor's size on a high-DPI screen, as a host of a given
    DPI awareness sees it.

      murvo-editor-dpi PLUGIN|lv2 AWARENESS HOST_SCALE EXPECTED

    AWARENESS: unaware, system or per-monitor-v2, the DPI awareness of the host's GUI thread
    (and so of its window). HOST_SCALE: none, or the content scale the host sends (the
    vendor-specific 'PreS' 'AeCs' request) before it opens the editor. EXPECTED: the editor's
    size, in the host window's own pixels, on each side.

    Checks that the size the host is told (effEditGetRect after opening, and any
    audioMasterSizeWindow) and the size of the editor's window in the host's are both EXPECTED.
    Prints what it saw. lv2: the LV2 UI (HOST_SCALE none), its window's size only.
*/
#include "EditorHost.h"
#include "VstAbi.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
    using namespace vst2;

    int askedWidth = 0, askedHeight = 0;

    IntPtr hostCallback (Effect*, Int32 opcode, Int32 index, IntPtr value, void*, float)
    {
        if (opcode == audioMasterSizeWindow)
        {
            askedWidth = index;
            askedHeight = (int) value;
            return 1;
        }

        return opcode == audioMasterVersion ? vstVersion : 0;
    }

    void runLoop (DWORD ms)
    {
        const auto end = GetTickCount64() + ms;

        while (GetTickCount64() < end)
        {
            MSG message;

            while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
            {
                TranslateMessage (&message);
                DispatchMessageW (&message);
            }

            MsgWaitForMultipleObjects (0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
    }

    /** Makes this thread's new windows take the awareness; false if Windows (or Wine) cannot. */
    bool setThreadAwareness (const std::string& awareness)
    {
        using SetContext = void* (WINAPI*) (void*);
        auto set = reinterpret_cast<SetContext> (reinterpret_cast<void*> (GetProcAddress (GetModuleHandleW (L"user32.dll"), "SetThreadDpiAwarenessContext")));

        if (set == nullptr)
            return false;

        // DPI_AWARENESS_CONTEXT_UNAWARE, _SYSTEM_AWARE, _PER_MONITOR_AWARE_V2; Wine 8 knows
        // per-monitor awareness only in its first version (_PER_MONITOR_AWARE), which sizes
        // windows the same way.
        if (awareness == "unaware")
            return set ((void*) (INT_PTR) -1) != nullptr;

        if (awareness == "system")
            return set ((void*) (INT_PTR) -2) != nullptr;

        return set ((void*) (INT_PTR) -4) != nullptr || set ((void*) (INT_PTR) -3) != nullptr;
    }
}

int main (int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf (stderr, "usage: murvo-editor-dpi PLUGIN unaware|system|per-monitor-v2 none|SCALE EXPECTED\n");
        return 2;
    }

    const std::string awareness = argv[2], hostScale = argv[3];
    const int expected = std::atoi (argv[4]);

    if (! setThreadAwareness (awareness))
    {
        std::fprintf (stderr, "murvo-editor-dpi: cannot make the thread %s\n", awareness.c_str());
        return 1;
    }

    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW (nullptr);
    windowClass.lpszClassName = L"MurvoDpiHost";
    RegisterClassW (&windowClass);
    auto* host = CreateWindowExW (0, L"MurvoDpiHost", L"Host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE,
                                  0, 0, 1000, 1000, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (std::string (argv[1]) == "lv2")
    {
        auto lv2 = wintest::makeLv2Host();
        const bool opened = lv2->whatFailed().empty() && lv2->openEditor (host);
        runLoop (300);

        RECT child {};
        GetWindowRect (GetWindow (host, GW_CHILD), &child);
        const int width = child.right - child.left, height = child.bottom - child.top;
        std::printf ("lv2, %s: window %d x %d, expected %d%s\n", awareness.c_str(), width, height, expected,
                     opened ? "" : " (the UI did not open)");

        lv2->closeEditor();
        lv2.reset();
        DestroyWindow (host);
        return opened && width == expected && height == expected ? 0 : 1;
    }

    auto* library = LoadLibraryA (argv[1]);

    if (host == nullptr || library == nullptr)
    {
        std::fprintf (stderr, "murvo-editor-dpi: no host window or no DLL\n");
        return 1;
    }

    auto entry = reinterpret_cast<Effect* (*) (HostCallback)> (reinterpret_cast<void*> (GetProcAddress (library, "VSTPluginMain")));
    auto* effect = entry != nullptr ? entry (hostCallback) : nullptr;

    if (effect == nullptr)
    {
        std::fprintf (stderr, "murvo-editor-dpi: no effect\n");
        return 1;
    }

    const auto call = [effect] (Int32 opcode, Int32 index, IntPtr value, void* ptr, float opt)
    {
        return effect->dispatcher (effect, opcode, index, value, ptr, opt);
    };

    call (effOpen, 0, 0, nullptr, 0.0f);

    if (hostScale != "none")
        call (effVendorSpecific, 0x50726553, 0x41654373, nullptr, (float) std::atof (hostScale.c_str()));

    Rect* rect = nullptr;
    call (effEditGetRect, 0, 0, &rect, 0.0f);
    call (effEditOpen, 0, 0, host, 0.0f);
    runLoop (300);
    call (effEditGetRect, 0, 0, &rect, 0.0f);

    const int toldWidth = rect != nullptr ? rect->right - rect->left : 0;
    const int toldHeight = rect != nullptr ? rect->bottom - rect->top : 0;

    RECT child {};
    auto* editor = GetWindow (host, GW_CHILD);
    GetWindowRect (editor, &child);
    const int realWidth = child.right - child.left, realHeight = child.bottom - child.top;

    using GetDpi = UINT (WINAPI*) (HWND);
    auto getDpi = reinterpret_cast<GetDpi> (reinterpret_cast<void*> (GetProcAddress (GetModuleHandleW (L"user32.dll"), "GetDpiForWindow")));
    std::printf ("%s, host scale %s, window DPI %u: told %d x %d (size request %d x %d), window %d x %d, expected %d\n",
                 awareness.c_str(), hostScale.c_str(), getDpi != nullptr ? getDpi (host) : 0u,
                 toldWidth, toldHeight, askedWidth, askedHeight, realWidth, realHeight, expected);

    bool failed = false;

    if (toldWidth != expected || toldHeight != expected)
        failed = true;

    if ((askedWidth != 0 || askedHeight != 0) && (askedWidth != expected || askedHeight != expected))
        failed = true;

    if (realWidth != expected || realHeight != expected)
        failed = true;

    call (effEditClose, 0, 0, nullptr, 0.0f);
    call (effClose, 0, 0, nullptr, 0.0f);
    DestroyWindow (host);
    FreeLibrary (library);
    return failed ? 1 : 0;
}
