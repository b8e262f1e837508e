#include "X11ProtocolAtoms.h"

#include <X11/Xlib.h>

bool internWindowProtocolAtoms()
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    // Every atom JUCE's window system asks for only if it exists, then uses unchecked in
    // some path (window set-up, minimised-state and window-state queries).
    static const char* const names[] = { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                         "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                                         "_NET_WM_STATE_HIDDEN" };
    constexpr int count = (int) (sizeof (names) / sizeof (names[0]));
    Atom atoms[count] = {};

    const bool interned = XInternAtoms (display, const_cast<char**> (names), count, False, atoms) != 0;
    XCloseDisplay (display);
    return interned;
}
