#include "DesktopScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <windows.h>

// Windows: there is no one desktop scale; each window has the DPI of its monitor as its
// thread's DPI awareness lets it see it (96 for a host that Windows scales as a bitmap, the
// system's DPI for a system-aware host, its monitor's for a per-monitor-aware one).

float DesktopScale::read()
{
    return 1.0f;
}

float DesktopScale::forHostWindow (void* nativeWindow)
{
    if (nativeWindow == nullptr)
        return 0.0f;

    const auto window = static_cast<HWND> (nativeWindow);

    // Windows 10 1607 and later; before, the DPI of the window's device context.
    using GetDpiForWindowFunction = UINT (WINAPI*) (HWND);
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction> (
        reinterpret_cast<void*> (GetProcAddress (GetModuleHandleW (L"user32.dll"), "GetDpiForWindow")));

    UINT dpi = 0;

    if (getDpiForWindow != nullptr)
    {
        dpi = getDpiForWindow (window);
    }
    else if (auto* dc = GetDC (window))
    {
        dpi = (UINT) GetDeviceCaps (dc, LOGPIXELSX);
        ReleaseDC (window, dc);
    }

    return dpi > 0 ? (float) dpi / (float) USER_DEFAULT_SCREEN_DPI : 0.0f;
}

float DesktopScale::forWindowHolding (juce::ComponentPeer& peer)
{
    const auto window = static_cast<HWND> (peer.getNativeHandle());
    return window != nullptr ? forHostWindow (GetParent (window)) : 0.0f;
}

float DesktopScale::appliedBySystem (juce::ComponentPeer& peer)
{
    return (float) peer.getPlatformScaleFactor();
}
