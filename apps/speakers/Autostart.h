#pragma once

#include <string>

//==============================================================================
/**
    The optional autostart entry: $XDG_CONFIG_HOME/autostart/murvo-speakers.desktop
    (~/.config/autostart when the variable is unset or not absolute), which desktops that
    follow the XDG autostart rules run at login. It starts this very program (the path of the
    running executable) with --background.

    Plain functions; call them from one thread.
*/
namespace Autostart
{
    std::string entryPath();

    /** Writes the entry (safely, as the settings file is written) for the executable at
        program, or removes it. An empty string on success, otherwise what went wrong; a
        program path with characters a desktop entry would have to quote is refused. */
    std::string set (bool enabled, const std::string& program);

    bool isEnabled();

    /** The program an entry should start, from the running executable's path as
        /proc/self/exe gives it: a program that a package upgrade replaced while it ran reads
        "PATH (deleted)", and the new file at PATH is the one to start. */
    std::string programPath (const std::string& runningExecutable);
}
