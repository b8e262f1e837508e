// JUCE's own VST3 wrapper (with the VST3 SDK that JUCE ships), compiled once for Murvo: it
// makes the processor through createPluginFilter and presents it and its editor to VST3
// hosts. It is the only JUCE code this bundle compiles; the modules themselves come from the
// shared JUCE library.
//
// The entry point GetPluginFactory is ours (below): it registers JUCE's edit controller as
// JUCE does, and for the audio component a subclass of JUCE's that checks a state before
// JUCE's code reads it. JUCE's own entry point is compiled under another name and not
// exported (exports.map).
#include "Vst3Characteristics.h"
#include "Vst3StateTrailer.h"

#define GetPluginFactory juceGetPluginFactory
#include <juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp>
#undef GetPluginFactory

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

static FUnknown* createMurvoComponentInstance (Vst::IHostApplication* host)
{
    return static_cast<Vst::IAudioProcessor*> (new MurvoVst3Component (host));
}

} // namespace juce

//==============================================================================
/** The VST3 entry point: one factory for the process, with the audio component and JUCE's
    edit controller, both described by the plug-in characteristics. */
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
    globalFactory->registerClass (controllerClass, createControllerInstance);

    return globalFactory;
}
