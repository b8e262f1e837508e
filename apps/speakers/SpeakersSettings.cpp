/*
 * Reads and writes the murvo-speakers settings file as plain "key=value" text. load checks every
 * line and answers with either all the parsed values or, for any damaged line, the defaults plus a
 * warning. The helpers isValidDeviceName, printable and parseBass serve both load and the callers
 * that take names and numbers from elsewhere. save builds the whole text at once and hands it to
 * AtomicFile with owner-only permissions.
 */
#include "SpeakersSettings.h"

#include "AtomicFile.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

std::string SpeakersSettings::defaultPath()
{
    const char* config = std::getenv ("XDG_CONFIG_HOME");
    // Only an absolute XDG_CONFIG_HOME is used; a relative one falls through to HOME.
    if (config != nullptr && config[0] == '/')
        return std::string (config) + "/murvo/speakers.conf";

    const char* home = std::getenv ("HOME");
    return std::string (home != nullptr ? home : "") + "/.config/murvo/speakers.conf";
}

bool SpeakersSettings::isValidDeviceName (const std::string& name)
{
    // The 256-byte limit counts bytes, not characters, so a multi-byte UTF-8 name has fewer than
    // 256 letters.
    if (name.empty() || name.size() > 256)
        return false;

    // Bytes are read as unsigned so UTF-8 bytes above 0x7f pass and only C0 controls and DEL fail.
    for (const unsigned char c : name)
        if (c < 0x20 || c == 0x7f)
            return false;

    return true;
}

std::string SpeakersSettings::printable (const std::string& text)
{
    std::string result;
    for (const unsigned char c : text)
        if (c >= 0x20 && c != 0x7f)
            result += (char) c;
    return result;
}

bool SpeakersSettings::parseBass (const std::string& text, float& bass)
{
    // Capping the length at 32 keeps strtod's input short; an empty value fails at once.
    if (text.empty() || text.size() > 32)
        return false;

    char* end = nullptr;
    errno = 0;
    const double value = std::strtod (text.c_str(), &end);
    // The end pointer must reach the end of text, so "0.5x" fails; "nan" and "inf" fail isfinite;
    // 1.0 passes and 1.01 does not.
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

    // The whole file is read before the size check, so a file over 4096 bytes is refused as a
    // whole.
    std::string contents ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    const auto damaged = [&] (const std::string& why)
    {
        if (warning != nullptr)
            *warning = "ignoring the damaged settings file " + path + " (" + why + "); using the defaults";
        // Returning fresh defaults discards any values parsed from earlier lines.
        return SpeakersSettings();
    };

    if (contents.size() > 4096)
        return damaged ("too long");

    std::istringstream lines (contents);
    std::string line;
    // A key given twice keeps its last value.
    while (std::getline (lines, line))
    {
        // Edited on Windows, or by an editor set to its line ends.
        if (! line.empty() && line.back() == '\r')
            line.pop_back();

        if (line.empty() || line[0] == '#')
            continue;

        // Only the first '=' splits, so a device name may itself contain '='.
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
            // An empty device is accepted and means the built-in speakers.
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
    char bassText[32];
    // Nine significant digits are enough for a float to read back exactly, e.g. 0.22f is written
    // as 0.219999999.
    std::snprintf (bassText, sizeof (bassText), "%.9g", (double) bass);
    const std::string text = "# murvo-speakers settings\nbass=" + std::string (bassText) + "\non="
                           + (on ? "true" : "false") + "\ndevice=" + device + "\n";
    return AtomicFile::write (path, text, 0600);
}
