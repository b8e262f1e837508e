#pragma once

#include "RenderJob.h"

#include <vector>

/**
    Renders many files, a few at a time on threads of their own, while the calling thread
    (JUCE's message thread) dispatches the messages the plug-ins need to load.

    Each file is planned, rendered and committed on its own: a failing file is reported on
    stderr and the others are still done. Each success prints its summary line on stdout
    (prefixed with the file's name when there is more than one), as it finishes. One progress
    bar on stderr covers the whole run, only when stderr is a terminal.
*/
class BatchRunner
{
public:
    BatchRunner (std::vector<RenderRequest> requests, RenderSettings settings, int jobs);

    /** The number of files that failed. */
    int run();

private:
    std::vector<RenderRequest> requests;
    RenderSettings settings;
    int jobs;
};
