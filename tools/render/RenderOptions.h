#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** What the command line asked for. */
struct RenderOptions
{
    std::vector<juce::String> inputs;  // none with --demo
    juce::String output;               // one input: its OUT
    juce::String outputFolder;         // -o FOLDER: every input into FOLDER under its own name
    juce::String demoFolder;           // where the demo goes
    juce::String plugin;
    juce::String plot;                 // empty: no plot
    std::optional<float> bass;         // empty: the plug-in's own value
    int blockSize = 512;
    int jobs = 0;                      // files rendered at once; 0: one per processor core
    bool floatOutput = false;          // 32-bit float output whatever the input
    bool dither = true;                // TPDF dither for 16-bit (and shallower) output
    bool showHelp = false;
    bool showVersion = false;
    bool demo = false;                 // --demo: render the built-in demo

    bool isDemo() const   { return demo; }
    bool isBatch() const  { return outputFolder.isNotEmpty(); }
};

/** Parses the arguments after the program name; on failure error holds one line. */
std::optional<RenderOptions> parseRenderOptions (const juce::StringArray& args,
                                                 const juce::String& defaultPlugin,
                                                 juce::String& error);

/** A decimal number that is the whole of text ("0.5", "1", ".25", "1e-1"), or nothing:
    no sign alone, no second point, no trailing characters, nothing infinite. */
std::optional<double> parseStrictNumber (const juce::String& text);

/** A whole decimal number that is the whole of text ("512"), or nothing. */
std::optional<juce::int64> parseStrictWholeNumber (const juce::String& text);

extern const char* const renderUsage;
