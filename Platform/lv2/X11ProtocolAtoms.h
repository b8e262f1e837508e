#pragma once

/** Makes sure the X server knows the window-manager atoms (WM_PROTOCOLS, WM_STATE,
    _NET_WM_STATE and their kin) before JUCE's window system starts.

    JUCE looks these up only if they already exist, then sets WM_PROTOCOLS on every window it
    makes and reads WM_STATE and _NET_WM_STATE without checking. On a server where no window manager or other client has named
    them yet (a bare host on a fresh X server), the atom is 0 and the server answers
    BadAtom, which ends a host that keeps Xlib's default error handler. Interning them on a
    short connection of our own first is harmless anywhere else: atoms only ever get names.

    Call on any thread before the first SharedMessageThread::Use of the process; answers
    false when no display could be reached (JUCE will then make no window either). */
bool internWindowProtocolAtoms();
