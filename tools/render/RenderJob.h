#pragma once

#include "OutputCommit.h"
#include "SoundFiles.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/** The settings every file of a run shares. */
struct RenderSettings
{
    juce::File plugin;
    std::optional<float> bass;   // empty: the plug-in's own value
    int blockSize = 512;
    bool floatOutput = false;
    bool dither = true;
    std::vector<std::string> inputs;  // every input of the run: no output may replace one
    std::vector<std::string> outputs; // every output of the run, in order: none may reach an
                                      // earlier one's file through a link
};

/** One file to render. */
struct RenderRequest
{
    std::string input, output;
    std::string plot;            // empty: no plot
    std::string plotTitle;       // empty: the input's name
};

/** What became of one file. */
struct RenderReport
{
    bool succeeded = false;
    std::string error;           // one line, when it failed
    std::string summary;         // one line: lengths, levels, loudness, how it was written
    std::string warning;         // one line or empty: samples the output clips
    std::string written;         // the files written
};

/**
    One file through the plug-in, block by block: read, measure, process, measure, quantise,
    write; memory stays the same whatever the file's length.

    Nothing reaches OUT (or the plot) until everything has succeeded: the audio and the plot
    are written into temporary files beside their targets, completed, read back and checked,
    and only then renamed over the targets, the plot first.
*/
class RenderJob
{
public:
    /** Checks what can be checked before any work: the input opens and is sound at a rate
        the tool works at, OUT can be written (no folder, not an input of the run, its folder
        exists, not write-protected), an encoding for OUT, the plot's place.
        Null, with one line in error, otherwise. */
    static std::unique_ptr<RenderJob> plan (const RenderRequest& request, const RenderSettings& settings,
                                            std::string& error);

    ~RenderJob();

    juce::int64 getLengthInFrames() const;

    /** Renders and commits. An input holding samples that are not finite numbers (NaN,
        infinity: only float files can) is refused once it has been read through, with their
        count and the first one's place; nothing is written then. Loads its own copy of the plug-in on JUCE's message thread
        (which must be dispatching messages if this is another thread). framesDone grows as
        the input is read. */
    RenderReport run (std::atomic<juce::int64>& framesDone);

private:
    RenderJob() = default;

    RenderRequest request;
    RenderSettings settings;
    std::unique_ptr<AudioFileReader> reader;
    OutputTarget output, plot;
    SampleEncoding encoding;
};
