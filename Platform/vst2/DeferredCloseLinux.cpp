#include "DeferredClose.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

/*
    On Linux the message thread is the plug-in's own: a host calls into the plug-in on it only
    from inside a call the plug-in made, so every close that arrives there must wait. It cannot
    finish on the message thread itself either (releasing the last user of the message thread
    waits for that thread to stop): a closing thread waits for the message thread to come back
    to its loop, then deletes the instance.

    The library's static destructor waits for every closing thread, so none still runs code of
    this library once the host has unloaded it.
*/
namespace
{
    class ClosingThreads
    {
    public:
        ~ClosingThreads()
        {
            const std::lock_guard<std::mutex> l (lock);

            for (auto& t : threads)
                t.thread.join();
        }

        void start (std::function<void()> work)
        {
            const std::lock_guard<std::mutex> l (lock);

            threads.remove_if ([] (Closing& t)
            {
                if (! t.finished)
                    return false;

                t.thread.join();
                return true;
            });

            auto& closing = threads.emplace_back();
            closing.thread = std::thread ([&closing, work = std::move (work)]
            {
                work();
                closing.finished = true;
            });
        }

    private:
        struct Closing
        {
            std::thread thread;
            std::atomic<bool> finished { false };
        };

        std::mutex lock;
        std::list<Closing> threads;
    };

    ClosingThreads& closingThreads()
    {
        static ClosingThreads threads;
        return threads;
    }
}

bool DeferredClose::mustWait (int)
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

void DeferredClose::later (std::function<void()> finish)
{
    closingThreads().start (std::move (finish));
}
