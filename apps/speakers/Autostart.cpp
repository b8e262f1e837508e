#include "Autostart.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    bool isPlainPath (const std::string& path)
    {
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
        if (::unlink (path.c_str()) != 0 && errno != ENOENT)
            return "cannot remove " + path + ": " + std::strerror (errno);
        return {};
    }

    if (! isPlainPath (program))
        return "the program's path (" + program.substr (0, 64) + ") has characters an autostart entry cannot hold";

    const auto folder = path.substr (0, path.rfind ('/'));
    const auto parent = folder.substr (0, folder.rfind ('/'));
    ::mkdir (parent.c_str(), 0700);
    if (::mkdir (folder.c_str(), 0700) != 0 && errno != EEXIST)
        return "cannot create " + folder + ": " + std::strerror (errno);

    const std::string entry = "[Desktop Entry]\nType=Application\nName=Murvo (speakers)\n"
                              "Comment=Bass on the built-in speakers\nExec=" + program + " --background\n"
                              "Icon=audio-speakers\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";

    auto temporary = path + ".XXXXXX";
    const int fd = ::mkstemp (temporary.data());
    if (fd < 0)
        return "cannot write in " + folder + ": " + std::strerror (errno);

    const bool written = ::write (fd, entry.data(), entry.size()) == (ssize_t) entry.size() && ::fchmod (fd, 0644) == 0 && ::fsync (fd) == 0;
    const int error = written ? 0 : errno;
    if (::close (fd) != 0 || ! written || ::rename (temporary.c_str(), path.c_str()) != 0)
    {
        const auto why = std::string (std::strerror (error != 0 ? error : errno));
        ::unlink (temporary.c_str());
        return "cannot write " + path + ": " + why;
    }
    return {};
}
