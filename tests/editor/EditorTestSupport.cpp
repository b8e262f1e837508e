/*
 * Shared helpers for the editor tests. A global gtest environment brings JUCE's GUI up once for
 * the whole run without any X display. HostRecorder listens on a processor and writes each
 * host-facing callback as a short string. EditorParts finds the panel and its children in an
 * editor by child index. The remaining functions build mouse events, close an editor in the order
 * a format adapter uses, and run the message loop.
 */
#include "TestDisplay.h"
#include "EditorTestSupport.h"

#include "Components/MurvoUI.h"
#include "Components/ZKVSlider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
    /** One JUCE GUI initialisation (message manager, desktop, image cache) for the whole run,
        with no X server. JUCE falls back to display :0 when DISPLAY is empty, which is where
        another test program's private Xvfb may come and go; a display name that cannot be
        opened keeps these tests, and the tools they start, off every server. */
    class GuiEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            // The display setting is made before the GUI initialiser exists, so JUCE's desktop
            // starts under it.
            testsupport::useNoDisplay();
            gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        }

        // Resetting here shuts JUCE's GUI down after the last test.
        void TearDown() override  { gui.reset(); }

    private:
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    };

    // Registering during static initialisation hands the environment to gtest, which calls SetUp
    // before the first test and TearDown after the last; the pointer is kept only so the call
    // happens.
    [[maybe_unused]] ::testing::Environment* const guiEnvironment
        = ::testing::AddGlobalTestEnvironment (new GuiEnvironment());
}

namespace editortest
{
    std::string formatValue (int index, float value)
    {
        char text[64];
        // Three decimals let tests compare events as strings, e.g. index 0 and 0.9f give "value 0
        // 0.900", so float error below the third decimal does not matter.
        std::snprintf (text, sizeof (text), "value %d %.3f", index, (double) value);
        return text;
    }

    HostRecorder::HostRecorder (juce::AudioProcessor& processorToWatch)
        : processor (processorToWatch)
    {
        // Paired with removeListener in the destructor, so a recorder must not outlive the
        // processor it watches.
        processor.addListener (this);
    }

    HostRecorder::~HostRecorder()
    {
        processor.removeListener (this);
    }

    void HostRecorder::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
    {
        events.push_back (formatValue (index, value));
        values.push_back (value);
    }

    void HostRecorder::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
    {
        events.push_back ("changed");
    }

    void HostRecorder::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
    {
        events.push_back ("begin " + std::to_string (index));
    }

    void HostRecorder::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
    {
        events.push_back ("end " + std::to_string (index));
    }

    int HostRecorder::count (const std::string& kind) const
    {
        // rfind at position 0 is a prefix test, so "begin" matches "begin 0" whatever the index.
        return (int) std::count_if (events.begin(), events.end(),
                                    [&] (const std::string& e) { return e.rfind (kind, 0) == 0; });
    }

    EditorParts::EditorParts (juce::AudioProcessorEditor& editor)
    {
        // A null panel returns at once, leaving all four pointers null.
        panel = dynamic_cast<MurvoUI*> (editor.getChildComponent (0));
        if (panel == nullptr)
            return;

        // Indices follow the panel's back-to-front order: 0 glow, 1 label, 2 knob; a child of
        // another type leaves its pointer null.
        glow = dynamic_cast<juce::ImageButton*> (panel->getChildComponent (0));
        label = dynamic_cast<juce::Label*> (panel->getChildComponent (1));
        knob = dynamic_cast<ZKVSlider*> (panel->getChildComponent (2));
    }

    juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position,
                                 juce::Point<float> downPosition, int clicks, bool dragged)
    {
        // One timestamp serves as both event time and press time.
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                 juce::MouseInputSource::defaultPressure,
                                 juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation,
                                 juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY,
                                 &target, &target, now, downPosition, now, clicks, dragged);
    }

    void closeEditor (juce::AudioProcessor& processor, std::unique_ptr<juce::AudioProcessorEditor>& editor)
    {
        // The processor hears of the deletion while the editor still exists, so it drops its
        // active-editor pointer first; a null editor only resets.
        if (editor != nullptr)
            processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    bool runUntil (const std::function<bool()>& done, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        // done is checked before any waiting, so a condition that already holds returns true
        // without running the loop.
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() >= deadline)
                return false;
            // Short 5 ms slices recheck done often; a timeout can run over by about one slice.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    void runFor (int ms)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }
}
