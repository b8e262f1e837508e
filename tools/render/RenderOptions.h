#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What the command line asked for. */
struct RenderOptions
{
    juce::File input, output;      // both empty: render the built-in demo
    juce::File demoFolder;         // where the demo goes
    juce::File plugin;
    juce::File plot;               // empty: no plot
    std::optional<float> bass;     // empty: the plug-in's own value
    int blockSize = 512;
    bool floatOutput = false;      // 32-bit float output whatever the input
    bool dither = true;            // TPDF dither for 16-bit (and shallower) output
    bool showHelp = false;

    bool isDemo() const  { return input == juce::File(); }
};

/** Parses the arguments after the program name; on failure error holds one line. */
std::optional<RenderOptions> parseRenderOptions (const juce::StringArray& args,
                                                 const juce::File& defaultPlugin,
                                                 juce::String& error);

extern const char* const renderUsage;
