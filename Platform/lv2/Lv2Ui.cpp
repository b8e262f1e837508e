#include "Lv2Ui.h"
#include "common/MessageThreadLock.h"

#include "Lv2Features.h"
#include "Components/DesktopScale.h"
#include "LegacyProcessorCalls.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

//==============================================================================
/** Holds the editor inside the host's window. It never takes the keyboard focus and lets
    every key press through, so the host keeps its keyboard shortcuts. */
class Lv2Ui::EditorHolder : public juce::Component
{
public:
    /** scale: the host's display scale, or 0 when it gives none (the editor then keeps the
        desktop's). The editor keeps its logical size and draws at that scale (it picks its
        artwork for it); the holder takes the scaled size. */
    EditorHolder (juce::AudioProcessorEditor* editorToOwn, float scale) : editor (editorToOwn)
    {
        setOpaque (true);
        setWantsKeyboardFocus (false);
        setInterceptsMouseClicks (false, true);
        editor->setOpaque (true);
        addAndMakeVisible (*editor);

        if (scale > 0.0f)
            scaleTo (scale);
        else
            fitToEditor();
    }

    /** The editor keeps its logical size and draws at the scale; the holder takes the scaled
        size. */
    void scaleTo (float scale)
    {
        editor->setScaleFactor (scale);
        fitToEditor();
    }

    ~EditorHolder() override
    {
        // The processor forgets its editor first, so that nothing reaches a half-destroyed
        // editor through it; then the editor goes while the holder is still whole.
        editor->processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    bool keyPressed (const juce::KeyPress&) override  { return false; }

private:
    void fitToEditor()
    {
        const auto scaled = getLocalArea (editor.get(), editor->getLocalBounds());
        setSize (scaled.getWidth(), scaled.getHeight());
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorHolder)
};

//==============================================================================
/** Looks, every 250 ms on the message thread, at the scale of the window the editor is in, so
    that the editor follows it (Windows: the window's DPI, when it moves to a monitor of another
    scale or the host moves the editor into another window). */
class Lv2Ui::WindowScaleFollower : public juce::Timer
{
public:
    explicit WindowScaleFollower (Lv2Ui& o) : owner (o)  { startTimer (250); }
    ~WindowScaleFollower() override                       { stopTimer(); }

    void timerCallback() override  { owner.followWindowScale(); }

private:
    Lv2Ui& owner;
};

//==============================================================================
namespace
{
    Lv2Ui* fromHandle (LV2UI_Handle handle) noexcept  { return static_cast<Lv2Ui*> (handle); }

    LV2UI_Handle instantiate (const LV2UI_Descriptor*, const char* pluginUri, const char*,
                              LV2UI_Write_Function write, LV2UI_Controller controller,
                              LV2UI_Widget* widget, const LV2_Feature* const* features)
    {
        // Only our own plug-ins, and only inside a host window.
        if (pluginUri == nullptr || widget == nullptr || write == nullptr
            || (std::strcmp (pluginUri, lv2ports::stereoUri) != 0 && std::strcmp (pluginUri, lv2ports::monoUri) != 0))
            return nullptr;

        auto* parent = lv2features::find (features, LV2_UI__parent);

        if (parent == nullptr)
            return nullptr;

        try
        {
            auto* ui = new Lv2Ui (parent, write, controller, features);
            *widget = ui->getWidget();
            return ui;
        }
        catch (...)
        {
            // Nothing may unwind into the host.
            return nullptr;
        }
    }

    void cleanup (LV2UI_Handle h)  { delete fromHandle (h); }

    void portEvent (LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        if (h != nullptr)
            fromHandle (h)->portEvent (port, size, format, buffer);
    }

    int idle (LV2UI_Handle h)                       { return h != nullptr ? fromHandle (h)->idle() : 1; }
    int resize (LV2UI_Handle h, int width, int height)  { return h != nullptr ? fromHandle (h)->resize (width, height) : 1; }

    const void* extensionData (const char* uri)
    {
        static const LV2UI_Idle_Interface idleInterface { idle };
        static const LV2UI_Resize resizeInterface { nullptr, resize };

        if (uri == nullptr)
            return nullptr;

        if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
            return &idleInterface;

        if (std::strcmp (uri, LV2_UI__resize) == 0)
            return &resizeInterface;

        return nullptr;
    }

    const LV2UI_Descriptor descriptor { lv2ports::uiUri, instantiate, cleanup, portEvent, extensionData };
}

const LV2UI_Descriptor* Lv2Ui::getDescriptor (std::uint32_t index) noexcept
{
    return index == 0 ? &descriptor : nullptr;
}

//==============================================================================
Lv2Ui::Lv2Ui (void* parentWindow, LV2UI_Write_Function w, LV2UI_Controller c, const LV2_Feature* const* features)
    : write (w), controller (c)
{
    hostResize = static_cast<const LV2UI_Resize*> (lv2features::find (features, LV2_UI__resize));
    hostTouch = static_cast<const LV2UI_Touch*> (lv2features::find (features, LV2_UI__touch));

    if (hostResize != nullptr && hostResize->ui_resize == nullptr)
        hostResize = nullptr;

    if (hostTouch != nullptr && hostTouch->touch == nullptr)
        hostTouch = nullptr;

    const MessageThreadLock lock;

    if (! lock.lockWasGained())
        throw std::runtime_error ("no message thread");

    processor.reset (createPluginFilter());

    if (processor == nullptr)
        throw std::runtime_error ("no processor");

    auto* editor = processor->createEditorIfNeeded();

    if (editor == nullptr)
        throw std::runtime_error ("no editor");

    const auto hostScale = lv2features::uiScaleFactor (features);
    holder = std::make_unique<EditorHolder> (editor, hostScale);
    holder->addToDesktop (0, parentWindow);

    // No window came of it (no display to reach, say): the host hears that nothing opened.
    auto* peer = holder->getPeer();

    if (peer == nullptr || peer->getNativeHandle() == nullptr)
    {
        holder.reset();
        processor.reset();
        throw std::runtime_error ("no window");
    }

    // The host's scale, or where it gives none its window's (Windows: the window's DPI, then
    // followed as it changes).
    takeScale (hostScale > 0.0f ? hostScale : DesktopScale::forHostWindow (parentWindow));

    if (hostScale <= 0.0f && DesktopScale::forWindowHolding (*peer) > 0.0f)
        scaleFollower = std::make_unique<WindowScaleFollower> (*this);

    widget = peer->getNativeHandle();
    holder->setVisible (true);
    processor->addListener (this);

    tellHostTheSize();
}

Lv2Ui::~Lv2Ui()
{
    const MessageThreadLock lock;

    if (processor != nullptr)
        processor->removeListener (this);

    scaleFollower.reset();
    holder.reset();
    processor.reset();
}

juce::Component* Lv2Ui::getEditorHolder() const noexcept
{
    return holder.get();
}

bool Lv2Ui::takeScale (float wholeScale)
{
    // What the window system applies by itself (JUCE's per-monitor scaling on Windows) is
    // taken out of the whole scale, and the size is counted in the host window's pixels.
    const auto system = DesktopScale::appliedBySystem (*holder->getPeer());

    if (wholeScale > 0.0f)
        holder->scaleTo (wholeScale / system);

    const auto newWidth = juce::roundToInt ((float) holder->getWidth() * system);
    const auto newHeight = juce::roundToInt ((float) holder->getHeight() * system);
    const bool changed = newWidth != width || newHeight != height;
    width = newWidth;
    height = newHeight;
    return changed;
}

void Lv2Ui::followWindowScale()
{
    const auto wanted = DesktopScale::forWindowHolding (*holder->getPeer());

    if (wanted > 0.0f && takeScale (wanted))
        tellHostTheSize();
}

void Lv2Ui::tellHostTheSize()
{
    if (hostResize != nullptr)
        hostResize->ui_resize (hostResize->handle, width, height);
}

//==============================================================================
void Lv2Ui::portEvent (std::uint32_t port, std::uint32_t bufferSize, std::uint32_t format, const void* buffer)
{
    // Only the plain float protocol on the Bass port means anything to this UI.
    if (port != lv2ports::bass || format != 0 || bufferSize != sizeof (float) || buffer == nullptr)
        return;

    float value;
    std::memcpy (&value, buffer, sizeof (value));

    if (std::isnan (value))
        return;

    // Shown as the audio side uses it. No listener hears this: nothing goes back to the host.
    // The editor's refresh timer moves the knob.
    legacy::setParameter (*processor, 0, juce::jlimit (lv2ports::bassMinimum, lv2ports::bassMaximum, value));
}

int Lv2Ui::idle()
{
    {
        const juce::ScopedLock lock (queueLock);
        delivering.swap (queue);
    }

    for (auto& m : delivering)
    {
        switch (m.kind)
        {
            case Message::value:
                write (controller, lv2ports::bass, sizeof (float), 0, &m.bass);
                break;

            case Message::grab:
            case Message::release:
                if (hostTouch != nullptr)
                    hostTouch->touch (hostTouch->handle, lv2ports::bass, m.kind == Message::grab);
                break;
        }
    }

    delivering.clear();
    return 0;
}

int Lv2Ui::resize (int requestedWidth, int requestedHeight)
{
    if (requestedWidth == width && requestedHeight == height)
        return 0;

    tellHostTheSize();
    return 1;
}

//==============================================================================
void Lv2Ui::post (Message m)
{
    const juce::ScopedLock lock (queueLock);
    queue.push_back (m);
}

void Lv2Ui::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    if (index == 0)
        post ({ Message::value, value });
}

void Lv2Ui::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    if (index == 0)
        post ({ Message::grab, 0.0f });
}

void Lv2Ui::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    if (index == 0)
        post ({ Message::release, 0.0f });
}
