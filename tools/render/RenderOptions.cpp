/*
 * Turns the command line into a RenderOptions value, or into one line of error, and holds the
 * usage text the tool prints. parseRenderOptions first scans for --help and --version up to any
 * "--" and answers them whatever else the line holds. Otherwise it walks the arguments once,
 * splitting off attached values, sending options to their fields and collecting the rest as file
 * names. Only then does it choose demo, batch or single-file mode and check the plot. Numbers must
 * be the whole text: "0.5x" or "1e" is refused, not read in part.
 */
#include "RenderOptions.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

const char* const renderUsage =
    "usage: murvo-render IN OUT [options]          render one file\n"
    "       murvo-render IN... -o FOLDER [options] render many files into FOLDER, each under its own name\n"
    "       murvo-render --demo [FOLDER]           render the built-in demo bass line\n"
    "\n"
    "Renders audio files through the Murvo plug-in. Reads and writes WAV (also RF64, Wave64),\n"
    "AIFF/AIFC, FLAC, Ogg Vorbis, Opus and MP3, mono or stereo, at 20 Hz to 2822400 Hz. OUT's\n"
    "extension chooses the format; the input's sample format is kept where OUT's can hold it.\n"
    "An existing OUT is replaced (permissions and owner kept) unless it is write-protected;\n"
    "nothing is written unless the whole render succeeded. An input holding samples that are\n"
    "not finite numbers (NaN, infinity) is refused.\n"
    "\n"
    "options:\n"
    "  --bass X        the Bass knob, 0 to 1 (default: the plug-in's own, 0.22)\n"
    "  --block N       frames per processing block, 1 to 65536 (default 512)\n"
    "  --float         write 32-bit float samples, which keep levels above full scale\n"
    "  --no-dither     round 8- and 16-bit output without TPDF dither\n"
    "  --plot FILE.png the input's and the output's spectra (one input only)\n"
    "  --plugin PATH   the plug-in to render through: .so (VST 2), .vst3 or .lv2\n"
    "  -o FOLDER       write every IN into FOLDER under its own name\n"
    "  -j N            files rendered at once (default: the number of processor cores)\n"
    "  --demo [FOLDER] render the demo into FOLDER (default: murvo-demo)\n"
    "  -h, --help      this text\n"
    "  --version       the version\n"
    "\n"
    "exit status: 0 all files rendered; 1 a file, a folder or the plug-in could not be used\n"
    "as asked (with -o, the other files were still rendered); 2 the command line itself is\n"
    "wrong: an unknown option, a bad value, the wrong number of files (nothing was looked at);\n"
    "128 + N when signal N (INT, TERM, HUP, QUIT) ended the run (its unfinished outputs removed).\n";

// Only a sign, digits with at most one point and an optional exponent pass: "0.5" and "-.5e+2"
// pass, while ".", "1.2.3", " 1" and "inf" are refused before strtod sees them. So strtod's looser
// forms (hex, inf, nan, leading spaces) never get in.
std::optional<double> parseStrictNumber (const juce::String& text)
{
    // Digits with at most one point, an optional sign in front, an optional exponent.
    const auto s = text.toStdString();
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;

    size_t digits = 0, points = 0;
    for (; i < s.size() && (std::isdigit ((unsigned char) s[i]) || s[i] == '.'); ++i)
        (s[i] == '.' ? points : digits) += 1;

    // Only digits are counted here, so "." or "+" alone fails; "1.2.3" fails on its second point.
    if (digits == 0 || points > 1)
        return {};

    if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
    {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        size_t exponentDigits = 0;
        for (; i < s.size() && std::isdigit ((unsigned char) s[i]); ++i)
            ++exponentDigits;
        // "1e" and "1e+" have no exponent digits and are refused, rather than read as 1.
        if (exponentDigits == 0)
            return {};
    }

    // Anything left over, such as a trailing space or a unit, refuses the whole text.
    if (i != s.size())
        return {};

    // errno is cleared so that ERANGE can only come from this call; "1e999" overflows and is
    // refused.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod (s.c_str(), &end);
    if (end != s.c_str() + s.size() || errno == ERANGE || ! std::isfinite (value))
        return {};
    return value;
}

// Digits only, at most 18 of them, so the value fits a signed 64-bit integer; a sign, a space or
// an exponent is refused. "0" passes here and is left to the caller's range check.
std::optional<juce::int64> parseStrictWholeNumber (const juce::String& text)
{
    if (text.isEmpty() || text.length() > 18 || ! text.containsOnly ("0123456789"))
        return {};
    return text.getLargeIntValue();
}

std::optional<RenderOptions> parseRenderOptions (const juce::StringArray& args,
                                                 const juce::String& defaultPlugin,
                                                 juce::String& error)
{
    RenderOptions options;
    options.plugin = defaultPlugin;
    options.demoFolder = "murvo-demo";
    std::vector<juce::String> positional;
    bool optionsEnded = false;

    // --help and --version answer whatever else the line holds, as users expect.
    for (const auto& arg : args)
    {
        // Stops at "--" so that a file named --help after it stays a file name.
        if (arg == "--")
            break;
        options.showHelp = options.showHelp || arg == "--help" || arg == "-h";
        options.showVersion = options.showVersion || arg == "--version";
    }
    // Returning before the main loop means a bad option elsewhere on the line cannot hide the help
    // or the version.
    if (options.showHelp || options.showVersion)
        return options;

    bool demo = false;
    for (int i = 0; i < args.size(); ++i)
    {
        auto arg = args[i];
        std::optional<juce::String> attached; // --name=value, -jVALUE, -oVALUE

        // Only long options split at '='. After "--", "--x=y" is not split and becomes a file
        // name.
        if (! optionsEnded && arg.startsWith ("--") && arg.contains ("="))
        {
            attached = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
        }
        else if (! optionsEnded && (arg.startsWith ("-j") || arg.startsWith ("-o")) && arg.length() > 2)
        {
            attached = arg.substring (2);
            arg = arg.substring (0, 2);
        }

        // Uses the attached value if there is one; otherwise it consumes the next argument by
        // advancing i, so the loop skips it. That argument is taken even if it starts with '-', as
        // in "--plot -x.png".
        const auto value = [&]() -> std::optional<juce::String>
        {
            if (attached)
                return attached;
            if (i + 1 >= args.size())
            {
                error = arg + " needs a value";
                return {};
            }
            return args[++i];
        };

        // Refuses an attached value such as "--float=yes"; a flag given twice is simply set again.
        const auto flag = [&] (bool& target)
        {
            if (attached)
            {
                error = arg + " takes no value";
                return false;
            }
            target = true;
            return true;
        };

        // After "--", or for anything not starting with '-', the argument is a file name. A lone
        // "-" is refused because the tool only reads and writes named files.
        if (optionsEnded || ! arg.startsWith ("-") || arg == "-")
        {
            if (arg == "-")
            {
                error = "reading from standard input or writing to standard output is not supported: name a file";
                return {};
            }
            positional.push_back (arg);
        }
        else if (arg == "--")
        {
            optionsEnded = true;
        }
        else if (arg == "--help" || arg == "-h")
        {
            if (! flag (options.showHelp)) return {};
        }
        else if (arg == "--version")
        {
            if (! flag (options.showVersion)) return {};
        }
        else if (arg == "--float")
        {
            if (! flag (options.floatOutput)) return {};
        }
        else if (arg == "--no-dither")
        {
            // Parses into a throwaway so that flag can still refuse "--no-dither=..."; dither is
            // then switched off.
            bool noDither = false;
            if (! flag (noDither)) return {};
            options.dither = false;
        }
        else if (arg == "--bass")
        {
            const auto text = value();
            if (! text) return {};
            const auto number = parseStrictNumber (*text);
            // Both ends are included: "0" and "1" pass, "1.0001" and "-0.1" are refused.
            if (! number || *number < 0.0 || *number > 1.0)
            {
                error = "--bass must be a number from 0 to 1, not '" + *text + "'";
                return {};
            }
            options.bass = (float) *number;
        }
        else if (arg == "--block" || arg == "-j" || arg == "--jobs")
        {
            const auto text = value();
            if (! text) return {};
            const bool block = arg == "--block";
            const auto number = parseStrictWholeNumber (*text);
            // --block allows up to 65536 frames, while -j and --jobs allow up to 1024 files at
            // once. "-j0" fails the lower bound; with no -j, jobs stays unset and RenderMain uses
            // the core count.
            const juce::int64 highest = block ? 65536 : 1024;
            if (! number || *number < 1 || *number > highest)
            {
                error = arg + " must be a whole number from 1 to " + juce::String (highest) + ", not '" + *text + "'";
                return {};
            }
            (block ? options.blockSize : options.jobs) = (int) *number;
        }
        else if (arg == "--demo")
        {
            // An optional FOLDER: --demo=FOLDER, or the next argument unless it is an option.
            demo = true;
            // "--demo out" takes "out" as the folder, but "--demo -j 2" keeps the default folder.
            // A folder starting with '-' needs --demo=FOLDER, and "--demo=" reaches the empty
            // check below.
            if (! attached && i + 1 < args.size() && ! args[i + 1].startsWith ("-"))
                attached = args[++i];
            if (attached)
            {
                if (attached->isEmpty())
                {
                    error = "--demo needs a non-empty FOLDER";
                    return {};
                }
                options.demoFolder = *attached;
            }
        }
        else if (arg == "--plugin" || arg == "--plot" || arg == "-o" || arg == "--output-folder")
        {
            const auto text = value();
            if (! text) return {};
            if (text->isEmpty())
            {
                error = arg + " needs a non-empty value";
                return {};
            }
            (arg == "--plugin" ? options.plugin
                : arg == "--plot" ? options.plot
                : options.outputFolder) = *text;
        }
        else
        {
            error = "unknown option '" + arg + "'";
            return {};
        }
    }

    if (options.showHelp || options.showVersion)
        return options;

    // The demo writes its own input and outputs, so any file name or -o conflicts with it.
    if (demo)
    {
        if (! positional.empty() || options.isBatch())
        {
            error = "--demo renders the built-in demo: it takes no IN, OUT or -o";
            return {};
        }
        options.demo = true;
    }
    else if (positional.empty() && ! options.isBatch())
    {
        error = "give IN and OUT, IN... -o FOLDER, or --demo";
        return {};
    }
    else if (options.isBatch())
    {
        if (positional.empty())
        {
            error = "-o FOLDER needs at least one IN";
            return {};
        }
        // With -o every positional is an input; none of them is an OUT.
        options.inputs = positional;
    }
    else if (positional.size() == 2)
    {
        options.inputs = { positional[0] };
        options.output = positional[1];
    }
    else if (positional.size() == 1)
    {
        error = "give both IN and OUT (or IN... -o FOLDER)";
        return {};
    }
    else if (positional.size() > 2)
    {
        error = "more than one IN needs -o FOLDER (OUT is one file)";
        return {};
    }

    // Checked after the mode is chosen, so inputs is already filled; with --demo it is empty and
    // passes.
    if (options.plot.isNotEmpty())
    {
        if (! options.plot.endsWithIgnoreCase (".png"))
        {
            error = "the plot must be a .png file: '" + options.plot + "'";
            return {};
        }
        // In batch mode a single IN still allows a plot; two or more are refused.
        if (options.inputs.size() > 1)
        {
            error = "--plot draws one file's spectra: give one IN";
            return {};
        }
    }

    return options;
}
