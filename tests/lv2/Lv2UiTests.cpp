// Murvo.lv2's X11 UI opened by a bare host of our own on a private Xvfb, the way an LV2 host
// embeds it: the host makes a window, passes it as ui:parent with ui:resize, ui:touch and
// ui:idleInterface, and calls idle() while the user drags the knob (driven through XTest).
//
// The host keeps Xlib's default error handler, which ends the process on any X error, and it
// runs in a child process: an X error anywhere (the plug-in's own connection included) is a
// failed test, never a silently ignored one.

#include "Lv2TestHost.h"
#include "TestDisplay.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <algorithm>
#include <thread>
#include <string>
#include <vector>

namespace
{
    /** What the UI told the host, in order. */
    struct HostLog
    {
        struct Event { char kind; float value; };  // 'w' write, 'g' grab, 'r' release, 's' size
        std::vector<Event> events;
        int width = 0, height = 0;
        bool wrongThread = false;
        std::thread::id hostThread = std::this_thread::get_id();

        void note (char kind, float value)
        {
            wrongThread |= std::this_thread::get_id() != hostThread;
            events.push_back ({ kind, value });
        }
    };

    void writePort (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        auto& log = *static_cast<HostLog*> (controller);

        if (port == lv2ports::bass && size == sizeof (float) && protocol == 0)
            log.note ('w', *static_cast<const float*> (buffer));
        else
            log.note ('?', 0.0f);
    }

    int hostResize (LV2UI_Feature_Handle handle, int width, int height)
    {
        auto& log = *static_cast<HostLog*> (handle);
        log.width = width;
        log.height = height;
        log.note ('s', 0.0f);
        return 0;
    }

    void hostTouch (LV2UI_Feature_Handle handle, uint32_t port, bool grabbed)
    {
        static_cast<HostLog*> (handle)->note (port == lv2ports::bass ? (grabbed ? 'g' : 'r') : '?', 0.0f);
    }

    /** Exit codes of the bare host, each naming the step that failed. */
    enum Failure
    {
        passed = 0, noDisplay = 20, noLibrary, noUi, notInstantiated, noWidget, notInsideParent,
        wrongSize, sizeNotTold, noIdle, knobDidNotAutomate, gesturesWrong, calledOffHostThread,
        wrongScaledSize, scaledSizeNotTold
    };

    /** The host's UI loop for a while: idle calls at about 50 Hz, as suil-based hosts make
        them, and a round trip on the host's own connection so any X error surfaces. */
    void pump (Display* display, const LV2UI_Idle_Interface* idle, LV2UI_Handle ui, int milliseconds)
    {
        for (int t = 0; t < milliseconds; t += 20)
        {
            idle->idle (ui);
            XSync (display, False);
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
    }

    /** Press the knob 70 pixels above its centre, drag 50 pixels upwards, release; then keep
        the host's loop going until the release has reached the host (at most 15 s). */
    void dragKnob (Display* display, const LV2UI_Idle_Interface* idle, LV2UI_Handle ui, int windowX, int windowY,
                   const HostLog& log)
    {
        const int x = windowX + 150, y = windowY + 80;
        XTestFakeMotionEvent (display, -1, x, y, 0);
        XFlush (display);
        pump (display, idle, ui, 200);
        XTestFakeButtonEvent (display, 1, True, 0);
        XFlush (display);
        pump (display, idle, ui, 100);

        for (int step = 1; step <= 10; ++step)
        {
            XTestFakeMotionEvent (display, -1, x, y - 5 * step, 0);
            XFlush (display);
            pump (display, idle, ui, 40);
        }

        XTestFakeButtonEvent (display, 1, False, 0);
        XFlush (display);

        // A sanitised build on a loaded machine was once seen to take over 5 s to report the
        // release; a release that never comes still fails after 15.
        for (int t = 0; t < 15000 && (log.events.empty() || log.events.back().kind != 'r'); t += 100)
            pump (display, idle, ui, 100);
    }

    /** The drag's writes, framed by one grab and one release, ending near expected. */
    bool gestureIsFramed (const HostLog& log, float expected, Failure& failure)
    {
        std::string kinds;
        float last = -1.0f;

        for (auto& e : log.events)
            if (e.kind != 's')
            {
                kinds += e.kind;

                if (e.kind == 'w')
                    last = e.value;
            }

        std::fprintf (stderr, "bare host: events %s, last value %f\n", kinds.c_str(), (double) last);

        if (std::fabs (last - expected) > 0.005f)
            return (failure = knobDidNotAutomate), false;

        // g w w ... w r, nothing else.
        if (kinds.size() < 3 || kinds.front() != 'g' || kinds.back() != 'r'
            || kinds.find_first_not_of ('w', 1) != kinds.size() - 1)
            return (failure = gesturesWrong), false;

        return true;
    }

    /** The bare host, start to end; answers which step failed. */
    Failure runBareHost()
    {
        auto* display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return noDisplay;

        constexpr int windowX = 60, windowY = 40;
        const Window parent = XCreateSimpleWindow (display, DefaultRootWindow (display), windowX, windowY, 300, 300, 0, 0, 0);
        XMapWindow (display, parent);
        XSync (display, False);

        lv2host::Library library;

        if (! library.isLoaded())
            return noLibrary;

        auto* descriptor = library.ui (0u);

        if (descriptor == nullptr)
            return noUi;

        HostLog log;
        LV2UI_Resize resize { &log, hostResize };
        LV2UI_Touch touch { &log, hostTouch };
        const LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*> (parent) };
        const LV2_Feature resizeFeature { LV2_UI__resize, &resize };
        const LV2_Feature touchFeature { LV2_UI__touch, &touch };
        const LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
        const LV2_Feature* features[] = { &parentFeature, &resizeFeature, &touchFeature, &idleFeature, nullptr };

        LV2UI_Widget widget = nullptr;
        const auto bundle = lv2host::bundlePath() + "/";
        auto* ui = descriptor->instantiate (descriptor, lv2ports::stereoUri, bundle.c_str(), writePort, &log, &widget, features);

        if (ui == nullptr)
            return notInstantiated;

        if (widget == nullptr)
            return noWidget;

        auto* idle = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));

        if (idle == nullptr)
            return noIdle;

        // The host sends the port's current value, as hosts do after instantiating a UI.
        const float initial = lv2ports::bassDefault;
        descriptor->port_event (ui, lv2ports::bass, sizeof (float), 0, &initial);
        pump (display, idle, ui, 800);

        Window root = 0, widgetParent = 0, *children = nullptr;
        unsigned int numChildren = 0;
        XQueryTree (display, (Window) reinterpret_cast<std::uintptr_t> (widget), &root, &widgetParent, &children, &numChildren);

        if (children != nullptr)
            XFree (children);

        if (widgetParent != parent)
            return notInsideParent;

        XWindowAttributes attributes {};
        XGetWindowAttributes (display, (Window) reinterpret_cast<std::uintptr_t> (widget), &attributes);

        if (attributes.width != 300 || attributes.height != 300)
            return wrongSize;

        if (log.width != 300 || log.height != 300)
            return sizeNotTold;

        Failure failure = passed;

        // The drag from 0.22 ends at 0.42, written through the host, framed by touch.
        log.events.clear();
        dragKnob (display, idle, ui, windowX, windowY, log);

        if (! gestureIsFramed (log, 0.42f, failure))
            return failure;

        // The host moves Bass (automation, another UI): the knob follows, so the same drag
        // now starts from there.
        const float moved = 0.1f;
        descriptor->port_event (ui, lv2ports::bass, sizeof (float), 0, &moved);
        pump (display, idle, ui, 600);
        log.events.clear();
        dragKnob (display, idle, ui, windowX, windowY, log);

        if (! gestureIsFramed (log, 0.3f, failure))
            return failure;

        if (log.wrongThread)
            return calledOffHostThread;

        // The host closes the UI before its own window, as hosts do.
        descriptor->cleanup (ui);
        XSync (display, False);
        XDestroyWindow (display, parent);
        XSync (display, False);
        XCloseDisplay (display);
        return passed;
    }

    //==============================================================================
    /** The host's URID map: each URI its index + 1. */
    struct UridMap
    {
        std::vector<std::string> uris;

        static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
        {
            auto& self = *static_cast<UridMap*> (handle);

            for (size_t i = 0; i < self.uris.size(); ++i)
                if (self.uris[i] == uri)
                    return (LV2_URID) (i + 1);

            self.uris.push_back (uri);
            return (LV2_URID) self.uris.size();
        }
    };

    /** The desktop scale that bareHostPasses sets on the server before it starts the host
        (0: none, the desktop at 1). */
    int desktopScale = 0;

    /** Opens the UI with the host's ui:scaleFactor option at each scale of a table (or with
        no such option) and reads back the widget's size and the size the UI told the host. */
    Failure runScaledHosts()
    {
        auto* display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return noDisplay;

        const Window parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 900, 900, 0, 0, 0);
        XMapWindow (display, parent);
        XSync (display, False);

        lv2host::Library library;
        auto* descriptor = library.isLoaded() ? library.ui (0u) : nullptr;

        if (descriptor == nullptr)
            return noUi;

        // A host's scale wins, 1 included; where the host gives none, or one that is not a
        // scale, the UI draws at the desktop's.
        const int desktop = 300 * std::max (desktopScale, 1);
        struct Case { bool given; float scale; int size; };
        const Case cases[] = {
            { true, 2.0f, 600 }, { true, 1.5f, 450 }, { true, 1.0f, 300 },
            { true, std::nanf (""), desktop }, { true, 100.0f, desktop }, { true, -2.0f, desktop },
            { true, 0.0f, desktop }, { true, 9.0f, desktop }, { false, 0.0f, desktop },
        };

        for (auto& c : cases)
        {
            HostLog log;
            UridMap uridMap;
            LV2_URID_Map map { &uridMap, UridMap::map };
            const LV2_Options_Option options[] = {
                { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&uridMap, LV2_UI__scaleFactor), sizeof (float),
                  UridMap::map (&uridMap, LV2_ATOM__Float), &c.scale },
                { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
            };
            LV2UI_Resize resize { &log, hostResize };
            const LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*> (parent) };
            const LV2_Feature resizeFeature { LV2_UI__resize, &resize };
            const LV2_Feature mapFeature { LV2_URID__map, &map };
            const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
            const LV2_Feature* features[] = { &parentFeature, &resizeFeature, &mapFeature,
                                              c.given ? &optionsFeature : nullptr, nullptr };

            LV2UI_Widget widget = nullptr;
            const auto bundle = lv2host::bundlePath() + "/";
            auto* ui = descriptor->instantiate (descriptor, lv2ports::stereoUri, bundle.c_str(), writePort, &log, &widget, features);

            if (ui == nullptr || widget == nullptr)
                return notInstantiated;

            auto* idle = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
            pump (display, idle, ui, 300);

            XWindowAttributes attributes {};
            XGetWindowAttributes (display, (Window) reinterpret_cast<std::uintptr_t> (widget), &attributes);
            std::fprintf (stderr, "bare host: desktop %d, scale %g%s, window %d x %d, told %d x %d\n", desktopScale,
                          (double) c.scale, c.given ? "" : " (none given)", attributes.width, attributes.height,
                          log.width, log.height);

            if (attributes.width != c.size || attributes.height != c.size)
                return wrongScaledSize;

            if (log.width != c.size || log.height != c.size)
                return scaledSizeNotTold;

            descriptor->cleanup (ui);
            XSync (display, False);
        }

        XDestroyWindow (display, parent);
        XCloseDisplay (display);
        return passed;
    }

    /** Runs a bare host in a child process on a private X server; its exit status, or a
        failure message if it died or did not finish within a minute (a host that Xlib ends
        from inside a call that holds the message thread could hang in its exit handlers). */
    ::testing::AssertionResult bareHostPasses (Failure (*host)(), int desktopScaleToSet = 0)
    {
        testsupport::PrivateXServer server;

        if (! server.isRunning())
            return ::testing::AssertionFailure() << "Xvfb did not start";

        // Owned by this process for as long as the host runs, as a settings daemon owns it.
        std::unique_ptr<testsupport::DesktopScaleSetting> desktopSetting;
        desktopScale = desktopScaleToSet;

        if (desktopScale > 0)
        {
            desktopSetting = std::make_unique<testsupport::DesktopScaleSetting> (desktopScale);

            if (! desktopSetting->isSet())
                return ::testing::AssertionFailure() << "the desktop scale could not be set";
        }

        const pid_t child = fork();

        if (child < 0)
            return ::testing::AssertionFailure() << "fork failed";

        if (child == 0)
            _exit (host());

        int status = 0;
        pid_t waited = 0;

        for (int tenths = 0; tenths < 600 && waited == 0; ++tenths)
        {
            waited = waitpid (child, &status, WNOHANG);

            if (waited == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }

        if (waited == 0)
        {
            kill (child, SIGKILL);
            waitpid (child, &status, 0);
            return ::testing::AssertionFailure() << "the bare host did not finish within a minute";
        }

        if (! WIFEXITED (status))
            return ::testing::AssertionFailure() << "the bare host died from signal " << WTERMSIG (status);

        if (WEXITSTATUS (status) != passed)
            return ::testing::AssertionFailure() << "failed step " << WEXITSTATUS (status)
                                                 << " (1 is an X error under Xlib's default handler)";

        return ::testing::AssertionSuccess();
    }
}

//==============================================================================
TEST (Lv2Ui, OpensInTheHostWindowAndAutomatesThroughTheHostUnderXlibsDefaultErrorHandler)
{
    EXPECT_TRUE (bareHostPasses (runBareHost));
}

TEST (Lv2Ui, DrawsAtTheScaleTheHostAsksFor)
{
    EXPECT_TRUE (bareHostPasses (runScaledHosts));
}

TEST (Lv2Ui, OnADesktopScaledTo200PercentDrawsAtItWhereTheHostGivesNoScale)
{
    EXPECT_TRUE (bareHostPasses (runScaledHosts, 2));
}

TEST (Lv2Ui, RefusesWithoutAParentWindowOrForAnotherPlugin)
{
    testsupport::useNoDisplay();
    lv2host::Library library;
    auto* descriptor = library.ui (0u);
    ASSERT_NE (descriptor, nullptr);

    HostLog log;
    const LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*> (std::uintptr_t (0x1234)) };
    const LV2_Feature* withParent[] = { &parentFeature, nullptr };
    const LV2_Feature* withoutParent[] = { nullptr };
    const auto bundle = lv2host::bundlePath() + "/";
    LV2UI_Widget widget = nullptr;

    EXPECT_EQ (descriptor->instantiate (descriptor, lv2ports::stereoUri, bundle.c_str(), writePort, &log, &widget, nullptr), nullptr);
    EXPECT_EQ (descriptor->instantiate (descriptor, lv2ports::monoUri, bundle.c_str(), writePort, &log, &widget, withoutParent), nullptr);
    EXPECT_EQ (descriptor->instantiate (descriptor, "urn:someone:else", bundle.c_str(), writePort, &log, &widget, withParent), nullptr);
    EXPECT_EQ (descriptor->instantiate (descriptor, nullptr, bundle.c_str(), writePort, &log, &widget, withParent), nullptr);
    EXPECT_EQ (descriptor->instantiate (descriptor, lv2ports::stereoUri, bundle.c_str(), nullptr, &log, &widget, withParent), nullptr);
    EXPECT_EQ (widget, nullptr);
    EXPECT_TRUE (log.events.empty());
}
