#include "RenderOptions.h"

const char* const renderUsage =
    "usage: murvo-render [IN OUT] [--bass 0..1] [--block N] [--plugin PATH] [--plot FILE.png]\n"
    "                    [--float] [--no-dither] [--demo FOLDER]\n"
    "Renders IN (WAV, AIFF or FLAC, mono or stereo) through the Murvo plug-in into OUT.\n"
    "OUT keeps IN's bit depth; --float writes 32-bit float WAV instead, which keeps levels\n"
    "above full scale. 16-bit output is TPDF-dithered unless --no-dither is given.\n"
    "With no IN and OUT it renders a built-in bass line into FOLDER (default: murvo-demo):\n"
    "the input, the output and their spectra.\n";

namespace
{
    std::optional<double> strictNumber (const juce::String& text)
    {
        const auto t = text.trim();
        if (t.isEmpty() || ! t.containsOnly ("0123456789.-+eE"))
            return {};

        const auto value = t.getDoubleValue();
        if (! std::isfinite (value))
            return {};

        return value;
    }
}

std::optional<RenderOptions> parseRenderOptions (const juce::StringArray& args,
                                                 const juce::File& defaultPlugin,
                                                 juce::String& error)
{
    RenderOptions options;
    options.plugin = defaultPlugin;
    options.demoFolder = juce::File::getCurrentWorkingDirectory().getChildFile ("murvo-demo");
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        auto value = [&]() -> std::optional<juce::String>
        {
            if (i + 1 >= args.size())
            {
                error = arg + " needs a value";
                return {};
            }
            return args[++i];
        };

        if (arg == "--help" || arg == "-h")
        {
            options.showHelp = true;
        }
        else if (arg == "--float")
        {
            options.floatOutput = true;
        }
        else if (arg == "--no-dither")
        {
            options.dither = false;
        }
        else if (arg == "--bass")
        {
            const auto text = value();
            if (! text) return {};
            const auto number = strictNumber (*text);
            if (! number || *number < 0.0 || *number > 1.0)
            {
                error = "--bass must be a number from 0 to 1, not '" + *text + "'";
                return {};
            }
            options.bass = (float) *number;
        }
        else if (arg == "--block")
        {
            const auto text = value();
            if (! text) return {};
            const auto number = strictNumber (*text);
            if (! number || *number != std::floor (*number) || *number < 1 || *number > 65536)
            {
                error = "--block must be a whole number from 1 to 65536, not '" + *text + "'";
                return {};
            }
            options.blockSize = (int) *number;
        }
        else if (arg == "--plugin" || arg == "--plot" || arg == "--demo")
        {
            const auto text = value();
            if (! text) return {};
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (*text);
            (arg == "--plugin" ? options.plugin : arg == "--plot" ? options.plot : options.demoFolder) = file;
        }
        else if (arg.startsWith ("-") && arg != "-")
        {
            error = "unknown option '" + arg + "'";
            return {};
        }
        else
        {
            positional.add (arg);
        }
    }

    if (positional.size() == 1 || positional.size() > 2)
    {
        error = "give both IN and OUT, or neither for the demo";
        return {};
    }

    if (positional.size() == 2)
    {
        options.input = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
        options.output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[1]);
    }

    return options;
}
