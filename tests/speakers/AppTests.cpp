// The running app without PipeWire: what the knob's Bass does to the settings file.

#include "SpeakersApp.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

// The drag moves Bass from 0.3 to 0.5, since at ms = 2000 it is 0.3 + 2000 / 10000. The test hands
// tick() times measured from start rather than sleeping, so the one second of rest is counted in
// those given times.
TEST (SpeakersApp, TheKnobsBassIsSavedOnceTheKnobRestsNotWhileItMoves)
{
    // No sound server for the app to find: it only ticks.
    ::setenv ("PIPEWIRE_REMOTE", "murvo-test-no-such-daemon", 1);
    juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    const auto path = (folder.getFile().getFullPathName() + "/speakers.conf").toStdString();
    // Reloads the file on each call, so every check sees what is on disk, not the app's value in
    // memory.
    const auto savedBass = [&path] { return SpeakersSettings::load (path, nullptr).bass; };
    SpeakersSettings initial;
    initial.bass = 0.3f;
    // save() returns an empty string on success; ASSERT stops the test if the starting file could
    // not be written.
    ASSERT_EQ (initial.save (path), "");

    using namespace std::chrono;
    const auto start = steady_clock::now();
    {
        SpeakersApp app (path);
        // A drag: the editor moves Bass every 50 ms for 2 s; the GUI ticks every 200 ms.
        for (int ms = 0; ms <= 2000; ms += 50)
        {
            app.getProcessing().setBass (0.3f + (float) ms / 10000.0f);
            if (ms % 200 == 0)
                app.tick (start + milliseconds (ms));
        }
        // The ticks came at 0, 200, … 2000 ms, and Bass had changed before each of them, so none
        // of them saw the knob at rest.
        EXPECT_EQ (savedBass(), 0.3f) << "saved while the knob moved";

        // The last change was at 2000 ms and this tick is at 2600 ms: 600 ms of rest, under a
        // second.
        app.tick (start + milliseconds (2600));
        EXPECT_EQ (savedBass(), 0.3f) << "saved before the knob rested for a second";
        // This tick is 1200 ms after the last change, so the value 0.5 from ms = 2000 is written.
        app.tick (start + milliseconds (3200));
        EXPECT_EQ (savedBass(), 0.5f);

        // Moved again and the app quits before a second passed: saved on the way out.
        app.getProcessing().setBass (0.6f);
        // Only about 200 ms after the new value, so the file still holds 0.5.
        app.tick (start + milliseconds (3400));
        EXPECT_EQ (savedBass(), 0.5f);
    }
    // The app's scope has ended, and the value that had not yet rested is now in the file.
    EXPECT_EQ (savedBass(), 0.6f);
}

TEST (SpeakersApp, TheWindowSaysWhyMurvoIsNotActive)
{
    struct Case { bool connected, on, active; const char* device; const char* wanted; const char* reason; const char* expected; };
    // As the cases show, a missing connection wins over everything and "off" comes next. A reason
    // the summary carries is shown as it stands. A wanted device with no reason reads "the output
    // is not there", and a device with no reason that is not yet active reads "starting".
    const Case cases[] = {
        { false, true,  false, "",         "",         "",                                   "PipeWire is not running" },
        { true,  false, false, "Speakers", "",         "",                                   "switched off" },
        { true,  true,  false, "",         "",         "no built-in speakers found \xe2\x80\x94 choose an output",
                                                                                               "no built-in speakers found \xe2\x80\x94 choose an output" },
        { true,  true,  false, "",         "usb-desk", "the device is missing",              "the device is missing" },
        { true,  true,  false, "",         "usb-desk", "",                                   "the output is not there" },
        { true,  true,  false, "Speakers", "",         "another output is the default",      "another output is the default" },
        { true,  true,  false, "Speakers", "",         "the device plays another output: Headphones",
                                                                                               "the device plays another output: Headphones" },
        { true,  true,  false, "Speakers", "",         "",                                   "starting" },
        { true,  true,  true,  "Speakers", "",         "",                                   "active" },
    };
    for (const auto& c : cases)
    {
        // Names the failing case by its expected text.
        SCOPED_TRACE (c.expected);
        SpeakersApp::Summary summary;
        summary.connected = c.connected;
        summary.on = c.on;
        summary.active = c.active;
        summary.device = c.device;
        summary.wantedDevice = c.wanted;
        summary.reason = c.reason;
        EXPECT_EQ (SpeakersApp::explain (summary), c.expected);
    }
}
