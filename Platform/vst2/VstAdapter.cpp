#include "VstAdapter.h"
#include "DeferredClose.h"
#include "Components/DesktopScale.h"
#include "common/MessageThreadLock.h"
#include "WellFormedUtf8.h"
#include "LegacyProcessorCalls.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace vst2;

namespace
{
    /** The text limits of the answers, in bytes without the terminating zero. */
    constexpr int effectNameBytes     = 63;
    constexpr int parameterNameBytes  = 15;
    constexpr int parameterTextBytes  = 23;
    constexpr int programNameBytes    = 23;
    constexpr int pinLabelBytes       = 62;
    constexpr int pinShortLabelBytes  = 6;

    /** Writes text into a host buffer, cut at a character boundary to at most maxBytes bytes,
        then a zero. Answers 1 when written, 0 for a null buffer. */
    IntPtr copyString (void* destination, const juce::String& text, int maxBytes)
    {
        if (destination == nullptr)
            return 0;

        text.copyToUTF8 (static_cast<char*> (destination), (size_t) maxBytes + 1);
        return 1;
    }

    /** The (inputs, outputs) pairs the plug-in accepts. */
    constexpr short channelConfigurations[][2] = { JucePlugin_PreferredChannelConfigurations };

    bool isAcceptedLayout (int inputs, int outputs)
    {
        for (auto& config : channelConfigurations)
            if (config[0] == inputs && config[1] == outputs)
                return true;

        return false;
    }

    /** The host's request to scale the editor's content (its vendor-specific codes 'PreS' and
        'AeCs', with the factor in opt), as hosts send it to plug-ins that answer the canDo
        "supportsViewDpiScaling". */
    constexpr Int32 contentScaleVendor  = 0x50726553;  // 'PreS'
    constexpr IntPtr contentScaleRequest = 0x41654373;  // 'AeCs'

    /** The content scales taken, the editor's own range (every format takes the same);
        anything else (not a number, zero, negative, absurd) is refused and changes nothing. */
    constexpr float minContentScale = 0.25f, maxContentScale = 8.0f;

    /** The scratch buffer covers the host's block up to this many samples; longer blocks are
        worked through in slices of this length, so no host value sizes an allocation. */
    constexpr int maxScratchSamples = 8192;
    constexpr int scratchSamplesWithoutBlockSize = 1024;
}

//==============================================================================
/** Holds the editor inside the host's window. Neither it nor anything in the editor takes
    the keyboard focus, and it lets every key press through, so the host keeps its keyboard
    shortcuts (a focused button, for one, would take the Return key). */
class VstAdapter::EditorHolder : public juce::Component
{
public:
    /** contentScale: the host's, or 0 when it has given none; the editor then keeps the
        scale it chose itself (the desktop's), and the holder takes the size that gives. */
    EditorHolder (juce::AudioProcessorEditor* editorToOwn, float contentScale) : editor (editorToOwn)
    {
        setOpaque (true);
        setInterceptsMouseClicks (false, true);
        editor->setOpaque (true);
        addAndMakeVisible (*editor);

        if (contentScale > 0.0f)
            setContentScale (contentScale);
        else
            fitToEditor();

        keepKeyboardFocusAway (*this);
    }

    ~EditorHolder() override
    {
        // The processor forgets its editor first, so that nothing reaches a half-destroyed
        // editor through it; then the editor goes while the holder is still whole.
        editor->processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    juce::AudioProcessorEditor& getEditor() noexcept  { return *editor; }

    bool keyPressed (const juce::KeyPress&) override  { return false; }

    /** Scales the editor (its logical size stays) and sizes the holder to the scaled editor:
        the editor then paints into a context whose physical pixel scale is `scale`. */
    void setContentScale (float scale)
    {
        editor->setScaleFactor (scale);
        fitToEditor();
    }

    void childBoundsChanged (juce::Component*) override
    {
        fitToEditor();
    }

private:
    /** The holder's size is the editor's bounds as they appear in the holder, transform
        included: 600 x 600 for the 300 x 300 editor at scale 2. */
    void fitToEditor()
    {
        const auto scaled = getLocalArea (editor.get(), editor->getLocalBounds());
        setSize (scaled.getWidth(), scaled.getHeight());
    }

    static void keepKeyboardFocusAway (juce::Component& c)
    {
        c.setWantsKeyboardFocus (false);
        c.setMouseClickGrabsKeyboardFocus (false);

        for (auto* child : c.getChildren())
            keepKeyboardFocusAway (*child);
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorHolder)
};

//==============================================================================
/** The 250 ms housekeeping timer on the message thread: deletes editors that were closed
    while a call of their own was still under way, and follows the scale of the host's window. */
class VstAdapter::Housekeeping : public juce::Timer
{
public:
    explicit Housekeeping (VstAdapter& o) : owner (o) {}

    void timerCallback() override
    {
        if (owner.hostCallsFromMessageThread == 0)
            owner.retiredHolders.clear();

        // The host's window may have moved to a monitor of another scale.
        owner.followHostWindowScale();
    }

private:
    VstAdapter& owner;
};

//==============================================================================
VstAdapter::VstAdapter (HostCallback callback, std::unique_ptr<juce::AudioProcessor> p)
    : hostCallback (callback), processor (std::move (p))
{
    jassert (hostCallback != nullptr && processor != nullptr);

    processor->setPlayConfigDetails (numChannels, numChannels, 0.0, 0);
    processor->addListener (this);

    effect.magic = effectMagic;
    effect.dispatcher = dispatcherCallback;
    effect.process = processCallback;
    effect.setParameter = setParameterCallback;
    effect.getParameter = getParameterCallback;
    effect.numPrograms = processor->getNumPrograms();
    effect.numParams = legacy::numParameters (*processor);
    effect.numInputs = numChannels;
    effect.numOutputs = numChannels;
    effect.flags = effFlagsCanReplacing | effFlagsProgramChunks
                 | (processor->hasEditor() ? effFlagsHasEditor : 0)
                 | (JucePlugin_SilenceInProducesSilenceOut ? effFlagsNoSoundInStop : 0)
                 | (JucePlugin_IsSynth ? effFlagsIsSynth : 0);
    effect.initialDelay = processor->getLatencySamples();
    effect.ioRatio = 1.0f;
    effect.object = this;
    effect.uniqueID = JucePlugin_VSTUniqueID;
    effect.version = JucePlugin_VersionCode;
    effect.processReplacing = processReplacingCallback;
    effect.processDoubleReplacing = nullptr;

    // Never empty, so even a host that processes before switching the plug-in on can have
    // its buffers staged.
    scratch.setSize (JucePlugin_MaxNumInputChannels, scratchSamplesWithoutBlockSize);
}

VstAdapter::~VstAdapter()
{
    // The message thread is waited for only when something of the editor's is left to tear
    // down: a host may close the plug-in on a worker thread while its GUI thread, the message
    // thread, waits for that worker.
    if (editorHolder != nullptr || ! retiredHolders.isEmpty() || housekeeping != nullptr)
    {
        const MessageThreadLock lock;
        housekeeping.reset();
        editorHolder.reset();
        retiredHolders.clear();
    }

    processor->removeListener (this);

    if (resumed)
        processor->releaseResources();

    processor.reset();
}

Effect* VstAdapter::create (HostCallback hostCallback)
{
    if (hostCallback == nullptr || hostCallback (nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;

    try
    {
        // The GUI layer runs before the processor exists, as it would in any JUCE program.
        SharedMessageThread::Use messageThreadDuringCreation;

        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST);
        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        if (processor == nullptr)
            return nullptr;

        return (new VstAdapter (hostCallback, std::move (processor)))->getEffect();
    }
    catch (...)
    {
        // Nothing may unwind into the host.
        return nullptr;
    }
}

//==============================================================================
VstAdapter* VstAdapter::fromEffect (Effect* e) noexcept
{
    return e != nullptr && e->magic == effectMagic ? static_cast<VstAdapter*> (e->object) : nullptr;
}

IntPtr VstAdapter::dispatcherCallback (Effect* e, Int32 opcode, Int32 index, IntPtr value, void* ptr, float opt)
{
    auto* adapter = fromEffect (e);

    if (adapter == nullptr)
        return 0;

    if (opcode == effClose)
    {
        close (adapter);
        return 1;
    }

    return adapter->dispatch (opcode, index, value, ptr, opt);
}

void VstAdapter::close (VstAdapter* adapter)
{
    if (! DeferredClose::mustWait (adapter->hostCallsFromMessageThread))
    {
        delete adapter;
        return;
    }

    // The host closed the plug-in from inside a call the plug-in made to it on the message
    // thread (automation from the editor, say): the editor and the processor are still
    // running further up this stack. From now on the host hears nothing more and its calls
    // on the record do nothing; the instance is deleted once the message thread is back in
    // its loop.
    adapter->closed = true;
    adapter->effect.magic = 0;
    adapter->effect.object = nullptr;

    DeferredClose::later ([adapter] { delete adapter; });
}

void VstAdapter::processCallback (Effect* e, float** inputs, float** outputs, Int32 numSamples)
{
    if (auto* adapter = fromEffect (e))
        adapter->processAccumulating (inputs, outputs, numSamples);
}

void VstAdapter::processReplacingCallback (Effect* e, float** inputs, float** outputs, Int32 numSamples)
{
    if (auto* adapter = fromEffect (e))
        adapter->processReplacing (inputs, outputs, numSamples);
}

void VstAdapter::setParameterCallback (Effect* e, Int32 index, float value)
{
    // A value that is not a number would poison the signal chain for good: it is ignored,
    // as a saved state holding one is.
    if (auto* adapter = fromEffect (e))
        if (std::isfinite (value))
            legacy::setParameter (*adapter->processor, index, value);
}

float VstAdapter::getParameterCallback (Effect* e, Int32 index)
{
    if (auto* adapter = fromEffect (e))
        return legacy::parameter (*adapter->processor, index);

    return 0.0f;
}

//==============================================================================
IntPtr VstAdapter::dispatch (Int32 opcode, Int32 index, IntPtr value, void* ptr, float opt)
{
    auto& p = *processor;

    switch (opcode)
    {
        case effOpen:
            // The editor flag follows the processor each time the host opens the plug-in.
            effect.flags = p.hasEditor() ? (effect.flags | effFlagsHasEditor)
                                         : (effect.flags & ~effFlagsHasEditor);
            return 0;

        case effGetProgram:             return p.getCurrentProgram();
        case effGetProgramName:         return copyString (ptr, p.getProgramName (p.getCurrentProgram()), programNameBytes);
        case effGetProgramNameIndexed:  return 0;

        case effSetProgramName:
            if (ptr == nullptr)
                return 0;

        {
            const auto* name = static_cast<const char*> (ptr);

            // A name that is not well-formed UTF-8 is ignored rather than guessed at.
            if (auto text = WellFormedUtf8::toString (name, strnlen (name, maxProgramNameLength)))
                p.changeProgramName (p.getCurrentProgram(), *text);

            return 0;
        }

        case effGetParamLabel:          return copyString (ptr, {}, parameterTextBytes);
        case effGetParamDisplay:        return copyString (ptr, legacy::parameterText (p, index), parameterTextBytes);
        case effGetParamName:           return copyString (ptr, legacy::parameterName (p, index), parameterNameBytes);
        case effCanBeAutomated:         return juce::isPositiveAndBelow (index, legacy::numParameters (p))
                                                && legacy::isParameterAutomatable (p, index) ? 1 : 0;

        case effSetSampleRate:          hostSampleRate = (double) opt; return 0;
        case effSetBlockSize:           hostBlockSize = (int) juce::jlimit ((IntPtr) 0, (IntPtr) std::numeric_limits<int>::max(), value); return 0;
        case effMainsChanged:           value != 0 ? resume() : suspend(); return 0;

        case effGetChunk:               return getChunk (index != 0, ptr);
        case effSetChunk:               return setChunk (index != 0, value, ptr);

        case effGetInputProperties:     return getPinProperties (true,  index, static_cast<PinProperties*> (ptr));
        case effGetOutputProperties:    return getPinProperties (false, index, static_cast<PinProperties*> (ptr));
        case effSetSpeakerArrangement:  return setSpeakerArrangement (reinterpret_cast<const SpeakerArrangement*> (value),
                                                                      static_cast<const SpeakerArrangement*> (ptr));

        case effGetPlugCategory:        return JucePlugin_VSTCategory;
        case effGetEffectName:          return copyString (ptr, JucePlugin_Name, effectNameBytes);
        case effGetProductString:       return copyString (ptr, JucePlugin_Name, effectNameBytes);
        case effGetVendorString:        return copyString (ptr, JucePlugin_Manufacturer, effectNameBytes);
        case effGetVendorVersion:       return JucePlugin_VersionCode;
        case effGetVstVersion:          return vstVersion;
        case effCanDo:                  return canDo (static_cast<const char*> (ptr));
        case effGetTailSize:            return 0;
        case effProcessEvents:          return 0;
        case effSetBypass:              return 0;

        case effVendorSpecific:         return vendorSpecific (index, value, opt);
        case effEditGetRect:            return getEditorRect (static_cast<Rect**> (ptr));
        case effEditOpen:               return openEditor (ptr);
        case effEditClose:              return closeEditor();
        case effEditIdle:               return 0;  // the plug-in's own message thread does the work

        default:                        return 0;
    }
}

//==============================================================================
void VstAdapter::resume()
{
    // Offline rendering is the one process level the processor is told about.
    processor->setNonRealtime (callHost (audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f) == processLevelOffline);

    const double rate = hostSampleRate > 0.0 ? hostSampleRate : 44100.0;

    const juce::ScopedLock lock (processor->getCallbackLock());
    prepareUnderLock (rate, hostBlockSize);
    effect.initialDelay = processor->getLatencySamples();
}

void VstAdapter::suspend()
{
    const juce::ScopedLock lock (processor->getCallbackLock());

    if (resumed)
    {
        resumed = false;
        processor->releaseResources();
    }
}

void VstAdapter::prepareUnderLock (double rate, int blockSize)
{
    if (resumed)
        processor->releaseResources();

    processor->setPlayConfigDetails (numChannels, numChannels, rate, blockSize);
    processor->prepareToPlay (rate, blockSize);

    const int scratchSamples = blockSize > 0 ? juce::jmin (blockSize, maxScratchSamples)
                                             : scratchSamplesWithoutBlockSize;
    scratch.setSize (JucePlugin_MaxNumInputChannels, scratchSamples, false, true, false);
    resumed = true;
}

//==============================================================================
void VstAdapter::processReplacing (float** inputs, float** outputs, int numSamples)
{
    if (inputs == nullptr || outputs == nullptr || numSamples <= 0)
        return;

    const juce::ScopedLock lock (processor->getCallbackLock());

    for (int c = 0; c < numChannels; ++c)
        if (inputs[c] == nullptr || outputs[c] == nullptr)
            return;

    // Gather the input into the output buffers, where the processor works in place. An input
    // that is also another channel's output must be read before that output is written, so
    // then every channel goes through the scratch buffer, a slice at a time.
    bool crossAliased = false;

    for (int in = 0; in < numChannels; ++in)
        for (int out = 0; out < numChannels; ++out)
            crossAliased |= (in != out && inputs[in] == outputs[out]);

    if (! crossAliased)
    {
        for (int c = 0; c < numChannels; ++c)
            if (inputs[c] != outputs[c])
                std::memmove (outputs[c], inputs[c], sizeof (float) * (size_t) numSamples);
    }
    else
    {
        const int sliceLength = scratch.getNumSamples();

        for (int start = 0; start < numSamples; start += sliceLength)
        {
            const int length = juce::jmin (sliceLength, numSamples - start);

            for (int c = 0; c < numChannels; ++c)
                scratch.copyFrom (c, 0, inputs[c] + start, length);

            for (int c = 0; c < numChannels; ++c)
                std::memcpy (outputs[c] + start, scratch.getReadPointer (c), sizeof (float) * (size_t) length);
        }
    }

    // Until the host switches the plug-in on there is no chain: the input passes unchanged.
    if (! resumed)
        return;

    hostBuffer.setDataToReferTo (outputs, numChannels, numSamples);
    processor->processBlock (hostBuffer, noMidi);
    noMidi.clear();
}

void VstAdapter::processAccumulating (float** inputs, float** outputs, int numSamples)
{
    if (inputs == nullptr || outputs == nullptr || numSamples <= 0)
        return;

    const juce::ScopedLock lock (processor->getCallbackLock());

    for (int c = 0; c < numChannels; ++c)
        if (inputs[c] == nullptr || outputs[c] == nullptr)
            return;

    if (! resumed)
    {
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::add (outputs[c], inputs[c], numSamples);

        return;
    }

    // The result is added to what the outputs hold, so it is made in the scratch buffer,
    // a slice at a time, each slice as one block of the processor.
    const int sliceLength = scratch.getNumSamples();
    float* slice[JucePlugin_MaxNumInputChannels] = {};

    for (int start = 0; start < numSamples; start += sliceLength)
    {
        const int length = juce::jmin (sliceLength, numSamples - start);

        for (int c = 0; c < numChannels; ++c)
        {
            scratch.copyFrom (c, 0, inputs[c] + start, length);
            slice[c] = scratch.getWritePointer (c);
        }

        hostBuffer.setDataToReferTo (slice, numChannels, length);
        processor->processBlock (hostBuffer, noMidi);
        noMidi.clear();

        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::add (outputs[c] + start, slice[c], length);
    }
}

//==============================================================================
IntPtr VstAdapter::getChunk (bool program, void* ptr)
{
    if (ptr == nullptr)
        return 0;

    chunk.reset();

    if (program)
        processor->getCurrentProgramStateInformation (chunk);
    else
        processor->getStateInformation (chunk);

    *static_cast<void**> (ptr) = chunk.getSize() > 0 ? chunk.getData() : nullptr;
    return (IntPtr) chunk.getSize();
}

IntPtr VstAdapter::setChunk (bool program, IntPtr size, const void* data)
{
    if (data == nullptr || size <= 0 || size > std::numeric_limits<int>::max())
        return 0;

    if (program)
        processor->setCurrentProgramStateInformation (data, (int) size);
    else
        processor->setStateInformation (data, (int) size);

    return 0;
}

IntPtr VstAdapter::setSpeakerArrangement (const SpeakerArrangement* in, const SpeakerArrangement* out)
{
    if (in == nullptr || out == nullptr || ! isAcceptedLayout (in->numChannels, out->numChannels))
        return 0;

    const juce::ScopedLock lock (processor->getCallbackLock());

    numChannels = in->numChannels;
    effect.numInputs = numChannels;
    effect.numOutputs = numChannels;
    arrangementAccepted = true;
    inputArrangementType = in->type;
    outputArrangementType = out->type;

    // A host should change the layout only while the plug-in is off. If it is on, the chain
    // is rebuilt for the new channel count at once, so no block ever runs on a chain made
    // for another count.
    if (resumed)
        prepareUnderLock (processor->getSampleRate(), processor->getBlockSize());
    else
        processor->setPlayConfigDetails (numChannels, numChannels, processor->getSampleRate(), processor->getBlockSize());

    return 1;
}

IntPtr VstAdapter::getPinProperties (bool isInput, int index, PinProperties* pin)
{
    const int maxPins = isInput ? JucePlugin_MaxNumInputChannels : JucePlugin_MaxNumOutputChannels;

    if (pin == nullptr || ! juce::isPositiveAndBelow (index, maxPins))
        return 0;

    const auto name = isInput ? legacy::inputChannelName (*processor, index)
                              : legacy::outputChannelName (*processor, index);
    copyString (pin->label, name, pinLabelBytes);
    copyString (pin->shortLabel, name, pinShortLabelBytes);

    if (arrangementAccepted)
    {
        pin->flags = kVstPinUseSpeaker;
        pin->arrangementType = isInput ? inputArrangementType : outputArrangementType;
    }
    else
    {
        const bool stereo = isInput ? legacy::isInputChannelStereoPair (*processor, index)
                                    : legacy::isOutputChannelStereoPair (*processor, index);
        pin->flags = kVstPinIsActive | (stereo ? kVstPinIsStereo : 0);
        pin->arrangementType = 0;
    }

    return 1;
}

IntPtr VstAdapter::canDo (const char* query) const
{
    if (query == nullptr)
        return 0;

    struct Answer { const char* query; IntPtr answer; };

    static constexpr Answer answers[] =
    {
        { "receiveVstEvents",     -1 },
        { "receiveVstMidiEvent",  -1 },
        { "receiveVstMidiEvents", -1 },
        { "sendVstEvents",        -1 },
        { "sendVstMidiEvent",     -1 },
        { "sendVstMidiEvents",    -1 },
        { "receiveVstTimeInfo",    1 },
        { "conformsToWindowRules", 1 },
        { "supportsViewDpiScaling", 1 },  // the editor follows the host's content-scale request
        { "openCloseAnyThread",   -1 },  // the host opens and closes the editor on its UI thread
    };

    for (auto& a : answers)
        if (std::strcmp (a.query, query) == 0)
            return a.answer;

    return 0;
}

//==============================================================================
IntPtr VstAdapter::vendorSpecific (Int32 index, IntPtr value, float opt)
{
    if (index == contentScaleVendor && value == contentScaleRequest)
        return setContentScale (opt);

    return 0;
}

IntPtr VstAdapter::setContentScale (float scale)
{
    if (! (scale >= minContentScale && scale <= maxContentScale))
        return 0;

    const MessageThreadLock lock;

    if (! lock.lockWasGained())
    {
        // No editor has been asked for yet, so no GUI layer runs: nothing else reads the scale.
        if (SharedMessageThread::isRunning())
            return 0;

        contentScale = scale;
        return 1;
    }

    contentScale = scale;

    if (editorHolder == nullptr)
        return 1;

    // The editor keeps its logical 300 x 300 and draws at the new scale; the holder, which is
    // the window in the host's, takes the scaled size, and the host is asked to fit its own
    // window round it. effEditGetRect reports the scaled size from now on.
    editorHolder->setContentScale (scale / systemScale());

    if (editorHolder->isOnDesktop())
    {
        const auto size = sizeInHostPixels();
        editorRect.right = (std::int16_t) (editorRect.left + size.x);
        editorRect.bottom = (std::int16_t) (editorRect.top + size.y);
        callHost (audioMasterSizeWindow, size.x, size.y, nullptr, 0.0f);
    }

    return 1;
}

IntPtr VstAdapter::getEditorRect (Rect** rect)
{
    if (rect == nullptr || ! SharedMessageThread::startForWindow (nullptr))
        return 0;

    const MessageThreadLock lock;

    if (! lock.lockWasGained())
        return 0;

    if (editorHolder == nullptr)
    {
        if (auto* editor = processor->createEditorIfNeeded())
            editorHolder = std::make_unique<EditorHolder> (editor, contentScale);
        else
            return 0;
    }

    // The holder's size in the host's pixels: the editor's at the host's content scale (or
    // its window's, or the desktop's).
    const auto size = sizeInHostPixels();
    editorRect.top = 0;
    editorRect.left = 0;
    editorRect.bottom = (std::int16_t) size.y;
    editorRect.right = (std::int16_t) size.x;
    *rect = &editorRect;
    return 1;
}

float VstAdapter::systemScale() const
{
    auto* peer = editorHolder != nullptr ? editorHolder->getPeer() : nullptr;
    return peer != nullptr ? DesktopScale::appliedBySystem (*peer) : 1.0f;
}

juce::Point<int> VstAdapter::sizeInHostPixels() const
{
    const auto system = systemScale();
    return { juce::roundToInt ((float) editorHolder->getWidth() * system),
             juce::roundToInt ((float) editorHolder->getHeight() * system) };
}

void VstAdapter::followHostWindowScale()
{
    // A host's own scale wins.
    auto* peer = editorHolder != nullptr ? editorHolder->getPeer() : nullptr;

    if (peer == nullptr || contentScale > 0.0f)
        return;

    // The window the editor is in now: the host may have moved it to another monitor, or
    // into another window of its own.
    const auto windowScale = DesktopScale::forWindowHolding (*peer);

    if (! (windowScale > 0.0f))
        return;

    // The window's scale is the whole scale: what the window system applies is taken out.
    editorHolder->setContentScale (windowScale / systemScale());
    const auto size = sizeInHostPixels();

    // The host fits its window round the editor's new size.
    if (size.x != editorRect.right - editorRect.left || size.y != editorRect.bottom - editorRect.top)
    {
        editorRect.right = (std::int16_t) (editorRect.left + size.x);
        editorRect.bottom = (std::int16_t) (editorRect.top + size.y);
        callHost (audioMasterSizeWindow, size.x, size.y, nullptr, 0.0f);
    }
}

IntPtr VstAdapter::openEditor (void* parentWindow)
{
    // The editor lives on the thread that owns the host's window.
    if (parentWindow == nullptr || ! SharedMessageThread::startForWindow (parentWindow))
        return 0;

    const MessageThreadLock lock;

    if (! lock.lockWasGained())
        return 0;

    deleteEditorOrRetire();

    auto* editor = processor->createEditorIfNeeded();

    if (editor == nullptr)
        return 0;

    editorHolder = std::make_unique<EditorHolder> (editor, contentScale);
    editorHolder->addToDesktop (0, parentWindow);

    // No window came of it (no display to reach, say): the host hears that nothing opened.
    if (auto* peer = editorHolder->getPeer(); peer == nullptr || peer->getNativeHandle() == nullptr)
    {
        editorHolder.reset();
        return 0;
    }

    // The host's scale, or its window's, as a whole: what the window system applies (JUCE's
    // own per-monitor scaling on Windows) is taken out.
    if (contentScale > 0.0f)
        editorHolder->setContentScale (contentScale / systemScale());
    else
        followHostWindowScale();

    editorHolder->setVisible (true);

    startHousekeeping();
    return 1;
}

void VstAdapter::startHousekeeping()
{
    if (housekeeping == nullptr)
    {
        housekeeping = std::make_unique<Housekeeping> (*this);
        housekeeping->startTimer (250);
    }
}

IntPtr VstAdapter::closeEditor()
{
    const MessageThreadLock lock;

    if (lock.lockWasGained())
    {
        deleteEditorOrRetire();

        // With nothing retired there is nothing left for the timer to do.
        if (retiredHolders.isEmpty())
            housekeeping.reset();
    }

    return 0;
}

void VstAdapter::deleteEditorOrRetire()
{
    if (editorHolder == nullptr)
        return;

    // A host may close the editor from inside a call the editor made (the knob's automation
    // reaching the host, say). The editor's code is then still running further up this
    // thread's stack: it is hidden now and deleted by the housekeeping timer.
    if (hostCallsFromMessageThread > 0 && juce::MessageManager::existsAndIsCurrentThread())
    {
        // The processor forgets the editor now, so that a rectangle or an open asked for
        // before the timer runs gets a new editor instead of this one, which the retired
        // holder still owns and will delete.
        processor->editorBeingDeleted (&editorHolder->getEditor());
        editorHolder->setVisible (false);
        retiredHolders.add (editorHolder.release());
        startHousekeeping();
        return;
    }

    editorHolder.reset();
}

//==============================================================================
IntPtr VstAdapter::callHost (Int32 opcode, Int32 index, IntPtr value, void* ptr, float opt)
{
    // A host that has closed the plug-in is not called again.
    if (closed)
        return 0;

    const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();

    if (onMessageThread)
        ++hostCallsFromMessageThread;

    const auto result = hostCallback (&effect, opcode, index, value, ptr, opt);

    if (onMessageThread)
        --hostCallsFromMessageThread;

    return result;
}

void VstAdapter::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    callHost (audioMasterAutomate, index, 0, nullptr, value);
}

void VstAdapter::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    callHost (audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
}

void VstAdapter::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    callHost (audioMasterBeginEdit, index, 0, nullptr, 0.0f);
}

void VstAdapter::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    callHost (audioMasterEndEdit, index, 0, nullptr, 0.0f);
}
