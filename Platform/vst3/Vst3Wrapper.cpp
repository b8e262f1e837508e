// JUCE's own VST3 wrapper (with the VST3 SDK that JUCE ships), compiled once for Murvo: it
// makes the processor through createPluginFilter and presents it and its editor to VST3
// hosts. It is the only JUCE code this bundle compiles; the modules themselves come from the
// shared JUCE library.
//
// The entry point GetPluginFactory is ours (below): it registers, in place of JUCE's two
// classes, subclasses of them: an audio component that checks a state before JUCE's code
// reads it, and an edit controller that gives Bass's text for any value and reads typed
// values. JUCE's own entry point is compiled under another name and not exported
// (exports.map).
#include "Vst3Characteristics.h"
#include "Vst3StateTrailer.h"

#define GetPluginFactory juceGetPluginFactory
#include <juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp>
#undef GetPluginFactory

#include "PluginProcessor.h"

namespace juce
{

//==============================================================================
/**
    JUCE's VST3 audio component, refusing a state whose trailer JUCE would misread.

    JUCE appends its own record (the wrapper's Bypass switch) to the processor's snapshot and,
    on restore, trusts both the record's size and the counts inside the record: a damaged or
    hostile project makes it read far outside the block, loop for minutes or ask for a huge
    allocation (Vst3StateTrailer.h). Such a state is refused here at once, with nothing
    changed. Every other state goes to JUCE's restore as exactly the bytes checked here, and
    the processor checks the snapshot.

    Thread: setState is called on the host's message thread, as for JUCE's component.
*/
class MurvoVst3Component final : public JuceVST3Component
{
public:
    using JuceVST3Component::JuceVST3Component;

    tresult PLUGIN_API setState (IBStream* state) override
    {
        if (state == nullptr)
            return JuceVST3Component::setState (state);

        auto content = readWholeStream (*state);

        if (! Vst3StateTrailer::isSound (content.getData(), content.getSize()))
            return kResultFalse;

        // JUCE reads these very bytes, not the host's stream a second time, which might give
        // other ones (a stream that reports a wrong size makes JUCE read only part of it).
        auto checked = owned (new Steinberg::MemoryStream (content.getData(), (TSize) content.getSize()));
        return JuceVST3Component::setState (checked.get());
    }

private:
    /** The stream's whole content from its start, as JUCE's restore reads it. */
    static MemoryBlock readWholeStream (IBStream& stream)
    {
        MemoryOutputStream content;

        if (stream.seek (0, IBStream::kIBSeekSet, nullptr) == kResultTrue)
        {
            char buffer[4096];

            for (;;)
            {
                Steinberg::int32 bytesRead = 0;

                if (stream.read (buffer, (Steinberg::int32) sizeof (buffer), &bytesRead) != kResultTrue || bytesRead <= 0)
                    break;

                content.write (buffer, (size_t) bytesRead);
            }
        }

        return content.getMemoryBlock();
    }
};

//==============================================================================
/**
    JUCE's VST3 edit controller, answering for Bass the two text requests JUCE leaves to an
    index-based parameter.

    For such a parameter JUCE's controller gives the text of the current value whatever value
    the host asks about, and refuses every typed value. Hosts ask about other values to label
    automation points and the value under the mouse, and pass on what the user types. Here
    both requests for Bass are answered from the processor's own text rules: the text of the
    value asked about, as the parameter would show it holding that value, and the value a
    typed text means ("50", "50%", "50 %", or any text shown). Every other parameter (JUCE's
    Bypass switch) and every other request stay JUCE's, and Bass keeps its ID and flags.

    Threads: hosts call these on their UI thread; the answers read no state that changes.
*/
class MurvoVst3EditController final : public JuceVST3EditController
{
public:
    using JuceVST3EditController::JuceVST3EditController;

    tresult PLUGIN_API getParamStringByValue (Vst::ParamID id, Vst::ParamValue valueNormalized,
                                              Vst::String128 text) override
    {
        if (! isBass (id))
            return JuceVST3EditController::getParamStringByValue (id, valueNormalized, text);

        if (text == nullptr)
            return kResultFalse;

        // The value the processor would be given: JUCE's parameter clamps to 0 to 1 and
        // passes single precision.
        const auto value = (float) jlimit (0.0, 1.0, valueNormalized);
        toString128 (text, MurvoAudioProcessor::bassTextFor (value));
        return kResultTrue;
    }

    tresult PLUGIN_API getParamValueByString (Vst::ParamID id, Vst::TChar* text,
                                              Vst::ParamValue& valueNormalized) override
    {
        if (! isBass (id))
            return JuceVST3EditController::getParamValueByString (id, text, valueNormalized);

        if (text == nullptr)
            return kResultFalse;

        const String typed (CharPointer_UTF16 (reinterpret_cast<const CharPointer_UTF16::CharType*> (text)));

        if (const auto value = MurvoAudioProcessor::bassValueForText (typed))
        {
            valueNormalized = (Vst::ParamValue) *value;
            return kResultTrue;
        }

        return kResultFalse;
    }

private:
    /** True for Bass's VST3 ID, as JUCE's wrapper gave it to the processor's parameter 0; false
        until the controller is connected to its component. */
    bool isBass (Vst::ParamID id)
    {
        VSTComSmartPtr<JuceAudioProcessor> wrapper;

        if (! wrapper.loadFrom (static_cast<Vst::IEditController*> (this)) || wrapper == nullptr)
            return false;

        return wrapper->getParamIDs().size() > bassIndex
            && id == wrapper->getVSTParamIDForIndex (bassIndex);
    }

    static constexpr int bassIndex = 0;
};

static FUnknown* createMurvoComponentInstance (Vst::IHostApplication* host)
{
    return static_cast<Vst::IAudioProcessor*> (new MurvoVst3Component (host));
}

static FUnknown* createMurvoControllerInstance (Vst::IHostApplication* host)
{
    return static_cast<Vst::IEditController*> (new MurvoVst3EditController (host));
}

} // namespace juce

//==============================================================================
/** The VST3 entry point: one factory for the process, with the audio component and the edit
    controller under JUCE's class IDs, both described by the plug-in characteristics. */
extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    if (globalFactory != nullptr)
    {
        globalFactory->addRef();
        return globalFactory;
    }

    globalFactory = new JucePluginFactory();

    static const PClassInfo2 componentClass (JuceVST3Component::iid, PClassInfo::kManyInstances,
                                             kVstAudioEffectClass, JucePlugin_Name,
                                             JucePlugin_Vst3ComponentFlags, JucePlugin_Vst3Category,
                                             JucePlugin_Manufacturer, JucePlugin_VersionString,
                                             kVstVersionString);
    globalFactory->registerClass (componentClass, createMurvoComponentInstance);

    static const PClassInfo2 controllerClass (JuceVST3EditController::iid, PClassInfo::kManyInstances,
                                              kVstComponentControllerClass, JucePlugin_Name,
                                              JucePlugin_Vst3ComponentFlags, JucePlugin_Vst3Category,
                                              JucePlugin_Manufacturer, JucePlugin_VersionString,
                                              kVstVersionString);
    globalFactory->registerClass (controllerClass, createMurvoControllerInstance);

    return globalFactory;
}
