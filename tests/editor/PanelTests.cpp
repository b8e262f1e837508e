// The main panel as a host sees it: what the knob sends (values and gestures), what the
// 50 ms refresh shows, and when the refresh runs.

#include "EditorTestSupport.h"

#include "Components/MurvoUI.h"
#include "Components/ZKVSlider.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

using namespace editortest;

namespace
{
    /** A processor with its editor open, as a host has it after opening the window. */
    class OpenEditor : public ::testing::Test
    {
    protected:
        // If an ASSERT here fails, the test body is skipped but TearDown still runs, and both
        // reset and closeEditor cope with null.
        void SetUp() override
        {
            // Ownership passes to the unique_ptr; the editor also becomes the processor's active
            // editor until closeEditor tells the processor.
            editor.reset (processor.createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            parts = std::make_unique<EditorParts> (*editor);
            ASSERT_NE (parts->panel, nullptr);
            ASSERT_NE (parts->knob, nullptr);
            ASSERT_NE (parts->glow, nullptr);
        }

        void TearDown() override
        {
            // parts holds raw pointers into the editor, so it goes first.
            parts.reset();
            closeEditor (processor, editor);
        }

        /** Sets the parameter as host automation does: without telling anyone. */
        void automate (float value)  { processor.setParameter (0, value); }

        // A 1e-6 tolerance absorbs float-to-double conversion: knobShows(0.7f) compares against
        // 0.699999988, as the parameter is a float.
        bool knobShows (double value) const { return std::abs (parts->knob->getValue() - value) < 1.0e-6; }

        // Declared first, so the processor is destroyed after the editor and parts.
        MurvoAudioProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        std::unique_ptr<EditorParts> parts;
    };

    // The knob is 220 x 220 at (40, 40), so this local point is its middle, well inside its
    // bounds.
    const juce::Point<float> knobCentre { 110.0f, 110.0f };
}

//==============================================================================
TEST_F (OpenEditor, ChildrenHaveTheirBoundsBackToFrontAndClicksLandWhereTheyShould)
{
    auto& panel = *parts->panel;
    // Three children, in the order EditorParts relies on.
    ASSERT_EQ (panel.getNumChildComponents(), 3);

    EXPECT_EQ (parts->glow->getName(), "new button");
    EXPECT_EQ (parts->glow->getBounds(), juce::Rectangle<int> (0, 0, 300, 300));
    EXPECT_EQ (parts->label->getName(), "new label");
    EXPECT_EQ (parts->label->getBounds(), juce::Rectangle<int> (256, 96, 40, 48));
    EXPECT_EQ (parts->label->getText(), "1.1.1");
    EXPECT_EQ (parts->label->getJustificationType(), juce::Justification (juce::Justification::bottomRight));
    EXPECT_FLOAT_EQ (parts->label->getFont().getHeight(), 11.0f);
    EXPECT_FALSE (parts->label->isEditable());
    EXPECT_EQ (parts->label->findColour (juce::Label::textColourId), juce::Colours::black);
    EXPECT_EQ (parts->knob->getBounds(), juce::Rectangle<int> (40, 40, 220, 220));

    // The glow takes every click the label and the knob do not.
    EXPECT_EQ (panel.getComponentAt (5, 5), parts->glow);
    // (150, 290) lies below the knob, which ends at y = 260, so the full-panel glow takes it.
    EXPECT_EQ (panel.getComponentAt (150, 290), parts->glow);
    // (150, 150) is inside the knob's 40..260 square, and the knob is in front of the glow.
    EXPECT_EQ (panel.getComponentAt (150, 150), parts->knob);
    // (270, 100) is right of the knob's edge at x = 260 and inside the label's 256..296 by 96..144
    // box.
    EXPECT_EQ (panel.getComponentAt (270, 100), parts->label);
}

TEST_F (OpenEditor, KnobIsAContinuousVerticalDragRotaryWithoutTextBox)
{
    auto& knob = *parts->knob;
    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (knob.getMinimum(), 0.0);
    EXPECT_EQ (knob.getMaximum(), 1.0);
    // An interval of 0 means no snapping, so a drag can give any value in 0..1.
    EXPECT_EQ (knob.getInterval(), 0.0);
    EXPECT_TRUE (knob.isDoubleClickReturnEnabled());
    EXPECT_EQ (knob.getDoubleClickReturnValue(), 0.2);
}

//==============================================================================
TEST_F (OpenEditor, RefreshMovesKnobAndGlowToTheParameterAndSendsNothingBack)
{
    // Attached after SetUp, so only what follows is recorded.
    HostRecorder host (processor);
    automate (0.7f);

    // The panel does not read the parameter until its first tick.
    EXPECT_EQ (parts->knob->getValue(), 0.0);
    // Alpha 1 is a component's default before any refresh has touched the glow.
    EXPECT_EQ (parts->glow->getAlpha(), 1.0f);

    // runUntil runs the message loop, so the panel's timer can tick and read the parameter.
    ASSERT_TRUE (runUntil ([&] { return knobShows (0.7f); }));
    // The glow's alpha follows the value; the 1/255 tolerance allows one step of the stored alpha.
    EXPECT_NEAR (parts->glow->getAlpha(), 0.7f, 1.0f / 255.0f);

    // Host automation while the window is open.
    automate (0.3f);
    ASSERT_TRUE (runUntil ([&] { return knobShows (0.3f); }));
    EXPECT_NEAR (parts->glow->getAlpha(), 0.3f, 1.0f / 255.0f);

    automate (0.0f);
    ASSERT_TRUE (runUntil ([&] { return knobShows (0.0); }));
    EXPECT_EQ (parts->glow->getAlpha(), 0.0f);

    // setParameter sends no events itself, so any event here would have come from the refresh.
    EXPECT_TRUE (host.events.empty());
    // Nothing written back overwrote the last automated value.
    EXPECT_EQ (processor.getParameter (0), 0.0f);
}

TEST_F (OpenEditor, ValuesOutsideZeroToOneShowClamped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // Each stored value and what knob and glow show after one refresh: out-of-range and infinite
    // values go to the nearer end, NaN shows as 0.
    const struct { float stored; double shown; } cases[] = {
        { 7.0f, 1.0 }, { -3.0f, 0.0 }, { 1.0001f, 1.0 }, { inf, 1.0 }, { -inf, 0.0 },
        { nan, 0.0 }, { 0.25f, 0.25 },
    };

    HostRecorder host (processor);

    for (const auto& c : cases)
    {
        automate (c.stored);
        // Called directly, so each case is checked after exactly one refresh, with no wait for the
        // timer.
        parts->panel->updateUI();

        // The expected value goes through float as the parameter does; for these cases both are
        // exact.
        EXPECT_DOUBLE_EQ (parts->knob->getValue(), (double) (float) c.shown) << "stored " << c.stored;
        EXPECT_NEAR (parts->glow->getAlpha(), (float) c.shown, 1.0f / 255.0f) << "stored " << c.stored;

        // And it still paints.
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
        // A snapshot of the full width shows the editor paints at each clamped value.
        EXPECT_EQ (image.getWidth(), 300);
    }

    EXPECT_TRUE (host.events.empty());
}

//==============================================================================
struct DragCase
{
    // How far the mouse is dragged up from the knob centre.
    float pixelsUp;
    // The last value the host must receive.
    float expected;

    friend std::ostream& operator<< (std::ostream& out, const DragCase& c)
    {
        return out << c.pixelsUp << " px up from 0.5 -> " << c.expected;
    }
};

// Adds a parameter to the open-editor fixture, so each DragCase runs on a freshly opened editor.
class KnobDrag : public OpenEditor, public ::testing::WithParamInterface<DragCase> {};

TEST_P (KnobDrag, SendsTheValueBetweenOneBeginAndOneEnd)
{
    const auto& c = GetParam();
    automate (0.5f);
    // The refresh puts 0.5 into the knob itself, where the drag starts.
    parts->panel->updateUI();

    // Created after that refresh, so only the gesture is recorded.
    HostRecorder host (processor);
    auto& knob = *parts->knob;

    knob.mouseDown (mouseEvent (knob, knobCentre, knobCentre));
    // 10 px steps up to pixelsUp, e.g. 100 px gives ten drag events at 10, 20 ... 100 px.
    for (float up = 10.0f; up <= c.pixelsUp; up += 10.0f)
        knob.mouseDrag (mouseEvent (knob, knobCentre.translated (0.0f, -up), knobCentre, 1, true));
    knob.mouseUp (mouseEvent (knob, knobCentre.translated (0.0f, -c.pixelsUp), knobCentre, 1, true));

    ASSERT_GE (host.events.size(), 3u);
    EXPECT_EQ (host.events.front(), "begin 0");
    EXPECT_EQ (host.events.back(), "end 0");
    EXPECT_EQ (host.count ("begin"), 1);
    EXPECT_EQ (host.count ("end"), 1);
    // The value just before the end is the final one: from 0.5, 100 px up gives 0.9, i.e. 0.004
    // per pixel; 200 px would give 1.3, held at the range's top, 1.0.
    EXPECT_EQ (host.events[host.events.size() - 2], formatValue (0, c.expected));
    EXPECT_NEAR (processor.getParameter (0), c.expected, 1.0e-6f);
}

INSTANTIATE_TEST_SUITE_P (MurvoUI, KnobDrag,
                          ::testing::Values (DragCase { 100.0f, 0.9f }, DragCase { 200.0f, 1.0f }));

TEST_F (OpenEditor, DoubleClickSetsPointTwoBetweenGestures)
{
    automate (0.8f);
    // Starting at 0.8 makes the return to 0.2 a real change that the host must receive.
    parts->panel->updateUI();

    HostRecorder host (processor);
    auto& knob = *parts->knob;

    // As JUCE delivers a double-click: two presses, then the double-click after the second release.
    knob.mouseDown (mouseEvent (knob, knobCentre, knobCentre, 1));
    // A press and release without movement still makes its own begin and end pair.
    knob.mouseUp (mouseEvent (knob, knobCentre, knobCentre, 1));
    knob.mouseDown (mouseEvent (knob, knobCentre, knobCentre, 2));
    knob.mouseUp (mouseEvent (knob, knobCentre, knobCentre, 2));
    // The double-click comes after the second release and gets a third gesture around the 0.2
    // value.
    knob.mouseDoubleClick (mouseEvent (knob, knobCentre, knobCentre, 2));

    const std::vector<std::string> expected { "begin 0", "end 0", "begin 0", "end 0",
                                              "begin 0", formatValue (0, 0.2f), "end 0" };
    EXPECT_EQ (host.events, expected);
    EXPECT_FLOAT_EQ (processor.getParameter (0), 0.2f);
}

TEST_F (OpenEditor, ClickWithoutMovementSendsBeginAndEndAndNoValue)
{
    automate (0.4f);
    parts->panel->updateUI();

    HostRecorder host (processor);
    auto& knob = *parts->knob;

    knob.mouseDown (mouseEvent (knob, knobCentre, knobCentre));
    // No drag, so the gesture carries no value and the parameter stays at 0.4.
    knob.mouseUp (mouseEvent (knob, knobCentre, knobCentre));

    const std::vector<std::string> expected { "begin 0", "end 0" };
    EXPECT_EQ (host.events, expected);
    EXPECT_FLOAT_EQ (processor.getParameter (0), 0.4f);
}

TEST_F (OpenEditor, ClickOnTheGlowDoesNothing)
{
    // No refresh is needed: only the parameter and the events are checked.
    automate (0.4f);
    HostRecorder host (processor);
    // Delivered as the component tree delivers them, through Component's public interface.
    juce::Component& glow = *parts->glow;

    // (5, 5) is outside both the knob and the label, where only the glow lies.
    glow.mouseDown (mouseEvent (glow, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
    glow.mouseUp (mouseEvent (glow, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
    // Running the loop catches anything the press might have queued, and the refresh ticks
    // meanwhile without sending to the host.
    runFor (20);

    EXPECT_TRUE (host.events.empty());
    EXPECT_FLOAT_EQ (processor.getParameter (0), 0.4f);
}

//==============================================================================
TEST_F (OpenEditor, ThePanelsOwnVisibilityStartsAndStopsTheRefresh)
{
    auto& panel = *parts->panel;
    EXPECT_TRUE (panel.isTimerRunning (0));
    // Timer 0 is the refresh, every 50 ms.
    EXPECT_EQ (panel.getTimerInterval (0), 50);

    // Hiding the shell, the panel's parent, leaves the refresh running.
    editor->setVisible (true);
    // Showing and then hiding makes the shell's visibility actually change.
    editor->setVisible (false);
    EXPECT_TRUE (panel.isTimerRunning (0));

    panel.setVisible (false);
    // Only the panel's own visibility stops the timer.
    EXPECT_FALSE (panel.isTimerRunning (0));

    automate (0.9f);
    // 200 ms covers four refresh intervals, yet the knob keeps its starting 0 since no tick runs.
    runFor (200);
    EXPECT_EQ (parts->knob->getValue(), 0.0);

    panel.setVisible (true);
    EXPECT_TRUE (panel.isTimerRunning (0));
    // Visible again, the timer restarts and the next tick catches up with 0.9.
    EXPECT_TRUE (runUntil ([&] { return knobShows (0.9f); }));
}

//==============================================================================
TEST_F (OpenEditor, HoveredAndPressedGlowDrawsTheSameImageAsIdle)
{
    // The glow's button has no images of its own for the mouse: hovered or pressed, it shows
    // its normal image, with no overlay, so the panel looks the same whatever the mouse does.
    automate (0.7f);
    auto& panel = *parts->panel;
    // Visible, so the snapshots draw the panel.
    panel.setVisible (true);
    auto& glow = *parts->glow;
    // Alpha is set by hand, as a refresh at 0.7 would set it, so the test does not wait for the
    // timer.
    glow.setAlpha (0.7f);

    // Scale 1 with children, so the glow is part of every image.
    const auto snapshot = [&panel] { return panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f); };

    const auto countDifferences = [] (const juce::Image& a, const juce::Image& b)
    {
        int different = 0;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                different += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

        return different;
    };

    glow.setState (juce::Button::buttonNormal);
    const auto idle = snapshot();

    glow.setAlpha (0.0f);
    const auto withoutGlow = snapshot();
    glow.setAlpha (0.7f);
    // The control: without it, equal images in the loop below would prove nothing.
    ASSERT_GT (countDifferences (idle, withoutGlow), 1000) << "the control: the glow shows";

    for (const auto state : { juce::Button::buttonOver, juce::Button::buttonDown })
    {
        // Each state must draw exactly the idle image.
        glow.setState (state);
        EXPECT_EQ (countDifferences (snapshot(), idle), 0) << "button state " << (int) state;
    }

    // Back to normal, so no button state outlives the test.
    glow.setState (juce::Button::buttonNormal);
}

//==============================================================================
// On Windows the panel paints its window's queued repaints by timer only while the display's
// vertical blanks (which JUCE paints on) do not come: under Wine they never come, on real
// Windows they do, and the timer must then stay off.
TEST (RepaintPump, RunsOnlyWhileNoVerticalBlankHasComeForAQuarterSecond)
{
    using Watch = QueuedRepaints::VBlankWatch;
    struct Case
    {
        const char* what;
        // When the window was shown, the start of the silence count.
        juce::uint32 shownAt;
        std::vector<juce::uint32> blanks;        // when vertical blanks arrive
        std::vector<std::pair<juce::uint32, bool>> looks;   // (time, must pump)
    };
    std::vector<juce::uint32> every16ms;
    // Blanks every 16 ms from 1000 to 3000, close to 60 Hz, so silence never reaches 250 ms.
    for (juce::uint32 t = 1000; t <= 3000; t += 16)
        every16ms.push_back (t);

    // Traced: with no blank, 1249 - 1000 = 249 ms is short of 250, so no pump, and 1250 pumps;
    // with the last blank at 1048, silence reaches 250 at 1298, and the blank at 2000 stops the
    // pump by 2001; in the wrap case 0xEA is 250 ms after 0xFFFFFFF0 modulo 2^32, and 0xE9 is 249.
    const Case cases[] = {
        { "no blank ever comes (Wine)", 1000, {}, { { 1000, false }, { 1249, false }, { 1250, true }, { 5000, true } } },
        { "blanks at 60 Hz (a real display)", 1000, every16ms, { { 1300, false }, { 2000, false }, { 3000, false } } },
        { "blanks stop, then come back", 1000, { 1016, 1032, 1048, 2000 },
          { { 1200, false }, { 1297, false }, { 1298, true }, { 1999, true }, { 2001, false } } },
        { "the millisecond counter wraps", 0xFFFFFF00u, { 0xFFFFFFF0u },
          { { 0x00000010u, false }, { 0x000000E9u, false }, { 0x000000EAu, true } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Watch watch;
        watch.restart (c.shownAt);
        size_t nextBlank = 0;
        for (const auto& [time, mustPump] : c.looks)
        {
            // Feeds every blank up to the current look; offsets from shownAt in unsigned
            // arithmetic keep the order across the wrap, e.g. 0xFFFFFFF0 - 0xFFFFFF00 = 0xF0 is
            // below 0x10 - 0xFFFFFF00 = 0x110.
            while (nextBlank < c.blanks.size() && c.blanks[nextBlank] - c.shownAt <= time - c.shownAt)
                watch.blankArrived (c.blanks[nextBlank++]);
            EXPECT_EQ (watch.mustPump (time), mustPump) << "at " << time;
        }
    }
    // The case times above rest on this 250 ms silence.
    EXPECT_EQ (Watch::silenceMs, 250u);
}
