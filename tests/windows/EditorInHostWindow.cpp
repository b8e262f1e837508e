/*
    murvo-windows-editor: Murvo's editor in one format, driven as a Windows host drives it, on
    the host's GUI thread (JUCE's message thread on Windows) with the host's message loop
    running, and looked at through the editor window's pixels:

      1. the editor opens in the host's window: a 300 x 300 child window showing the artwork;
      2. host automation moves the knob: after each change of Bass, the editor's picture
         becomes the one for the new value within the panel's 50 ms refresh tick plus a margin
         for the paint, counted in the time the host's GUI thread could run (see
         RunQueueWait); each value shows its own picture, the same one every time it is shown;
      3. dragging the knob with the mouse sends the host the new values, inside one gesture;
      4. closed and reopened, the editor shows the value the host set while it was closed;
         the instance is closed, and a second instance goes through all of it again.

    Prints the latency of every change. Exits 0 when every check passed.

      murvo-windows-editor vst2|vst3|vst3-playing|lv2

    vst3-playing: the VST3 host's transport plays, and its audio thread processes blocks
    that carry the automation (JUCE's controller then keeps the host's value to itself).
*/
#include "MainReturned.h"
#include "EditorHost.h"
#include "WindowsTestHost.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

using namespace wintest;

namespace
{
    /** The panel reads Bass every 50 ms (MurvoUI::refreshIntervalMs). The paint that follows
        may wait behind other work on a loaded 2-core machine running Wine: 100 ms more are
        allowed before a change counts as not shown in time. */
    constexpr double refreshTickMs = 50.0, paintMarginMs = 100.0;

    /** How long the test watches the editor after a change before taking its picture as
        settled: well past the tick and the margin, even on a loaded machine. */
    constexpr Milliseconds settleTime { 600 };

    /** The time this thread (the host's GUI thread, where the editor's timers and paints run)
        has spent ready to run but kept waiting by the machine's other work: the Linux
        scheduler's run-queue wait, read through Wine's view of the file system. On a loaded
        2-core machine a 50 ms tick can be held up for longer than that by the scheduler alone;
        that time is not the editor's. 0 where it cannot be read (not under Wine). */
    class RunQueueWait
    {
    public:
        double milliseconds() const
        {
            std::ifstream schedstat ("Z:\\proc\\thread-self\\schedstat");
            unsigned long long running = 0, waiting = 0;

            if (! (schedstat >> running >> waiting))
                return 0.0;

            return (double) waiting / 1.0e6;
        }
    };

    const char* formatName = "";
    bool failed = false;

    void check (bool condition, const std::string& what)
    {
        if (! condition)
        {
            std::fprintf (stderr, "murvo-windows-editor %s: %s\n", formatName, what.c_str());
            failed = true;
        }
    }

    std::string show (float bass)
    {
        char text[16];
        std::snprintf (text, sizeof (text), "%.3f", (double) bass);
        return text;
    }

    //==============================================================================
    /** The pictures the editor showed, by value of Bass, across openings and instances: a
        value always shows the same picture, and no two values show the same one. */
    class PictureBook
    {
    public:
        void expect (float bass, const Picture& shown)
        {
            if (auto known = pictures.find (bass); known != pictures.end())
            {
                check (known->second.matches (shown), "Bass " + show (bass) + " shows another picture than before");
                return;
            }

            for (auto& [other, picture] : pictures)
                check (! picture.matches (shown), "Bass " + show (bass) + " and " + show (other)
                                             + " show the same picture: the knob does not follow Bass");

            pictures[bass] = shown;
        }

    private:
        std::map<float, Picture> pictures;
    };

    //==============================================================================
    /** One instance's whole life in the host, with the checks of each step. */
    class Session
    {
    public:
        Session (EditorHost& p, HostWindow& w, PictureBook& b) : plugin (p), host (w), book (b) {}

        void run()
        {
            if (! open())
                return;

            book.expect (plugin.hostBass(), settledPicture());

            // Each change comes 25 ms later than the one before would have it: the changes
            // fall at every point of the refresh tick, the worst one included, even for a
            // tick of up to 200 ms.
            int extraWaitMs = 0;

            for (float bass : { 0.9f, 0.1f, 0.6f, 0.75f, 0.05f, 0.45f, 1.0f, 0.3f })
            {
                runLoop (Milliseconds (extraWaitMs));
                automateAndWatch (bass);
                extraWaitMs += 25;
            }

            drag();

            // Set while the editor is closed; the reopened editor shows it.
            close();
            plugin.automate (0.9f);

            if (! open())
                return;

            check (plugin.hostBass() == 0.9f, "Bass is not the value the host set");
            book.expect (0.9f, settledPicture());
            close();
        }

    private:
        bool open()
        {
            if (! plugin.openEditor (host.handle()))
            {
                check (false, "the editor did not open");
                return false;
            }

            runLoop (Milliseconds (300));
            editor = host.pluginWindow();
            const auto picture = capture (editor);
            check (picture.width == 300 && picture.height == 300,
                   "the editor's window is " + std::to_string (picture.width) + " x " + std::to_string (picture.height)
                       + ", not 300 x 300");
            // The artwork has thousands of colours; an empty or unpainted window has one.
            check (picture.countColours() > 500, "the editor's window does not show the artwork ("
                                                    + std::to_string (picture.countColours()) + " colours)");
            return editor != nullptr;
        }

        void close()
        {
            plugin.closeEditor();
            runLoop (Milliseconds (50));
            check (host.pluginWindow() == nullptr, "the editor's window is still in the host's after closing");
        }

        void runLoop (Milliseconds duration)
        {
            runMessageLoop (duration, [this] { plugin.idle(); });
        }

        Picture settledPicture()
        {
            runLoop (settleTime);
            return capture (editor);
        }

        /** Sets Bass as the host and watches the editor until it has settled: the latency is
            the time from the change to the last change of the picture. */
        void automateAndWatch (float bass)
        {
            const auto before = capture (editor);
            auto shown = before;
            double lastChangeMs = -1.0, keptWaitingMs = 0.0;

            const RunQueueWait runQueue;
            const auto waitedBefore = runQueue.milliseconds();
            const auto start = Clock::now();
            plugin.automate (bass);

            runLoop (settleTime, [&]
            {
                auto now = capture (editor);

                if (! now.matches (shown))
                {
                    lastChangeMs = millisecondsSince (start);
                    keptWaitingMs = runQueue.milliseconds() - waitedBefore;
                    shown = std::move (now);
                }
            });

            if (shown.matches (before))
            {
                check (false, "host automation to " + show (bass) + " did not move the knob: the editor's picture stayed the same");
                return;
            }

            // The GUI thread's time: what the scheduler kept it waiting is not the editor's.
            const auto editorMs = lastChangeMs - keptWaitingMs;
            std::printf ("%s: Bass set to %s, shown after %.1f ms (%.1f ms of them the GUI thread was kept waiting)\n",
                         formatName, show (bass).c_str(), lastChangeMs, keptWaitingMs);
            check (editorMs <= refreshTickMs + paintMarginMs,
                   "Bass " + show (bass) + " was shown only after " + std::to_string ((int) lastChangeMs) + " ms, "
                       + std::to_string ((int) editorMs) + " ms of the GUI thread's time");
            book.expect (bass, shown);
        }

        void runLoop (Milliseconds duration, const std::function<void()>& look)
        {
            runMessageLoop (duration, [&] { plugin.idle(); look(); });
        }

        /** Drags the knob 50 pixels up from its centre (the panel's knob: 220 x 220 at 40, 40):
            the host hears one gesture holding the new values, ending on the value it holds. */
        void drag()
        {
            const float startBass = plugin.hostBass();
            const auto before = capture (editor);
            plugin.events.clear();

            dragUp (editor, { 150, 150 }, 50, [this] { plugin.idle(); });
            const auto after = settledPicture();

            std::string kinds;
            float lastValue = -1.0f;

            for (auto& e : plugin.events)
            {
                kinds += e.kind == HostEvent::begin ? 'b' : e.kind == HostEvent::end ? 'e' : 'v';

                if (e.kind == HostEvent::value)
                    lastValue = e.bass;
            }

            std::printf ("%s: dragged the knob from %s: the host heard %s, last value %s\n", formatName,
                         show (startBass).c_str(), kinds.c_str(), show (lastValue).c_str());

            // b v v ... v e: one gesture, at least one value, nothing outside it.
            const bool oneGesture = kinds.size() >= 3 && kinds.front() == 'b' && kinds.back() == 'e'
                                 && kinds.find_first_not_of ('v', 1) == kinds.size() - 1;
            check (oneGesture, "the drag did not reach the host as one gesture (heard \"" + kinds + "\")");

            // 50 pixels up turn the knob by 0.2.
            check (lastValue > startBass + 0.1f, "the drag did not turn the knob up (last value " + show (lastValue) + ")");
            check (plugin.hostBass() == lastValue, "the host holds " + show (plugin.hostBass()) + ", not the last value sent");
            check (! after.matches (before), "the editor's picture did not change when the knob was dragged");
            book.expect (plugin.hostBass(), after);
        }

        EditorHost& plugin;
        HostWindow& host;
        PictureBook& book;
        HWND editor = nullptr;
    };

    struct Format
    {
        const char* name;
        std::unique_ptr<EditorHost> (*makeHost)();
        std::string library;   // unloaded once its last instance has gone
    };

    const Format formats[] {
        { "vst2", makeVst2Host, MURVO_VST2_PLUGIN },
        { "vst3", [] { return makeVst3Host (Vst3Transport::stopped); }, MURVO_VST3_LIBRARY },
        { "vst3-playing", [] { return makeVst3Host (Vst3Transport::playing); }, MURVO_VST3_LIBRARY },
        { "lv2", makeLv2Host, std::string (MURVO_LV2_BUNDLE_DIR) + "/MurvoLV2.dll" }
    };
}

int main (int argc, char** argv)
{
    wintest::announceWhenMainReturns();

    const Format* format = nullptr;

    for (auto& f : formats)
        if (argc == 2 && std::strcmp (argv[1], f.name) == 0)
            format = &f;

    if (format == nullptr)
    {
        std::fprintf (stderr, "usage: murvo-windows-editor vst2|vst3|vst3-playing|lv2\n");
        return 2;
    }

    formatName = format->name;
    HostWindow host;

    if (host.handle() == nullptr)
    {
        std::fprintf (stderr, "murvo-windows-editor: no host window (no display?)\n");
        return 1;
    }

    // Two instances one after the other: the second starts JUCE's GUI layer again after the
    // first has shut it down, and the DLL is unloaded after each.
    PictureBook book;

    for (int instance = 1; instance <= 2 && ! failed; ++instance)
    {
        auto plugin = format->makeHost();
        check (plugin->whatFailed().empty(), "instance " + std::to_string (instance) + ": " + plugin->whatFailed());

        if (plugin->whatFailed().empty())
        {
            Session session (*plugin, host, book);
            session.run();
        }

        plugin.reset();
        check (GetModuleHandleA (format->library.c_str()) == nullptr,
               "instance " + std::to_string (instance) + ": the DLL is still loaded after its instance has gone");
    }

    if (! failed)
        std::printf ("%s: opened, automated, dragged, closed and reopened the editor, in two instances, each unloaded\n", formatName);

    return failed ? 1 : 0;
}
