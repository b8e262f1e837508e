#pragma once

//==============================================================================
/**
    The scale the desktop asks windows to draw at, for an editor whose host gives none.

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
}
