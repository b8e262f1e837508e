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

#define GetPluginFactory juceGetPluginFactory
#include <juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp>
#undef GetPluginFactory

#include <cstring>

namespace juce
{

//==============================================================================
/**
    JUCE's VST3 audio component, refusing a state whose trailer JUCE would misread.

    JUCE appends its own record (the wrapper's Bypass switch) to the processor's snapshot:
    eight zero bytes, the record, the record's size as a little-endian 64-bit number and the
    text "JUCEPrivateData". On restore JUCE subtracts that size from the state's size without
    checking it, so a damaged or hostile project whose size field is too large makes it read
    far outside the block and crash the host. Such a state is refused here, with nothing
    changed; every other state goes to JUCE's restore, and the processor checks the snapshot.

    Thread: setState is called on the host's message thread, as for JUCE's component.
*/
class MurvoVst3Component final : public JuceVST3Component
{
public:
    using JuceVST3Component::JuceVST3Component;

    tresult PLUGIN_API setState (IBStream* state) override
    {
        if (state != nullptr && ! hasSoundTrailer (readWholeStream (*state)))
            return kResultFalse;

        return JuceVST3Component::setState (state);
    }

    /** False only when the block ends with JUCE's trailer and the record it announces, with
        the zeroes before it, does not fit in the block. */
    static bool hasSoundTrailer (const MemoryBlock& block)
    {
        static constexpr char identifier[] = "JUCEPrivateData";
        constexpr size_t identifierSize = sizeof (identifier) - 1;
        constexpr size_t sizeFieldSize = sizeof (uint64);
        constexpr size_t leadingZeroesSize = sizeof (int64);

        const auto size = block.getSize();
        const auto* bytes = static_cast<const char*> (block.getData());

        if (size < identifierSize + sizeFieldSize
            || std::memcmp (bytes + size - identifierSize, identifier, identifierSize) != 0)
            return true;

        uint64 recordSize = 0;
        std::memcpy (&recordSize, bytes + size - identifierSize - sizeFieldSize, sizeFieldSize);
        recordSize = ByteOrder::swapIfBigEndian (recordSize);

        // What JUCE takes away from the size in turn: the trailer, the record, the zeroes.
        const auto beforeTrailer = size - identifierSize - sizeFieldSize;
        return beforeTrailer >= leadingZeroesSize && recordSize <= beforeTrailer - leadingZeroesSize;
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
