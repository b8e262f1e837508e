/*
 * Renders the requests on up to jobs worker threads. Each worker takes the next index from a
 * shared atomic counter, while the calling thread runs the JUCE message loop until every worker
 * has left its loop. Workers plan and run each RenderJob, then print its error, warning or summary
 * under one output mutex, clearing the progress bar first. Between message dispatches the calling
 * thread redraws the bar from the shared frame counter. run returns how many requests failed.
 */
#include "BatchRunner.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

namespace
{
    /** One bar on stderr for the whole run, only when stderr is a terminal. */
    class ProgressBar
    {
    public:
        ProgressBar() : enabled (isatty (STDERR_FILENO) != 0) {}

        bool isEnabled() const noexcept { return enabled; }

        /** Draws the bar if it changed; call with the output lock held. */
        void show (double fraction)
        {
            if (! enabled)
                return;

            // For example, a fraction of 0.37 fills 14 of the 40 cells.
            const int filled = juce::jlimit (0, width, (int) (fraction * width));
            // The bar is drawn only when the filled count changes, so a run draws it at most 41
            // times.
            if (filled == lastFilled)
                return;

            lastFilled = filled;
            std::fprintf (stderr, "\r[%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                          std::string ((size_t) (width - filled), ' ').c_str(), (int) (fraction * 100.0));
            std::fflush (stderr);
        }

        /** Takes the bar off its line, so that a message can be printed; show draws it again. */
        void clear()
        {
            if (enabled && lastFilled >= 0)
            {
                // A carriage return goes back to the line's start, and the ANSI sequence ESC [K
                // erases to the end of the line.
                std::fprintf (stderr, "\r\033[K");
                std::fflush (stderr);
                // Setting this to -1 makes the next show redraw, even at the same fill.
                lastFilled = -1;
            }
        }

    private:
        static constexpr int width = 40;
        bool enabled;
        int lastFilled = -1;
    };
}

BatchRunner::BatchRunner (std::vector<RenderRequest> r, RenderSettings s, int j)
    : requests (std::move (r)), settings (std::move (s)), jobs (std::max (1, j))
{
}

int BatchRunner::run()
{
    ProgressBar bar;
    std::mutex outputLock;
    std::atomic<juce::int64> framesDone { 0 };
    std::atomic<size_t> next { 0 };
    std::atomic<int> failures { 0 }, running { 0 };
    juce::int64 totalFrames = 0;

    // The bar's whole: every input's length, read from the headers alone.
    if (bar.isEnabled())
    {
        // An input whose header cannot be read adds no frames here. It fails later in its own job.
        for (const auto& request : requests)
        {
            std::string ignored;
            if (auto reader = AudioFileReader::open (request.input, ignored))
                totalFrames += reader->getLengthInFrames();
        }
    }

    const bool many = requests.size() > 1;

    const auto worker = [&]
    {
        // The post-increment hands each index to exactly one worker. Once the counter passes the
        // end, every worker's loop ends.
        for (size_t i = next++; i < requests.size(); i = next++)
        {
            const auto& request = requests[i];
            std::string error;
            RenderReport report;

            if (auto job = RenderJob::plan (request, settings, error))
                report = job->run (framesDone);
            else
                report.error = error;

            // The lock is held through all of this request's output, so lines from concurrent jobs
            // do not interleave with each other or with the bar.
            const std::lock_guard<std::mutex> lock (outputLock);
            bar.clear();

            if (! report.succeeded)
            {
                ++failures;
                std::fprintf (stderr, "murvo-render: error: %s%s\n", many ? (request.input + ": ").c_str() : "",
                              report.error.c_str());
                continue;
            }

            if (! report.warning.empty())
                std::fprintf (stderr, "murvo-render: warning: %s%s\n", many ? (request.input + ": ").c_str() : "",
                              report.warning.c_str());

            std::printf ("%s%s\n", many ? (request.input + ": ").c_str() : "", report.summary.c_str());
            std::printf ("wrote %s\n", report.written.c_str());
            std::fflush (stdout);
        }
        // This is decremented only after the worker has left its loop, so the dispatch loop below
        // ends after the last request is reported.
        --running;
    };

    // There are never more threads than requests. With no requests no thread starts, running is 0
    // and the loop below is skipped.
    const int threads = (int) std::min ((size_t) jobs, requests.size());
    running = threads;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back (worker);

    // The workers load and release their plug-ins through this thread's message loop.
    auto* messageManager = juce::MessageManager::getInstance();
    while (running > 0)
    {
        // Wakes at least every 20 ms to check running and redraw the bar.
        messageManager->runDispatchLoopUntil (20);

        if (bar.isEnabled() && totalFrames > 0)
        {
            const std::lock_guard<std::mutex> lock (outputLock);
            bar.show ((double) framesDone / (double) totalFrames);
        }
    }

    // By now every worker has left its loop, so these joins return without waiting on any
    // rendering.
    for (auto& thread : pool)
        thread.join();

    {
        const std::lock_guard<std::mutex> lock (outputLock);
        bar.clear();
    }
    return failures;
}
