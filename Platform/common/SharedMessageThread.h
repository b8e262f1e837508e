#pragma once

#include <juce_events/juce_events.h>

//==============================================================================
/**
    JUCE's GUI layer and a message thread of the plug-in's own, shared by every plug-in
    instance in the process, whatever format layer made it.

    A host loads the plug-in into its own process and calls it from its own threads; it runs
    no JUCE message loop for us. So the plug-in starts one: the first instance to hold a
    SharedMessageThread::Use initialises JUCE's GUI layer on a new thread, makes that thread
    JUCE's message thread and runs the message loop there (editors, their timers and
    repaints, asynchronous updates). When the last Use is released the loop stops, the GUI
    layer is shut down on the same thread, and the thread ends, so nothing of the plug-in
    keeps running once the host has closed every instance and may unload the library.

    Usage: every plug-in instance keeps one Use as its first member, so the thread exists
    before the instance makes its processor and stops only after the processor and editor
    are gone. A host thread that touches GUI objects takes a MessageThreadLock first.

    Thread safety: constructing and destroying Uses is safe from any threads at once.
    A Use must never be released on the message thread itself (it would wait for itself).

    Windows (SharedMessageThreadWindows.cpp): Windows hosts run a message loop on their GUI
    thread and JUCE expects that thread to be its message thread, so no thread is started
    there. JUCE's GUI layer runs on the thread that owns the host's windows: the thread making
    the first Use if it already has a window of its own, otherwise the thread owning the
    window the first editor opens in (startForWindow). A host's loader or worker thread that
    makes an instance and then ends, or never runs a message loop, therefore holds nothing up.
    The layer is shut down on that same thread, whichever thread releases the last Use.

    Build: the VST layer's source list (Platform/vst2/CMakeLists.txt) brings this file into
    the plug-in; other layers include the header and share the one thread.
*/
class SharedMessageThread
{
public:
    /** Holds the shared thread running: starts it if this is the first Use in the process. */
    class Use
    {
    public:
        Use();
        ~Use();

        JUCE_DECLARE_NON_COPYABLE (Use)
    };

    /** Called before an editor is made for a window of the host's (null: the window is not
        known yet, as when the host asks for the editor's size first). Makes sure JUCE's GUI
        layer runs, on Windows on the thread that owns the host's window; answers false when it
        cannot run there (the calling thread is not that thread, or, with no window given, has
        no window of its own and so runs no message loop). Needs a Use held. Any thread. */
    static bool startForWindow (void* hostWindow);

    /** True while the shared thread runs its message loop (for tests and diagnostics). */
    static bool isRunning();

    SharedMessageThread() = delete;
};
