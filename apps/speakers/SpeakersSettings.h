#pragma once

#include <string>

//==============================================================================
/**
    What murvo-speakers remembers between runs: Bass, whether Murvo is on, and the output
    device it applies to (a PipeWire node name; empty means "the built-in speakers, whichever
    node that is on this machine").

    The file is $XDG_CONFIG_HOME/murvo/speakers.conf (~/.config/murvo/speakers.conf when the
    variable is unset or not an absolute path), one "key=value" per line (a CR before the line
    end is ignored). It is written with AtomicFile: a crash leaves either the old file or the
    new one, and a symbolic link there is written through.

    Plain values, no shared state: each thread that wants settings keeps its own copy.
*/
struct SpeakersSettings
{
    float bass = 0.22f;
    bool on = true;
    std::string device;

    /** The settings file's path, from the environment. */
    static std::string defaultPath();

    /** Reads path. A missing file gives the defaults silently; a damaged one (an unknown key,
        a value out of range, a line that is not key=value, a device name with control
        characters) gives the defaults and a one-line warning in *warning. */
    static SpeakersSettings load (const std::string& path, std::string* warning);

    /** Writes the settings to path safely, creating the folder if needed. Returns an empty
        string on success, otherwise what went wrong. */
    std::string save (const std::string& path) const;

    /** True when name can be stored and sent as a device name: 1 to 256 bytes, no control
        characters. */
    static bool isValidDeviceName (const std::string& name);

    /** text with its control characters (C0, DEL) removed: a device's name or description,
        which any program can set, made safe to print on a terminal or in a list. */
    static std::string printable (const std::string& text);

    /** Bass as given on a command line or in the file: one number from 0 to 1. */
    static bool parseBass (const std::string& text, float& bass);
};
