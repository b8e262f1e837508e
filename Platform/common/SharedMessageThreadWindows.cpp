#include "SharedMessageThread.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <mutex>

/*
    SharedMessageThread on Windows: JUCE's message thread is the host's GUI thread.

    A Windows host runs a message loop on its GUI thread and creates plug-ins and opens their
    editors there; JUCE's windows, timers and asynchronous messages are window messages, handled
    by that loop (JUCE's hidden message window belongs to the thread that made the message
    manager). So, unlike on Linux, no thread of the plug-in's own is started: the first Use
    initialises JUCE's GUI layer on the thread that makes it, which becomes the message thread,
    and the last Use shuts the layer down, on the same thread, before the host unloads the DLL.

    With no window system (Wine without a display) JUCE cannot make its message window:
    messages cannot be posted, and MessageThreadLock, taken on this thread, never waits for
    them, so creating, closing and unloading still finish.
*/
namespace
{
    std::mutex useLock;
    int useCount = 0;
}

SharedMessageThread::Use::Use()
{
    const std::lock_guard<std::mutex> lock (useLock);

    if (useCount++ == 0)
    {
        juce::initialiseJuce_GUI();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }
}

SharedMessageThread::Use::~Use()
{
    const std::lock_guard<std::mutex> lock (useLock);

    if (--useCount == 0)
        juce::shutdownJuce_GUI();
}

bool SharedMessageThread::isRunning()
{
    const std::lock_guard<std::mutex> lock (useLock);
    return useCount > 0;
}
