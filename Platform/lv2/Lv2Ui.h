#pragma once

#include "Lv2Ports.h"
#include "common/SharedMessageThread.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/ui/ui.h>

#include <memory>
#include <vector>

//==============================================================================
/**
    Murvo.lv2's X11 UI: the processor's own editor inside the host's window.

    The UI talks to the audio side only through the host, as LV2 requires. It keeps a
    processor of its own that never processes audio and exists so the editor has something
    to show and move: the host's port events set that processor's Bass (and the editor's
    refresh timer moves the knob); the knob's changes and its drag gestures come back from it
    as listener calls, and go to the host as writes of the "Bass" port, framed by ui:touch
    grabs where the host offers that feature.

    Threads: the host calls instantiate, port_event, idle, resize and cleanup on its
    user-interface thread; the editor lives on the plug-in's own message thread (shared with
    every instance, SharedMessageThread), and host calls that touch it hold the
    MessageThreadLock. The knob's changes arrive on the message thread, but LV2 lets a UI
    call the host only from the host's UI thread: they are queued and passed on at the next
    idle call.

    Features: ui:parent (the host's X window) is required: without it instantiate answers
    null. ui:idleInterface is offered as extension data, and the UI's Turtle lists it as a
    required feature as well: the host's idle calls are the only way the knob's changes reach
    it. The UI does not look for the feature itself, so a host that calls idle without naming
    it works the same; until idle is called, the changes wait in the queue. Optional:
    ui:resize (the UI tells the host its size: 300 x 300 times the display scale, as soon as
    it is made, whenever its scale changes, and again whenever the host asks for another
    size), ui:touch (gestures), and the ui:scaleFactor option (with urid:map), the display
    scale to draw at; where the host gives none, the editor draws at the desktop's scale (on
    Windows the DPI of the window it is in, followed when that window moves to a monitor of
    another scale).
*/
class Lv2Ui : private juce::AudioProcessorListener
{
public:
    /** Makes the editor inside parentWindow. Throws when no editor window can be made. */
    Lv2Ui (void* parentWindow, LV2UI_Write_Function write, LV2UI_Controller controller,
           const LV2_Feature* const* features);
    ~Lv2Ui() override;

    /** The X window holding the editor, for the host's widget pointer. */
    LV2UI_Widget getWidget() const noexcept  { return widget; }

    void portEvent (std::uint32_t port, std::uint32_t bufferSize, std::uint32_t format, const void* buffer);

    /** The idle interface's call, on the host's UI thread: passes the knob's queued changes
        to the host, in order. Answers 0: the UI never closes itself. */
    int idle();

    /** The host asks for a size: the editor's size is fixed at its scale, so only that size
        is accepted (0); any other is refused (1) and the host is told the size again. */
    int resize (int requestedWidth, int requestedHeight);

    /** The editor, for tests. Message thread, or a thread holding the MessageThreadLock. */
    juce::Component* getEditorHolder() const noexcept;

    static const LV2UI_Descriptor* getDescriptor (std::uint32_t index) noexcept;

private:
    class EditorHolder;

    /** What the knob said, in order, waiting for the next idle call. */
    struct Message
    {
        enum Kind { value, grab, release } kind;
        float bass;
    };

    void post (Message);
    void tellHostTheSize();

    /** Scales the editor to a whole scale (0: keeps its own) and takes the size that gives;
        answers whether the size changed. */
    bool takeScale (float wholeScale);

    /** Where the host gives no ui:scaleFactor: takes the scale of the window the editor is in
        now, and tells the host a new size. Message thread (on Windows, the host's UI thread). */
    void followWindowScale();
    class WindowScaleFollower;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

    //==============================================================================
    // The message thread (with JUCE's window system, the window-manager atoms it needs
    // made first), which starts before and stops after everything below.
    SharedMessageThread::Use messageThread;

    const LV2UI_Write_Function write;
    const LV2UI_Controller controller;
    const LV2UI_Resize* hostResize = nullptr;
    const LV2UI_Touch* hostTouch = nullptr;

    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<EditorHolder> holder;
    std::unique_ptr<WindowScaleFollower> scaleFollower;  // only where windows have scales of their own
    LV2UI_Widget widget = nullptr;
    int width = 0, height = 0;  // the window's fixed size in physical pixels (the editor's, scaled)

    juce::CriticalSection queueLock;
    std::vector<Message> queue, delivering;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Lv2Ui)
};
