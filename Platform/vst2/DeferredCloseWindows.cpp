#include "DeferredClose.h"

#include <juce_events/juce_events.h>

#include <windows.h>

#include <map>
#include <utility>

/*
    On Windows the message thread is the host's GUI thread: every close a host makes normally
    arrives there, and is finished at once. Only a close from inside a call the instance itself
    made to the host waits, and it waits on the same thread: a one-shot thread timer, which the
    host's message loop dispatches once the current call has returned. No thread is started, so
    nothing is left for the library's unloading to wait for (a thread started now could not
    even begin to run while the host's loader holds its lock to unload the library).

    Everything here runs on the message thread: the timers are that thread's.
*/
namespace
{
    class PendingCloses
    {
    public:
        ~PendingCloses()
        {
            // The host unloads the library with closes still pending: finish them now, so that
            // no timer calls into the unloaded library later.
            for (auto& [timer, finish] : std::exchange (pending, {}))
            {
                KillTimer (nullptr, timer);
                finish();
            }
        }

        void add (std::function<void()> finish)
        {
            if (const auto timer = SetTimer (nullptr, 0, 0, &PendingCloses::timerFired))
                pending.emplace (timer, std::move (finish));
            else
                finish();   // No timer to be had: the close cannot wait, so it happens now.
        }

    private:
        static void CALLBACK timerFired (HWND, UINT, UINT_PTR timer, DWORD);

        std::map<UINT_PTR, std::function<void()>> pending;
    };

    PendingCloses& pendingCloses()
    {
        static PendingCloses closes;
        return closes;
    }

    void CALLBACK PendingCloses::timerFired (HWND, UINT, UINT_PTR timer, DWORD)
    {
        KillTimer (nullptr, timer);
        auto& pending = pendingCloses().pending;
        const auto found = pending.find (timer);

        if (found == pending.end())
            return;

        auto finish = std::move (found->second);
        pending.erase (found);
        finish();
    }
}

bool DeferredClose::mustWait (int hostCallsInProgress)
{
    return hostCallsInProgress > 0 && juce::MessageManager::existsAndIsCurrentThread();
}

void DeferredClose::later (std::function<void()> finish)
{
    pendingCloses().add (std::move (finish));
}
