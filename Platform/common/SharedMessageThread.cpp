#include "SharedMessageThread.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace
{
    std::atomic<bool> loopRunning { false };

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

    private:
        void run() override
        {
            juce::initialiseJuce_GUI();
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            loopRunning = true;
            ready.signal();

            juce::MessageManager::getInstance()->runDispatchLoop();

            loopRunning = false;
            stopPosted.wait (-1);
            juce::shutdownJuce_GUI();
        }

        juce::WaitableEvent ready, stopPosted;
    };

    //==============================================================================
    // The count and the thread change together under the lock, so no Use ever sees a
    // thread that another Use is still starting or stopping.
    std::mutex useLock;
    int useCount = 0;
    std::unique_ptr<MessageThread> sharedThread;
}

//==============================================================================
SharedMessageThread::Use::Use()
{
    const std::lock_guard<std::mutex> lock (useLock);

    if (useCount++ == 0)
        sharedThread = std::make_unique<MessageThread>();
}

SharedMessageThread::Use::~Use()
{
    const std::lock_guard<std::mutex> lock (useLock);

    if (--useCount == 0)
        sharedThread.reset();
}

bool SharedMessageThread::isRunning()
{
    return loopRunning;
}
