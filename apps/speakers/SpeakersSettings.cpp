#include "SpeakersSettings.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    std::string folderOf (const std::string& path)
    {
        const auto slash = path.rfind ('/');
        return slash == std::string::npos ? std::string (".") : path.substr (0, std::max<size_t> (slash, 1));
    }

    /** Creates every missing folder of path, like mkdir -p, private to the user. */
    bool makeFolders (const std::string& path)
    {
        for (size_t at = 1; at <= path.size(); ++at)
        {
            if (at == path.size() || path[at] == '/')
            {
                const auto part = path.substr (0, at);
                if (::mkdir (part.c_str(), 0700) != 0 && errno != EEXIST)
                    return false;
            }
        }
        return true;
    }
}

std::string SpeakersSettings::defaultPath()
{
    const char* config = std::getenv ("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return std::string (config) + "/murvo/speakers.conf";

    const char* home = std::getenv ("HOME");
    return std::string (home != nullptr ? home : "") + "/.config/murvo/speakers.conf";
}

bool SpeakersSettings::isValidDeviceName (const std::string& name)
{
    if (name.empty() || name.size() > 256)
        return false;

    for (const unsigned char c : name)
        if (c < 0x20 || c == 0x7f)
            return false;

    return true;
}

bool SpeakersSettings::parseBass (const std::string& text, float& bass)
{
    if (text.empty() || text.size() > 32)
        return false;

    char* end = nullptr;
    errno = 0;
    const double value = std::strtod (text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || ! std::isfinite (value) || value < 0.0 || value > 1.0)
        return false;

    bass = (float) value;
    return true;
}

SpeakersSettings SpeakersSettings::load (const std::string& path, std::string* warning)
{
    SpeakersSettings settings;
    std::ifstream file (path, std::ios::binary);
    if (! file)
        return settings;

    std::string contents ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    const auto damaged = [&] (const std::string& why)
    {
        if (warning != nullptr)
            *warning = "ignoring the damaged settings file " + path + " (" + why + "); using the defaults";
        return SpeakersSettings();
    };

    if (contents.size() > 4096)
        return damaged ("too long");

    std::istringstream lines (contents);
    std::string line;
    while (std::getline (lines, line))
    {
        if (line.empty() || line[0] == '#')
            continue;

        const auto equals = line.find ('=');
        if (equals == std::string::npos)
            return damaged ("a line without '='");

        const auto key = line.substr (0, equals), value = line.substr (equals + 1);
        if (key == "bass")
        {
            if (! parseBass (value, settings.bass))
                return damaged ("bass is not a number from 0 to 1");
        }
        else if (key == "on")
        {
            if (value != "true" && value != "false")
                return damaged ("on is neither true nor false");
            settings.on = value == "true";
        }
        else if (key == "device")
        {
            if (! value.empty() && ! isValidDeviceName (value))
                return damaged ("device is not a device name");
            settings.device = value;
        }
        else
        {
            return damaged ("unknown key '" + key.substr (0, 32) + "'");
        }
    }

    return settings;
}

std::string SpeakersSettings::save (const std::string& path) const
{
    const auto folder = folderOf (path);
    if (! makeFolders (folder))
        return "cannot create " + folder + ": " + std::strerror (errno);

    char bassText[32];
    std::snprintf (bassText, sizeof (bassText), "%.9g", (double) bass);
    const std::string text = "# murvo-speakers settings\nbass=" + std::string (bassText) + "\non="
                           + (on ? "true" : "false") + "\ndevice=" + device + "\n";

    auto temporary = path + ".XXXXXX";
    const int fd = ::mkstemp (temporary.data());
    if (fd < 0)
        return "cannot write in " + folder + ": " + std::strerror (errno);

    size_t written = 0;
    while (written < text.size())
    {
        const auto n = ::write (fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += (size_t) n;
    }

    const int error = written == text.size() && ::fsync (fd) == 0 ? 0 : errno;
    if (::close (fd) != 0 || error != 0 || ::rename (temporary.c_str(), path.c_str()) != 0)
    {
        const auto why = std::string (std::strerror (error != 0 ? error : errno));
        ::unlink (temporary.c_str());
        return "cannot write " + path + ": " + why;
    }

    // The rename itself reaches the disk only with the folder.
    const int folderFd = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (folderFd >= 0)
    {
        ::fsync (folderFd);
        ::close (folderFd);
    }

    return {};
}
