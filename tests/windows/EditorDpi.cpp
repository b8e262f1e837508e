/*
    murvo-editor-dpi: the VST 2 or LV2 editor's size on a high-DPI screen, as a host of a given
    DPI awareness sees it.

      murvo-editor-dpi PLUGIN|lv2 AWARENESS HOST_SCALE EXPECTED

    AWARENESS: unaware, system or per-monitor-v2, the DPI awareness of the host's GUI thread
    (and so of its window), or follow (below). HOST_SCALE: none, or the content scale the host
    sends (the vendor-specific 'PreS' 'AeCs' request) before it opens the editor (VST 2 only).
    EXPECTED: the editor's size, in the host window's own pixels, on each side.

    Checks that the size the host is told (VST 2: effEditGetRect, and any
    audioMasterSizeWindow; LV2: any ui:resize request) and the size of the editor's window in
    the host's are both EXPECTED. Prints what it saw.

    follow: the editor's window changes DPI while it is open, and the editor follows. Wine
    gives every monitor the one DPI of its LogPixels and never changes a window's, so the
    change is made the other way a window's DPI changes under the editor: the host moves the
    editor's window (SetParent, as docking hosts do) from its per-monitor-aware window, whose
    DPI is the screen's, into a DPI-unaware window of its own (96 DPI), and back. The editor
    must take 300 and EXPECTED in turn, and tell the host each new size; with a host scale,
    it keeps the host's throughout.
*/
#include "MainReturned.h"
#include "EditorHost.h"
#include "VstAbi.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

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

namespace
{
    /** The editor of one format as EditorDpi's host holds it. */
    struct DpiHost
    {
        virtual ~DpiHost() = default;
        virtual bool open (HWND parent) = 0;
        virtual void close() = 0;
        /** The size the host was last told, 0 x 0 if never. */
        virtual std::pair<int, int> told() = 0;
    };

    struct Vst2DpiHost final : public DpiHost
    {
        Vst2DpiHost (const char* path, const std::string& hostScale)
        {
            library = LoadLibraryA (path);
            auto entry = library != nullptr ? reinterpret_cast<Effect* (*) (HostCallback)> (reinterpret_cast<void*> (GetProcAddress (library, "VSTPluginMain")))
                                            : nullptr;
            effect = entry != nullptr ? entry (hostCallback) : nullptr;

            if (effect == nullptr)
                return;

            call (effOpen, 0, nullptr, 0.0f);

            if (hostScale != "none")
                call (effVendorSpecific, 0x41654373, nullptr, (float) std::atof (hostScale.c_str()), 0x50726553);
        }

        ~Vst2DpiHost() override
        {
            if (effect != nullptr)
                call (effClose, 0, nullptr, 0.0f);

            if (library != nullptr)
                FreeLibrary (library);
        }

        IntPtr call (Int32 opcode, IntPtr value, void* ptr, float opt, Int32 index = 0)
        {
            return effect->dispatcher (effect, opcode, index, value, ptr, opt);
        }

        bool open (HWND parent) override
        {
            if (effect == nullptr)
                return false;

            Rect* rect = nullptr;
            call (effEditGetRect, 0, &rect, 0.0f);
            return call (effEditOpen, 0, parent, 0.0f) != 0;
        }

        void close() override  { call (effEditClose, 0, nullptr, 0.0f); }

        std::pair<int, int> told() override
        {
            // The host asks for the rectangle whenever it sizes its window; a size request in
            // between must have said the same.
            Rect* rect = nullptr;
            call (effEditGetRect, 0, &rect, 0.0f);
            const int width = rect != nullptr ? rect->right - rect->left : 0;
            const int height = rect != nullptr ? rect->bottom - rect->top : 0;

            if ((askedWidth != 0 || askedHeight != 0) && (askedWidth != width || askedHeight != height))
                return { -askedWidth, -askedHeight };

            return { width, height };
        }

        HMODULE library = nullptr;
        Effect* effect = nullptr;
    };

    struct Lv2DpiHost final : public DpiHost
    {
        bool open (HWND parent) override  { return host->whatFailed().empty() && host->openEditor (parent); }
        void close() override              { host->closeEditor(); }
        std::pair<int, int> told() override  { return { host->askedWidth, host->askedHeight }; }

        std::unique_ptr<wintest::EditorHost> host = wintest::makeLv2Host();
    };

    HWND makeHostWindow (const wchar_t* title)
    {
        WNDCLASSW windowClass {};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW (nullptr);
        windowClass.lpszClassName = L"MurvoDpiHost";
        RegisterClassW (&windowClass);
        return CreateWindowExW (0, L"MurvoDpiHost", title, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE,
                                0, 0, 1000, 1000, nullptr, nullptr, windowClass.hInstance, nullptr);
    }

    UINT dpiOf (HWND window)
    {
        using GetDpi = UINT (WINAPI*) (HWND);
        auto getDpi = reinterpret_cast<GetDpi> (reinterpret_cast<void*> (GetProcAddress (GetModuleHandleW (L"user32.dll"), "GetDpiForWindow")));
        return getDpi != nullptr ? getDpi (window) : 0u;
    }

    /** The editor's size as the host was told it and as its window is, against the expected
        size; prints what it saw. */
    bool looksRight (DpiHost& plugin, HWND host, const char* when, int expected)
    {
        RECT child {};
        GetWindowRect (GetWindow (host, GW_CHILD), &child);
        const int width = child.right - child.left, height = child.bottom - child.top;
        const auto told = plugin.told();
        std::printf ("%s (host window DPI %u): told %d x %d, window %d x %d, expected %d\n", when, dpiOf (host),
                     told.first, told.second, width, height, expected);
        return width == expected && height == expected && told.first == expected && told.second == expected;
    }
}

int main (int argc, char** argv)
{
    wintest::announceWhenMainReturns();

    if (argc != 5)
    {
        std::fprintf (stderr, "usage: murvo-editor-dpi PLUGIN|lv2 unaware|system|per-monitor-v2|follow none|SCALE EXPECTED\n");
        return 2;
    }

    const std::string which = argv[1], awareness = argv[2], hostScale = argv[3];
    const int expected = std::atoi (argv[4]);
    const bool follow = awareness == "follow";

    // follow: a DPI-unaware window to move the editor into, made first; then the thread
    // becomes per-monitor aware for the host's main window and the editor.
    HWND unawareWindow = nullptr;

    if (follow)
    {
        if (! setThreadAwareness ("unaware"))
        {
            std::fprintf (stderr, "murvo-editor-dpi: cannot make the thread unaware\n");
            return 1;
        }

        unawareWindow = makeHostWindow (L"Unaware host window");
    }

    if (! setThreadAwareness (follow ? "per-monitor-v2" : awareness))
    {
        std::fprintf (stderr, "murvo-editor-dpi: cannot make the thread %s\n", awareness.c_str());
        return 1;
    }

    auto* host = makeHostWindow (L"Host");
    std::unique_ptr<DpiHost> plugin;

    if (which == "lv2")
        plugin = std::make_unique<Lv2DpiHost>();
    else
        plugin = std::make_unique<Vst2DpiHost> (argv[1], hostScale);

    if (host == nullptr || (follow && unawareWindow == nullptr) || ! plugin->open (host))
    {
        std::fprintf (stderr, "murvo-editor-dpi: no host window, or the editor did not open\n");
        return 1;
    }

    runLoop (300);
    bool passed = looksRight (*plugin, host, (which + ", " + awareness + ", host scale " + hostScale).c_str(), expected);

    if (follow)
    {
        // The editor's window moves into the unaware window and back, as a docking host moves
        // it; the editor looks at its window's DPI every 250 ms.
        const int unawareSize = hostScale == "none" ? 300 : expected;
        auto* editor = GetWindow (host, GW_CHILD);
        SetParent (editor, unawareWindow);
        runLoop (700);
        passed = looksRight (*plugin, unawareWindow, "moved into the DPI-unaware window", unawareSize) && passed;

        SetParent (editor, host);
        runLoop (700);
        passed = looksRight (*plugin, host, "moved back", expected) && passed;
    }

    plugin->close();
    plugin.reset();
    DestroyWindow (host);

    if (unawareWindow != nullptr)
        DestroyWindow (unawareWindow);

    return passed ? 0 : 1;
}
