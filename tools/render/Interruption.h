#pragma once

#include <functional>
#include <string>

/**
    What ends a run from outside: SIGINT, SIGTERM, SIGHUP and SIGQUIT. They are blocked in
    every thread and taken by one thread of their own (sigwait), which removes the temporary
    files still being written, says which outputs were left unwritten, and ends the process
    with status 128 + the signal's number, as a shell reports a process a signal ended.

    Temporary files are listed here while they exist. Whatever commits or removes one runs
    under the list's lock, so a signal finds each output either committed whole or not
    begun: never half-renamed, never with its temporary file left behind.
*/
namespace interruption
{
    /** Blocks the signals and starts the watching thread. Call on the main thread before any
        other thread starts, so that every thread inherits the blocked signals. */
    void watchSignals();

    /** Lists a temporary file that will become `target` (the name the user gave). */
    void addTemporaryFile (const std::string& path, const std::string& target);

    /** Runs `step` (the rename that commits the file, or its removal) and drops the file from
        the list, with no signal handled in between. */
    void settleTemporaryFile (const std::string& path, const std::function<void()>& step);
}
