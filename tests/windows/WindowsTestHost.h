#pragma once

// What a Windows host does around a plug-in's editor, for the tests run under Wine: a
// top-level window of the host's own, the host's message loop on its GUI thread, the
// editor's pixels read back, and the user's mouse.
//
// Under Wine, PrintWindow hands back black pictures; BitBlt from the editor window's own DC
// reads the window's surface, which holds exactly what the editor last painted.

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

namespace wintest
{
    using Clock = std::chrono::steady_clock;
    using Milliseconds = std::chrono::milliseconds;

    inline double millisecondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    //==============================================================================
    /** The host's top-level window (client area 400 x 400), made on the calling thread, which
        becomes the host's GUI thread. Its children are clipped from its own painting, as in
        every host. The tests that drive the mouse run beside others that open windows of their
        own at the screen's left (at most 1000 pixels wide): this window stands right of them
        (scripts/test.sh gives the virtual screen 2560 x 1600), so that no other test's window
        comes between the pointer and the editor in the middle of a drag. */
    constexpr int leftOfMouseDrivenWindows = 1400;

    class HostWindow
    {
    public:
        HostWindow()
        {
            WNDCLASSW windowClass {};
            windowClass.lpfnWndProc = DefWindowProcW;
            windowClass.hInstance = GetModuleHandleW (nullptr);
            windowClass.hbrBackground = (HBRUSH) GetStockObject (GRAY_BRUSH);
            windowClass.lpszClassName = L"MurvoTestHost";
            RegisterClassW (&windowClass);

            RECT frame { 0, 0, 400, 400 };
            const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE;
            AdjustWindowRect (&frame, style, FALSE);
            window = CreateWindowExW (0, L"MurvoTestHost", L"Host", style, leftOfMouseDrivenWindows, 0,
                                      frame.right - frame.left, frame.bottom - frame.top,
                                      nullptr, nullptr, windowClass.hInstance, nullptr);
        }

        ~HostWindow()
        {
            if (window != nullptr)
                DestroyWindow (window);
        }

        HWND handle() const noexcept  { return window; }

        /** The window the plug-in put into the host's (its first child), or null. */
        HWND pluginWindow() const  { return window != nullptr ? GetWindow (window, GW_CHILD) : nullptr; }

        HostWindow (const HostWindow&) = delete;
        HostWindow& operator= (const HostWindow&) = delete;

    private:
        HWND window = nullptr;
    };

    //==============================================================================
    /** Runs the host's message loop for the given time: every turn dispatches whatever
        messages wait, then calls eachTurn (a host's idle work, a test's look at the screen),
        then waits at most 2 ms for the next message. */
    inline void runMessageLoop (Milliseconds duration, const std::function<void()>& eachTurn)
    {
        const auto end = Clock::now() + duration;

        while (Clock::now() < end)
        {
            MSG message;

            while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
            {
                TranslateMessage (&message);
                DispatchMessageW (&message);
            }

            eachTurn();
            MsgWaitForMultipleObjectsEx (0, nullptr, 2, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        }
    }

    //==============================================================================
    /** A window's client area as its surface holds it, 32-bit pixels, top row first. */
    struct Picture
    {
        int width = 0, height = 0;
        std::vector<std::uint32_t> pixels;

        /** True for the same size and, in every pixel, colour components at most 2 apart. A
            picture painted in other pieces (the repainted areas differ from one change to the
            next) may differ by 1 where images are blended; a knob turned to another value
            differs by far more. */
        bool matches (const Picture& other) const
        {
            if (width != other.width || height != other.height)
                return false;

            for (std::size_t i = 0; i < pixels.size(); ++i)
                for (int shift = 0; shift < 24; shift += 8)
                    if (std::abs ((int) ((pixels[i] >> shift) & 0xff) - (int) ((other.pixels[i] >> shift) & 0xff)) > 2)
                        return false;

            return true;
        }

        int countColours() const
        {
            return (int) std::set<std::uint32_t> (pixels.begin(), pixels.end()).size();
        }
    };

    /** Reads the window's client area through its own DC (BitBlt into a DIB section). */
    inline Picture capture (HWND window)
    {
        Picture picture;
        RECT client {};

        if (window == nullptr || ! GetClientRect (window, &client) || client.right <= 0 || client.bottom <= 0)
            return picture;

        picture.width = client.right;
        picture.height = client.bottom;

        auto* source = GetDC (window);
        auto* memory = CreateCompatibleDC (source);

        BITMAPINFO format {};
        format.bmiHeader.biSize = sizeof (BITMAPINFOHEADER);
        format.bmiHeader.biWidth = picture.width;
        format.bmiHeader.biHeight = -picture.height;  // top row first
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 32;
        format.bmiHeader.biCompression = BI_RGB;

        void* bits = nullptr;
        auto* bitmap = CreateDIBSection (memory, &format, DIB_RGB_COLORS, &bits, nullptr, 0);

        if (bitmap != nullptr)
        {
            auto* previous = SelectObject (memory, bitmap);
            BitBlt (memory, 0, 0, picture.width, picture.height, source, 0, 0, SRCCOPY);
            GdiFlush();

            const auto* first = static_cast<const std::uint32_t*> (bits);
            picture.pixels.assign (first, first + (std::size_t) picture.width * (std::size_t) picture.height);

            SelectObject (memory, previous);
            DeleteObject (bitmap);
        }

        DeleteDC (memory);
        ReleaseDC (window, source);
        return picture;
    }

    //==============================================================================
    /** The user's mouse, through SendInput (the input Windows delivers to whatever window is
        under the pointer), at a point of the screen. */
    inline void sendMouse (POINT onScreen, DWORD buttonFlags)
    {
        INPUT input {};
        input.type = INPUT_MOUSE;
        // Absolute positions are given in 0 to 65535 across the primary screen.
        input.mi.dx = MulDiv (onScreen.x, 65535, GetSystemMetrics (SM_CXSCREEN) - 1);
        input.mi.dy = MulDiv (onScreen.y, 65535, GetSystemMetrics (SM_CYSCREEN) - 1);
        input.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE | buttonFlags;
        SendInput (1, &input, sizeof (input));
    }

    /** Presses the left button at `from` (a point in the window's client area), moves the
        pointer up by `pixelsUp` in steps of 5 pixels, and lets go, running the message loop
        in between as the user's hand would leave time for. */
    inline void dragUp (HWND window, POINT from, int pixelsUp, const std::function<void()>& idle)
    {
        ClientToScreen (window, &from);
        const auto step = [&] (int up, DWORD buttonFlags)
        {
            sendMouse ({ from.x, from.y - up }, buttonFlags);
            runMessageLoop (Milliseconds (30), idle);
        };

        step (0, 0);
        step (0, MOUSEEVENTF_LEFTDOWN);

        for (int up = 5; up <= pixelsUp; up += 5)
            step (up, 0);

        step (pixelsUp, MOUSEEVENTF_LEFTUP);
    }
}
