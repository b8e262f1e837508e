/*
 * Manages the login autostart entry. entryPath picks the file, and set writes it through
 * AtomicFile or removes it. isEnabled tests only whether that file exists, not what it holds, and
 * programPath chooses which executable the entry names.
 */
#include "Autostart.h"

#include "AtomicFile.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{
    bool isPlainPath (const std::string& path)
    {
        // Only absolute paths of letters, digits and "/._+-" pass, so the Exec line needs no
        // quoting: "/opt/my app/m" is refused for its space.
        if (path.empty() || path[0] != '/' || path.size() > 1024)
            return false;
        for (const char c : path)
            if (! (std::isalnum ((unsigned char) c) || std::strchr ("/._+-", c) != nullptr))
                return false;
        return true;
    }
}

std::string Autostart::entryPath()
{
    const char* config = std::getenv ("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return std::string (config) + "/autostart/murvo-speakers.desktop";

    const char* home = std::getenv ("HOME");
    // With HOME unset, the empty prefix puts the entry at
    // "/.config/autostart/murvo-speakers.desktop", under the file system's root.
    return std::string (home != nullptr ? home : "") + "/.config/autostart/murvo-speakers.desktop";
}

bool Autostart::isEnabled()
{
    return ::access (entryPath().c_str(), F_OK) == 0;
}

std::string Autostart::set (bool enabled, const std::string& program)
{
    const auto path = entryPath();
    if (! enabled)
    {
        // An entry that is already missing counts as removed.
        if (::unlink (path.c_str()) != 0 && errno != ENOENT)
            return "cannot remove " + path + ": " + std::strerror (errno);
        return {};
    }

    if (! isPlainPath (program))
        return "the program's path (" + program.substr (0, 64) + ") has characters an autostart entry cannot hold";

    const std::string entry = "[Desktop Entry]\nType=Application\nName=Murvo (speakers)\n"
                              "Comment=Bass on the built-in speakers\nExec=" + program + " --background\n"
                              "Icon=audio-speakers\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
    return AtomicFile::write (path, entry, 0644);
}

std::string Autostart::programPath (const std::string& runningExecutable)
{
    // After a package upgrade replaced the file, the kernel names the running one "... (deleted)";
    // the new file at the same path is the program to start at login.
    const std::string deleted = " (deleted)";
    if (runningExecutable.size() > deleted.size()
        && runningExecutable.compare (runningExecutable.size() - deleted.size(), deleted.size(), deleted) == 0)
    {
        const auto path = runningExecutable.substr (0, runningExecutable.size() - deleted.size());
        // The stripped path is used only when an executable file is there; otherwise the kernel's
        // name is returned as it came.
        if (::access (path.c_str(), X_OK) == 0)
            return path;
    }
    return runningExecutable;
}
