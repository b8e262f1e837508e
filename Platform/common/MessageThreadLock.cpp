#include "MessageThreadLock.h"

namespace
{
    /** Owns a released lock until the message thread has handled every message posted before
        it: deleted after its (empty) callback, or with the queue if the loop stops first. */
    struct LockDisposal : public juce::MessageManager::MessageBase
    {
        explicit LockDisposal (std::unique_ptr<juce::MessageManager::Lock> released) : lock (std::move (released)) {}
        void messageCallback() override {}

        std::unique_ptr<juce::MessageManager::Lock> lock;
    };
}

MessageThreadLock::MessageThreadLock() : lock (std::make_unique<juce::MessageManager::Lock>())
{
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
    {
        lock->enter();
        gained = true;
    }
}

MessageThreadLock::~MessageThreadLock()
{
    if (! gained)
        return;

    lock->exit();

    // On the message thread no message granted the lock: nothing can still be using it.
    if (juce::MessageManager::existsAndIsCurrentThread())
        return;

    // If the loop has been told to stop, post() deletes the disposal (and the lock) at once;
    // the loop is then no longer handing out locks.
    (new LockDisposal (std::move (lock)))->post();
}
