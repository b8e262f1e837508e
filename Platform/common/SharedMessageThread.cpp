#include "SharedMessageThread.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace
{
    std::atomic<bool> loopRunning { false };

    /** Set while the process exits with instances still open (a host that ends without closing
        its plug-ins). The message thread then stops its loop but leaves JUCE's GUI layer as it
        is: JUCE's own static objects are being destroyed by the exit at the same time, and
        shutting the layer down would reach ones already gone. */
    std::atomic<bool> processExiting { false };

   #if JUCE_LINUX || JUCE_BSD
    /** Opens JUCE's connection to the X server (its window system) with the window-manager
        atoms present on the server.

        JUCE looks these atoms up without creating them, once, when it connects, and later
        uses what it found as property names on every window it makes: it writes
        WM_PROTOCOLS (listing WM_TAKE_FOCUS and WM_DELETE_WINDOW) and reads WM_STATE and
        _NET_WM_STATE (minimised and window-state queries). On a
        server where no window manager or toolkit has created them yet (a bare host on a
        virtual display, say), each is atom 0, and the X server answers with a BadAtom
        error, which ends a host that keeps Xlib's default error handler. So they are
        created first, over a connection of our own that stays open until JUCE's is (a
        server with no client left would reset and forget them). libX11 is loaded at run
        time, as JUCE loads it: a host without a display needs none. */
    void connectToTheWindowSystem()
    {
        juce::DynamicLibrary x11;
        void* display = nullptr;
        int (*closeDisplay) (void*) = nullptr;

        if (x11.open ("libX11.so.6"))
        {
            using OpenDisplay = void* (*) (const char*);
            using InternAtom = unsigned long (*) (void*, const char*, int);

            auto openDisplay = reinterpret_cast<OpenDisplay> (x11.getFunction ("XOpenDisplay"));
            auto internAtom = reinterpret_cast<InternAtom> (x11.getFunction ("XInternAtom"));
            closeDisplay = reinterpret_cast<int (*) (void*)> (x11.getFunction ("XCloseDisplay"));

            if (openDisplay != nullptr && internAtom != nullptr && closeDisplay != nullptr)
                display = openDisplay (nullptr);

            if (display != nullptr)
                for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                    "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                                    "_NET_WM_STATE_HIDDEN" })
                    internAtom (display, name, 0);  // 0: create the atom if it is missing
        }

        // Making the desktop makes JUCE connect: it looks for the screens at once.
        juce::Desktop::getInstance();

        if (display != nullptr)
            closeDisplay (display);
    }
   #endif

    //==============================================================================
    /** The thread that owns JUCE's GUI layer while it runs: initialisation, the message
        loop and shutdown all happen on it, so every JUCE singleton is made and destroyed
        by the thread that uses it. */
    class MessageThread : private juce::Thread
    {
    public:
        MessageThread() : juce::Thread ("Murvo message thread")
        {
            startThread();
            // The GUI layer must exist before the first instance builds anything on it.
            ready.wait (-1);
        }

        ~MessageThread() override
        {
            // The loop ends at the quit message; the thread then shuts the GUI layer down,
            // but only once the posting call here has finished with the message queue, which
            // the shutdown deletes.
            juce::MessageManager::getInstance()->stopDispatchLoop();
            stopPosted.signal();
            stopThread (-1);
        }

        bool isCurrentThread() const noexcept
        {
            return juce::Thread::getCurrentThreadId() == getThreadId();
        }

    private:
        void run() override
        {
            juce::initialiseJuce_GUI();
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

           #if JUCE_LINUX || JUCE_BSD
            connectToTheWindowSystem();
           #endif

            loopRunning = true;
            ready.signal();

            juce::MessageManager::getInstance()->runDispatchLoop();

            loopRunning = false;
            stopPosted.wait (-1);

            if (! processExiting)
                juce::shutdownJuce_GUI();
        }

        juce::WaitableEvent ready, stopPosted;
    };

    //==============================================================================
    // The count and the thread change together under the lock, so no Use ever sees a
    // thread that another Use is still starting or stopping.
    std::mutex useLock;
    int useCount = 0;

    /** Owns the running thread. At process exit with instances still open its loop is
        stopped without shutting JUCE's GUI layer down (see processExiting), unless the exit
        comes from the message thread itself (Xlib's handler for a lost X server calls exit
        there): a thread cannot wait for itself to end, and the process is ending anyway, so
        the thread is left to it. */
    struct SharedThreadHolder
    {
        std::unique_ptr<MessageThread> thread;

        ~SharedThreadHolder()
        {
            if (thread == nullptr)
                return;

            processExiting = true;

            if (thread->isCurrentThread())
                (void) thread.release();
            else
                thread.reset();
        }
    };

    SharedThreadHolder sharedThread;
}

//==============================================================================
SharedMessageThread::Use::Use()
{
    const std::lock_guard<std::mutex> lock (useLock);

    if (useCount++ == 0)
        sharedThread.thread = std::make_unique<MessageThread>();
}

SharedMessageThread::Use::~Use()
{
    const std::lock_guard<std::mutex> lock (useLock);

    if (--useCount == 0)
        sharedThread.thread.reset();
}

bool SharedMessageThread::isRunning()
{
    return loopRunning;
}

bool SharedMessageThread::startForWindow (void*)
{
    // The plug-in's own thread runs from the first Use on, whichever window an editor opens in.
    return loopRunning;
}
