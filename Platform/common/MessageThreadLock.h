#pragma once

#include <juce_events/juce_events.h>

#include <memory>

//==============================================================================
/**
    Holds the message manager's lock for its lifetime, as juce::MessageManagerLock does, so
    that a host thread may touch the editor and other GUI objects while the message thread
    waits.

    The difference is what happens after the release. JUCE 7's lock can be granted while the
    message thread is still inside the call that grants it (the flag the waiting thread reads is
    set before the event it waits on is signalled). A lock that lives on the waiting thread's
    stack may then be gone, and its memory reused, before the message thread has finished
    signalling it: the message thread then waits for ever on what is now someone else's
    memory. Here the lock lives on the heap and, once released, is handed to the message thread
    to be deleted by a message posted after the one that granted it, so it is deleted only
    after that message is done.

    Any thread. On the message thread itself the lock is held already and nothing is posted.
*/
class MessageThreadLock
{
public:
    MessageThreadLock();
    ~MessageThreadLock();

    /** False only when there is no message manager to lock. */
    bool lockWasGained() const noexcept  { return gained; }

private:
    std::unique_ptr<juce::MessageManager::Lock> lock;
    bool gained = false;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadLock)
};
