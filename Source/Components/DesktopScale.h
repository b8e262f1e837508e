#pragma once

namespace juce { class ComponentPeer; }

//==============================================================================
/**
    The scale the desktop asks windows to draw at, for an editor whose host gives none.
    (DesktopScaleWindows.cpp on Windows, where the scale is each window's DPI.)

    Read the way JUCE's X11 layer reads it first: the integer XSETTINGS value
    "Gdk/WindowScalingFactor", which GNOME's settings daemon publishes for its
    scaling-factor (2 at 200 %), and which Xfce's and KDE's settings daemons publish for their
    desktop scale as well. JUCE reads it through its own XSETTINGS reader, which follows the
    value while the plug-in runs.

    JUCE itself applies this scale in stand-alone applications only, and in them falls back
    to a dconf or gsettings child process and then to the monitor's pixel density; neither
    fallback is used here: a plug-in does not start processes on its host's thread, and a
    dense monitor on a desktop that scales nothing would make the editor twice the size of
    everything round it.
*/
namespace DesktopScale
{
    /** The desktop's scale, 1 when there is no X display, no settings daemon, or no positive
        factor. Message thread, or a thread holding the message manager's lock. */
    float read();

    /** The scale a host's window asks of an editor inside it (Windows: the window's DPI over
        96, 1.5 on a 144-DPI screen for a DPI-aware host, 1 for a host Windows scales itself),
        or 0 where the system gives no scale per window (Linux: read() applies). Message
        thread. */
    float forHostWindow (void* nativeWindow);

    /** forHostWindow() of the window the peer's window is in now: the host's window, or the
        one a host has moved the editor into since (a docking host re-parents it). Follows
        that window's DPI as it changes (Windows: when it moves to a monitor of another
        scale). 0 where the system gives no scale per window. Message thread. */
    float forWindowHolding (juce::ComponentPeer& peer);

    /** The scale the window system already applies to the editor's window on top of the
        editor's own: on Windows, JUCE draws a window of a per-monitor-DPI-aware host at its
        monitor's scale by itself; 1 elsewhere. Message thread. */
    float appliedBySystem (juce::ComponentPeer& peer);
}
