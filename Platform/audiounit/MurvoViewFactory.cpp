#include "MurvoViewFactory.h"
#include "common/MessageThreadLock.h"

#include "AudioUnitCalls.h"
#include "MurvoAudioUnit.h"

#include "JucePluginCharacteristics.h"

namespace
{
    enum MouseKind
    {
        down,
        drag,
        up
    };
}

//==============================================================================
MurvoAUView::Holder::Holder()
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setOpaque (true);
}

MurvoAUView::MurvoAUView (MurvoAudioUnit& unitToUse, std::unique_ptr<juce::AudioProcessorEditor> editorToHold)
    : messageThread (std::make_unique<SharedMessageThread::Use>()),
      unit (&unitToUse),
      editor (std::move (editorToHold))
{
    holder.addAndMakeVisible (editor.get());
    editor->setTopLeftPosition (0, 0);

    // The editor's bounds as they appear in the holder: scaled when the editor draws at the
    // desktop's scale (600 x 600 at 2), so the frame a host reads is the view it gets.
    const auto scaled = holder.getLocalArea (editor.get(), editor->getLocalBounds());
    holder.setSize (scaled.getRight(), scaled.getBottom());
    holder.setVisible (true);
}

MurvoAUView::~MurvoAUView()
{
    if (unit != nullptr)
        unit->removeView (this);

    dropEditor();
}

void MurvoAUView::dropEditor()
{
    mouseTarget = nullptr;

    if (editor != nullptr)
    {
        // The processor forgets its editor first, as every host wrapper tells it.
        editor->processor.editorBeingDeleted (editor.get());
        holder.removeChildComponent (editor.get());
        editor.reset();
    }
}

void MurvoAUView::unitClosing()
{
    dropEditor();
    unit = nullptr;
}

AUViewStandIn::Rect MurvoAUView::frame()
{
    const MessageThreadLock mml;
    return { 0.0, 0.0, (double) holder.getWidth(), (double) holder.getHeight() };
}

bool MurvoAUView::acceptsFirstResponder()
{
    const MessageThreadLock mml;
    return holder.getWantsKeyboardFocus();
}

bool MurvoAUView::hasEditor()
{
    const MessageThreadLock mml;
    return editor != nullptr;
}

void MurvoAUView::mouseDown (double x, double y)    { deliverMouse (down, x, y); }
void MurvoAUView::mouseDragged (double x, double y) { deliverMouse (drag, x, y); }
void MurvoAUView::mouseUp (double x, double y)      { deliverMouse (up, x, y); }

void MurvoAUView::deliverMouse (int kind, double x, double y)
{
    const MessageThreadLock mml;

    if (editor == nullptr)
        return;

    const juce::Point<float> position ((float) x, (float) y);

    // A press picks the component under the pointer; drags and the release go to it, as a
    // window system delivers them to the component that was pressed.
    if (kind == down)
    {
        mouseTarget = holder.getComponentAt (position.roundToInt());
        mouseDownPosition = position;
        mouseDownTime = juce::Time::getCurrentTime();
    }

    auto* target = mouseTarget.getComponent();

    if (target == nullptr)
        return;

    const auto local = target->getLocalPoint (&holder, position);
    const auto localDown = target->getLocalPoint (&holder, mouseDownPosition);
    const auto buttons = kind == up ? juce::ModifierKeys() : juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), local, buttons,
                                  juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                  target, target, juce::Time::getCurrentTime(), localDown, mouseDownTime,
                                  1, kind != down && position != mouseDownPosition);

    switch (kind)
    {
        case down: target->mouseDown (event); break;
        case drag: target->mouseDrag (event); break;
        default:   target->mouseUp (event); mouseTarget = nullptr; break;
    }
}

void MurvoAUView::release()
{
    // If this view is the last user of the message thread, the thread stops when the Use
    // goes, and it cannot stop while this thread holds the message manager lock.
    std::unique_ptr<SharedMessageThread::Use> lastUse;

    {
        const MessageThreadLock mml;
        lastUse = std::move (messageThread);
        delete this;
    }
}

//==============================================================================
UInt32 Murvo_V1::interfaceVersion()
{
    return 0;
}

CFStringRef Murvo_V1::description()
{
    return CFStringCreateWithUTF8 (JucePlugin_Name);
}

AUViewStandIn* Murvo_V1::uiViewForAudioUnit (AudioUnit unit, AUViewSize)
{
    // Find the unit's adapter through the unit itself, and trust only one of our own.
    void* object = nullptr;
    UInt32 size = sizeof (object);

    if (AudioUnitGetProperty (unit, kMurvoProperty_AdapterObject, kAudioUnitScope_Global, 0, &object, &size) != noErr)
        return nullptr;

    // The liveness check and every use of the adapter happen under the message manager lock:
    // a unit that closes leaves the live set before it takes that lock, and frees nothing
    // the view needs until it holds it, so a unit found live here stays whole until the
    // lock is released.
    const MessageThreadLock mml;

    if (! MurvoAudioUnit::isLiveInstance (object))
        return nullptr;

    auto& adapter = *static_cast<MurvoAudioUnit*> (object);
    auto* processor = adapter.getProcessor();

    if (processor == nullptr)
        return nullptr;

    adapter.dropEditors();

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());

    if (editor == nullptr)
        return nullptr;

    auto* view = new MurvoAUView (adapter, std::move (editor));
    adapter.addView (view);
    return view;
}

void Murvo_V1::release()
{
    delete this;
}
