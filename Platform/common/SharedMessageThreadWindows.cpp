#include "SharedMessageThread.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <windows.h>

#include <memory>
#include <mutex>

/*
    SharedMessageThread on Windows: JUCE's message thread is the thread that owns the host's
    windows.

    A Windows host runs a message loop on its GUI thread and opens editors there; JUCE's
    windows, timers and asynchronous messages are window messages, handled by that loop
    (JUCE's hidden message window belongs to the thread that made the message manager). But
    hosts may make instances on a loader or worker thread that runs no message loop, or ends
    right after. So the GUI layer is started only on a thread that has a window of its own,
    the mark of a thread that runs a message loop: the thread making the first Use if it has
    one, otherwise the thread owning the window the first editor is opened in.

    The layer is shut down on the thread it runs on: DestroyWindow fails for another thread's
    window, and a hidden window left behind would have its window procedure in unloaded code
    when the next broadcast (a setting or display change) reaches it. A thread other than the
    message thread that releases the last Use asks the message thread to shut down and waits
    for it, for a short while only: the message thread may itself be waiting for the releasing
    thread. If it does not answer in time, the library is kept loaded for the rest of the
    process, so that the shutdown can still run when the message thread next looks at its
    messages. If the message thread has ended, its windows have gone with it and the layer is
    shut down where the last Use is released.

    With no window system (Wine without a display) JUCE cannot make its message window:
    messages cannot be posted, and MessageThreadLock, taken on this thread, never waits for
    them, so creating, closing and unloading still finish.
*/
namespace
{
    /** How long, in milliseconds, a thread releasing the last Use waits for the message thread
        to shut the GUI layer down. */
    constexpr DWORD shutdownWaitMs = 1000;

    // The count and the message thread change together under the lock.
    std::mutex useLock;
    int useCount = 0;
    DWORD messageThreadId = 0;             // 0 while the GUI layer is not running
    HANDLE messageThreadHandle = nullptr;  // to see whether the message thread has ended

    bool threadHasAWindow (DWORD threadId)
    {
        bool found = false;
        EnumThreadWindows (threadId, [] (HWND, LPARAM result) -> BOOL
        {
            *reinterpret_cast<bool*> (result) = true;
            return FALSE;
        }, reinterpret_cast<LPARAM> (&found));
        return found;
    }

    bool messageThreadHasEnded()
    {
        return messageThreadHandle != nullptr && WaitForSingleObject (messageThreadHandle, 0) == WAIT_OBJECT_0;
    }

    /** Under useLock. */
    void startOnThisThread()
    {
        juce::initialiseJuce_GUI();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        messageThreadId = GetCurrentThreadId();
        messageThreadHandle = OpenThread (SYNCHRONIZE, FALSE, messageThreadId);
    }

    /** Under useLock, on the message thread (or once it has ended). */
    void shutDown()
    {
        juce::shutdownJuce_GUI();

        if (messageThreadHandle != nullptr)
            CloseHandle (messageThreadHandle);

        messageThreadHandle = nullptr;
        messageThreadId = 0;
    }

    /** Keeps this library loaded until the process ends, whatever the host's FreeLibrary. */
    void keepLibraryLoaded()
    {
        HMODULE self = nullptr;
        GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCWSTR> (&keepLibraryLoaded), &self);
    }

    /** Shuts the GUI layer down on the message thread, unless a new Use came meanwhile. */
    struct ShutdownRequest : public juce::MessageManager::MessageBase
    {
        explicit ShutdownRequest (std::shared_ptr<juce::WaitableEvent> doneEvent) : done (std::move (doneEvent)) {}

        void messageCallback() override
        {
            {
                const std::lock_guard<std::mutex> lock (useLock);

                if (useCount == 0 && messageThreadId == GetCurrentThreadId())
                    shutDown();
            }

            done->signal();
        }

        std::shared_ptr<juce::WaitableEvent> done;
    };
}

SharedMessageThread::Use::Use()
{
    const std::lock_guard<std::mutex> lock (useLock);

    if (useCount++ == 0 && messageThreadId == 0 && threadHasAWindow (GetCurrentThreadId()))
        startOnThisThread();
}

SharedMessageThread::Use::~Use()
{
    std::shared_ptr<juce::WaitableEvent> shutdownDone;
    bool posted = false;

    {
        const std::lock_guard<std::mutex> lock (useLock);

        if (--useCount > 0 || messageThreadId == 0)
            return;

        if (messageThreadId == GetCurrentThreadId() || messageThreadHasEnded())
        {
            shutDown();
            return;
        }

        shutdownDone = std::make_shared<juce::WaitableEvent>();
        posted = (new ShutdownRequest (shutdownDone))->post();
    }

    if (! posted || ! shutdownDone->wait ((int) shutdownWaitMs))
        keepLibraryLoaded();
}

bool SharedMessageThread::startForWindow (void* hostWindow)
{
    const auto thisThread = GetCurrentThreadId();
    const auto windowThread = hostWindow != nullptr ? GetWindowThreadProcessId (static_cast<HWND> (hostWindow), nullptr)
                                                    : thisThread;

    const std::lock_guard<std::mutex> lock (useLock);

    if (useCount == 0)
        return false;

    if (messageThreadId != 0)
        return true;

    // JUCE's windows must be made by the thread that will handle their messages.
    if (windowThread != thisThread || ! threadHasAWindow (thisThread))
        return false;

    startOnThisThread();
    return true;
}

bool SharedMessageThread::isRunning()
{
    const std::lock_guard<std::mutex> lock (useLock);
    return messageThreadId != 0;
}
