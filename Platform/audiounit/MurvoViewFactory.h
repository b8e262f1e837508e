#pragma once

#include "AudioUnitABI.h"
#include "common/SharedMessageThread.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class MurvoAudioUnit;

//==============================================================================
/**
    The view a host gets from the view factory: a holder component with the unit's editor
    inside, sized to the editor as drawn (300 x 300, times the desktop's scale). It stands
    where the Cocoa view would.

    The editor dies with the view, or earlier when the unit closes (the unit then calls
    unitClosing and the view stays, empty). All calls run under the message manager lock.
    The view keeps JUCE's message thread running for as long as the host holds it, even
    after its unit has closed.
*/
class MurvoAUView final : public AUViewStandIn
{
public:
    MurvoAUView (MurvoAudioUnit& unit, std::unique_ptr<juce::AudioProcessorEditor> editor);

    Rect frame() override;
    bool acceptsFirstResponder() override;
    bool hasEditor() override;
    void mouseDown (double x, double y) override;
    void mouseDragged (double x, double y) override;
    void mouseUp (double x, double y) override;
    void release() override;

    /** Called by the unit, under the message manager lock, before it deletes its processor. */
    void unitClosing();

    /** Deletes the editor (the processor is about to make another one for a new view). */
    void dropEditor();

    juce::Component& getHolder() noexcept { return holder; }

private:
    ~MurvoAUView();

    /** Holds the editor; never takes keyboard focus and lets key presses through. */
    struct Holder final : juce::Component
    {
        Holder();
        bool keyPressed (const juce::KeyPress&) override { return false; }
    };

    void deliverMouse (int kind, double x, double y);

    // First member; released outside the message manager lock (see release()).
    std::unique_ptr<SharedMessageThread::Use> messageThread;
    MurvoAudioUnit* unit;
    Holder holder;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Component::SafePointer<juce::Component> mouseTarget;
    juce::Point<float> mouseDownPosition;
    juce::Time mouseDownTime;

    JUCE_DECLARE_NON_COPYABLE (MurvoAUView)
};

//==============================================================================
/**
    The view factory class that the unit names in its Cocoa view property, standing in for the
    Objective-C class of that name: a host gets one through the class lookup property.
*/
class Murvo_V1 final : public AUCocoaUIBaseStandIn
{
public:
    Murvo_V1() = default;

    /** 0. */
    UInt32 interfaceVersion() override;
    /** "Murvo", the plug-in's name. */
    CFStringRef description() override;
    /** A view holding a new editor of the unit's processor, framed to the editor's size; the
        proposed size is not used. Null when the unit is not one of ours or its processor
        makes no editor. */
    AUViewStandIn* uiViewForAudioUnit (AudioUnit unit, AUViewSize proposedSize) override;
    void release() override;

private:
    ~Murvo_V1() = default;
};
