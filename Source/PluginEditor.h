#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class MurvoAudioProcessor;
class MurvoUI;

//==============================================================================
/**
    The plug-in's window as the framework and the host see it: a fixed 300 x 300 shell whose
    one child, the main panel, covers it and does all the drawing and all the talking to the
    processor.

    The window keeps its logical size at every display scale and covers 300 x 300 times the
    scale on the screen. It starts at the desktop's scale (DesktopScale), which stands until a
    host gives one of its own; each format layer passes on a host's scale only when the host
    gives one, and sizes the host's window from the editor's scaled bounds.

    Made by the processor's createEditor on the message thread and deleted there by the
    framework, always before the processor.
*/
class MurvoAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit MurvoAudioProcessorEditor (MurvoAudioProcessor* owner);
    ~MurvoAudioProcessorEditor() override;

    /** Draws nothing: the panel covers the whole window. */
    void paint (juce::Graphics& g) override;

    //==============================================================================
    /** The display scales the editor takes, in device pixels per logical pixel. */
    static constexpr float minimumScale = 0.25f, maximumScale = 8.0f;

    /** True for a scale the editor takes: a number from minimumScale to maximumScale. Not a
        number, infinite, zero, negative or outside that range is no scale at all. */
    static bool isAcceptedScale (float scale) noexcept;

    /** Draws at a host's display scale. A scale that is not accepted is ignored: the editor
        keeps the scale it has (the desktop's, or the host's last good one), whichever format
        passes it on, so a host always reads back the size of the window it really gets.

        JUCE's VST3 wrapper hands the editor 1 whenever the host has given no scale, so from
        that wrapper 1 means "none": the editor takes the desktop's scale.

        Message thread. */
    void setScaleFactor (float newScale) override;

    /** The scale the editor draws at now. Message thread. */
    float getDrawingScale() const noexcept  { return drawingScale; }

private:
    void drawAt (float scale);

    MurvoUI* panel;
    float drawingScale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MurvoAudioProcessorEditor)
};
