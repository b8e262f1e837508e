#include "DeferredClose.h"

#include <juce_events/juce_events.h>

#include <windows.h>

#include <map>
#include <utility>

/*
    On Windows the message thread is the host's GUI thread: every close a host makes normally
    arrives there, and is finished at once. Only a close from inside a call the instance itself
    made to the host waits, and it waits on the same thread: a one-shot thread timer, which the
    host's message loop dispatches once the current call has returned.

    The host may unload the library before its loop has run that timer. Nothing of the close
    may happen then: the unloading runs under the loader's lock, where destroying windows and
    stopping threads can deadlock, and a thread timer can be removed only by its own thread,
    which need not be the one unloading. So while a close is pending the library holds a
    reference to itself, and a host's FreeLibrary leaves it loaded. Once the timer has finished
    the close, the reference is given back by a short thread of its own, after the message
    thread has gone back to the host's message loop (it has answered a message sent to one of
    its windows): the library may then unload without any thread still in its code.

    Everything here but that last thread runs on the message thread: the timers are that
    thread's.
*/
namespace
{
    HMODULE referenceThisLibrary()
    {
        HMODULE self = nullptr;
        GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR> (&referenceThisLibrary), &self);
        return self;
    }

    /** What the thread giving the library's reference back needs: the reference, and a window
        of the message thread's, to see that thread back in the host's loop. */
    struct Release
    {
        HMODULE library;
        HWND messageThreadWindow;
    };

    DWORD WINAPI releaseWhenBackInTheLoop (void* parameter)
    {
        const auto release = *static_cast<Release*> (parameter);
        delete static_cast<Release*> (parameter);

        // Answered once the message thread takes messages again, out of this library's code.
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW (release.messageThreadWindow, WM_NULL, 0, 0, SMTO_NORMAL, INFINITE, &ignored);
        FreeLibraryAndExitThread (release.library, 0);
    }

    HWND anyWindowOfThisThread()
    {
        HWND found = nullptr;
        EnumThreadWindows (GetCurrentThreadId(), [] (HWND window, LPARAM result) -> BOOL
        {
            *reinterpret_cast<HWND*> (result) = window;
            return FALSE;
        }, reinterpret_cast<LPARAM> (&found));
        return found;
    }

    /** Gives the library's reference back once this thread (the message thread) has returned
        to the host's loop. With no window to see that by, the reference is kept: the library
        then stays loaded, which is safe. */
    void releaseLater (HMODULE library)
    {
        if (library == nullptr)
            return;

        const auto window = anyWindowOfThisThread();

        if (window == nullptr)
            return;

        auto* release = new Release { library, window };

        if (auto* thread = CreateThread (nullptr, 0, releaseWhenBackInTheLoop, release, 0, nullptr))
            CloseHandle (thread);
        else
            delete release;
    }

    class PendingCloses
    {
    public:
        // At process exit, with closes still pending, nothing of them runs (see above).

        void add (std::function<void()> finish)
        {
            if (const auto timer = SetTimer (nullptr, 0, 0, &PendingCloses::timerFired))
                pending.emplace (timer, Close { std::move (finish), referenceThisLibrary() });
            else
                finish();   // No timer to be had: the close cannot wait, so it happens now.
        }

    private:
        struct Close
        {
            std::function<void()> finish;
            HMODULE library;
        };

        static void CALLBACK timerFired (HWND, UINT, UINT_PTR timer, DWORD);

        std::map<UINT_PTR, Close> pending;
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

        auto close = std::move (found->second);
        pending.erase (found);
        close.finish();
        releaseLater (close.library);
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
