// The editor window as a host opens and closes it.

#include "EditorTestSupport.h"

#include "Components/MurvoUI.h"
#include "Components/ZKVSlider.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <memory>

using namespace editortest;

TEST (MurvoAudioProcessorEditor, IsA300By300ShellCoveredByThePanel)
{
    MurvoAudioProcessor processor;
    ASSERT_TRUE (processor.hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (dynamic_cast<MurvoAudioProcessorEditor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 300, 300));
    EXPECT_FALSE (editor->isResizable());

    ASSERT_EQ (editor->getNumChildComponents(), 1);
    auto* panel = dynamic_cast<MurvoUI*> (editor->getChildComponent (0));
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 300, 300));
    EXPECT_TRUE (panel->isVisible());
    EXPECT_EQ (processor.getActiveEditor(), editor.get());

    closeEditor (processor, editor);
}

TEST (MurvoAudioProcessorEditor, OpensClosesAndReopensAnyNumberOfTimes)
{
    MurvoAudioProcessor processor;
    HostRecorder host (processor);

    for (int i = 0; i < 40; ++i)
    {
        const float value = (float) (i % 10) / 10.0f + 0.05f;
        processor.setParameter (0, value);

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        const EditorParts parts (*editor);
        ASSERT_NE (parts.knob, nullptr);

        juce::Component::SafePointer<juce::Component> panel (parts.panel), knob (parts.knob);
        EXPECT_TRUE (parts.panel->isTimerRunning (0));

        // Each new window reads the parameter afresh on its refresh.
        ASSERT_TRUE (runUntil ([&] { return std::abs (parts.knob->getValue() - value) < 1.0e-6; }))
            << "opening " << i;

        closeEditor (processor, editor);

        EXPECT_EQ (panel, nullptr);
        EXPECT_EQ (knob, nullptr);
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    }

    // With every window closed nothing is left to tick: the loop runs and nothing happens.
    processor.setParameter (0, 0.5f);
    runFor (150);
    EXPECT_TRUE (host.events.empty());
}

TEST (MurvoAudioProcessorEditor, ClosingWhileTheKnobIsHeldEndsTheHostsGesture)
{
    MurvoAudioProcessor processor;
    HostRecorder host (processor);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    const EditorParts parts (*editor);
    ASSERT_NE (parts.knob, nullptr);

    const juce::Point<float> centre (110.0f, 110.0f);
    auto& knob = *parts.knob;
    knob.mouseDown (mouseEvent (knob, centre, centre));
    knob.mouseDrag (mouseEvent (knob, centre.translated (0.0f, -25.0f), centre, 1, true));

    closeEditor (processor, editor); // the host closes the window with the button still down

    ASSERT_FALSE (host.events.empty());
    EXPECT_EQ (host.events.front(), "begin 0");
    EXPECT_EQ (host.events.back(), "end 0");
    EXPECT_EQ (host.count ("begin"), 1);
    EXPECT_EQ (host.count ("end"), 1);
}
