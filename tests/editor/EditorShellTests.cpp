// The editor window as a host opens and closes it.

#include "EditorTestSupport.h"

#include "Components/MurvoUI.h"
#include "Components/ZKVSlider.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <limits>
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

TEST (MurvoAudioProcessorEditor, TakesAHostsScaleOnlyWhenItIsOne)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // Each host scale given to an editor that draws at 1.5 (a host's earlier good scale),
    // and what the editor draws at then: a scale from 0.25 to 8 is taken, anything else
    // ignored, so the window keeps the size it had. The VST 2 and LV2 layers refuse the same
    // values before they reach the editor.
    const struct { float given; float drawn; } cases[] = {
        { 0.0f, 1.5f }, { nan, 1.5f }, { -1.0f, 1.5f }, { 1.0f, 1.0f }, { 1.25f, 1.25f },
        { 2.0f, 2.0f }, { 8.0f, 8.0f }, { 9.0f, 1.5f },
        { 0.25f, 0.25f }, { 0.2f, 1.5f }, { std::numeric_limits<float>::infinity(), 1.5f },
    };

    for (auto wrapper : { juce::AudioProcessor::wrapperType_Undefined, juce::AudioProcessor::wrapperType_VST3 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "wrapper " << (int) wrapper << ", scale " << c.given);
            juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
            MurvoAudioProcessor processor;
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            auto& shell = dynamic_cast<MurvoAudioProcessorEditor&> (*editor);

            // Without a desktop scale (no display here) the editor starts at 1.
            EXPECT_EQ (shell.getDrawingScale(), 1.0f);
            shell.setScaleFactor (1.5f);
            shell.setScaleFactor (c.given);

            // From JUCE's VST3 wrapper, 1 is "no scale": the desktop's, 1 here.
            EXPECT_EQ (shell.getDrawingScale(), c.drawn);

            // The window a host sees: the logical 300 x 300 at that scale.
            juce::Component parent;
            parent.addAndMakeVisible (*editor);
            const auto onScreen = parent.getLocalArea (editor.get(), editor->getLocalBounds());
            EXPECT_EQ (onScreen.getWidth(), juce::roundToInt (300.0f * c.drawn));
            EXPECT_EQ (editor->getBounds().withPosition (0, 0), juce::Rectangle<int> (0, 0, 300, 300));
            parent.removeChildComponent (editor.get());

            closeEditor (processor, editor);
        }
    }
}
