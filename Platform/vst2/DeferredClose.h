#pragma once

#include <functional>

/*
    A host may close the plug-in (effClose) from inside a call the plug-in made to it on the
    message thread: automation sent from the editor, say. The editor and the processor are then
    still running further up that thread's stack, so the instance cannot be deleted there and
    then; it is deleted once the message thread is back in its loop.

    Where the message thread lives differs by system (Linux: a thread of the plug-in's own;
    Windows: the host's GUI thread), and so do both answers below.
*/
namespace DeferredClose
{
    /** Whether a close that arrives now must wait. hostCallsInProgress: how many calls the
        instance being closed has made to the host on the message thread that have not yet
        returned. */
    bool mustWait (int hostCallsInProgress);

    /** Runs finish once the message thread is back in its loop (on whichever thread may then
        delete the instance). The library does not unload with a close still pending: on
        Linux its unloading waits for the close, on Windows it stays loaded until the close
        has run. */
    void later (std::function<void()> finish);
}
