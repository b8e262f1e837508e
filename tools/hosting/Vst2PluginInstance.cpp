#include "Vst2PluginInstance.h"

#include <dlfcn.h>

#include <cmath>
#include <cstring>

using namespace vst2;

namespace
{
    /** The host's version as it answers audioMasterVersion: VST 2.4. */
    constexpr IntPtr hostVersion = 2400;

    /** What effGetEffectName, effGetVendorString and effGetParamName may write: hosts give 64
        bytes for the names and often more than the documented 8 for parameter texts. */
    constexpr int stringBufferBytes = 256;

    using EntryPoint = Effect* (*) (HostCallback);
}

//==============================================================================
/** The dlopen handle, closed last, after the effect is gone. */
class Vst2PluginInstance::LoadedLibrary
{
public:
    explicit LoadedLibrary (void* h) : handle (h) {}
    ~LoadedLibrary() { dlclose (handle); }

    EntryPoint entryPoint() const
    {
        for (const char* symbol : { "VSTPluginMain", "main" })
            if (auto* entry = dlsym (handle, symbol))
                return reinterpret_cast<EntryPoint> (entry);

        return nullptr;
    }

private:
    void* const handle;
};

//==============================================================================
/** One of the effect's parameters, read and written through its record. */
class Vst2PluginInstance::Parameter : public juce::HostedAudioProcessorParameter
{
public:
    Parameter (Vst2PluginInstance& o, int i) : owner (o), index (i) {}

    /** VST 2 knows parameters by index only. */
    juce::String getParameterID() const override  { return juce::String (index); }

    float getValue() const override            { return owner.effect->getParameter (owner.effect, index); }
    void setValue (float newValue) override    { owner.effect->setParameter (owner.effect, index, newValue); }
    float getDefaultValue() const override     { return 0.0f; }
    juce::String getName (int maximumLength) const override  { return owner.askString (effGetParamName, index).substring (0, maximumLength); }
    juce::String getLabel() const override     { return owner.askString (effGetParamLabel, index); }
    float getValueForText (const juce::String& text) const override  { return text.getFloatValue(); }

    /** The effect's own display text for its current value; another value as a number. */
    juce::String getText (float value, int maximumLength) const override
    {
        const auto text = value == getValue() ? owner.askString (effGetParamDisplay, index).trim()
                                              : juce::String (value, 3);
        return text.substring (0, maximumLength);
    }

private:
    Vst2PluginInstance& owner;
    const int index;
};

//==============================================================================
std::unique_ptr<Vst2PluginInstance> Vst2PluginInstance::load (const juce::File& file, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "no such file: " + file.getFullPathName();
        return {};
    }

    void* handle = dlopen (file.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        const char* reason = dlerror();
        error = "not a loadable library: " + file.getFullPathName() + (reason != nullptr ? " (" + juce::String (reason) + ")" : juce::String());
        return {};
    }

    auto library = std::make_unique<LoadedLibrary> (handle);
    const auto entry = library->entryPoint();

    if (entry == nullptr)
    {
        error = "no VST 2 entry point in " + file.getFullPathName();
        return {};
    }

    Effect* effect = entry (hostCallback);

    if (effect == nullptr || effect->magic != effectMagic || effect->dispatcher == nullptr
        || effect->processReplacing == nullptr || effect->setParameter == nullptr || effect->getParameter == nullptr)
    {
        error = "no valid VST 2 effect from " + file.getFullPathName();
        return {};
    }

    if ((effect->flags & effFlagsCanReplacing) == 0 || effect->numInputs < 1 || effect->numOutputs < 1)
    {
        effect->dispatcher (effect, effClose, 0, 0, nullptr, 0.0f);
        error = file.getFullPathName() + " is not an effect that replaces its input with its output";
        return {};
    }

    return std::unique_ptr<Vst2PluginInstance> (new Vst2PluginInstance (std::move (library), effect, file));
}

Vst2PluginInstance::Vst2PluginInstance (std::unique_ptr<LoadedLibrary> lib, Effect* e, const juce::File& f)
    : juce::AudioPluginInstance (BusesProperties()
                                     .withInput ("Input", juce::AudioChannelSet::canonicalChannelSet (e->numInputs))
                                     .withOutput ("Output", juce::AudioChannelSet::canonicalChannelSet (e->numOutputs))),
      library (std::move (lib)),
      effect (e),
      file (f)
{
    effect->user = this;
    dispatch (effOpen);

    name = askString (effGetEffectName);
    if (name.isEmpty())
        name = file.getFileNameWithoutExtension();

    vendor = askString (effGetVendorString);

    for (int i = 0; i < effect->numParams; ++i)
        addHostedParameter (std::make_unique<Parameter> (*this, i));
}

Vst2PluginInstance::~Vst2PluginInstance()
{
    releaseResources();
    dispatch (effClose);
    // The effect record belongs to the library until effClose; the library closes after it.
}

//==============================================================================
IntPtr Vst2PluginInstance::hostCallback (Effect* effect, Int32 opcode, Int32, IntPtr, void*, float)
{
    switch (opcode)
    {
        case audioMasterVersion:
            return hostVersion;

        case audioMasterGetCurrentProcessLevel:
        {
            // Rendering to a file is offline work; the effect may take its time.
            auto* instance = effect != nullptr ? static_cast<Vst2PluginInstance*> (effect->user) : nullptr;
            return instance != nullptr && instance->isNonRealtime() ? processLevelOffline : 0;
        }

        default:
            // Automation and window requests come from an editor, which this host never opens.
            return 0;
    }
}

IntPtr Vst2PluginInstance::dispatch (Int32 opcode, Int32 index, IntPtr value, void* ptr, float opt) const
{
    return effect->dispatcher (effect, opcode, index, value, ptr, opt);
}

juce::String Vst2PluginInstance::askString (Int32 opcode, Int32 index) const
{
    char text[stringBufferBytes] = {};
    dispatch (opcode, index, 0, text);
    text[stringBufferBytes - 1] = 0;
    return juce::String::fromUTF8 (text);
}

bool Vst2PluginInstance::tellSpeakerArrangement (int numInputs, int numOutputs) const
{
    const auto arrangementFor = [] (int numChannels)
    {
        SpeakerArrangement arrangement {};
        arrangement.type = numChannels == 1 ? kSpeakerArrMono : numChannels == 2 ? kSpeakerArrStereo : kSpeakerArrUserDefined;
        arrangement.numChannels = numChannels;
        return arrangement;
    };

    auto inputs = arrangementFor (numInputs);
    auto outputs = arrangementFor (numOutputs);
    return dispatch (effSetSpeakerArrangement, 0, reinterpret_cast<IntPtr> (&inputs), &outputs) != 0;
}

//==============================================================================
void Vst2PluginInstance::fillInPluginDescription (juce::PluginDescription& description) const
{
    description.name = name;
    description.descriptiveName = name;
    description.pluginFormatName = "VST";
    description.category = "Effect";
    description.manufacturerName = vendor;
    description.version = juce::String (dispatch (effGetVendorVersion));
    description.fileOrIdentifier = file.getFullPathName();
    description.lastFileModTime = file.getLastModificationTime();
    description.uniqueId = effect->uniqueID;
    description.deprecatedUid = effect->uniqueID;
    description.isInstrument = (effect->flags & effFlagsIsSynth) != 0;
    description.numInputChannels = effect->numInputs;
    description.numOutputChannels = effect->numOutputs;
    description.hasSharedContainer = false;
}

bool Vst2PluginInstance::isBusesLayoutSupported (const BusesLayout& layout) const
{
    if (layout.inputBuses.size() != 1 || layout.outputBuses.size() != 1)
        return false;

    const int numInputs = layout.getMainInputChannels();
    const int numOutputs = layout.getMainOutputChannels();

    const bool asDeclared = numInputs == effect->numInputs && numOutputs == effect->numOutputs;

    // The effect is asked only while it is switched off; an effect that does not answer
    // speaker arrangements takes the counts its record declares.
    if (resumed || numInputs < 1 || numOutputs < 1)
        return asDeclared;

    return tellSpeakerArrangement (numInputs, numOutputs) || asDeclared;
}

void Vst2PluginInstance::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    releaseResources();

    // The layout last asked about need not be the one chosen: the chosen one is told again.
    tellSpeakerArrangement (getTotalNumInputChannels(), getTotalNumOutputChannels());

    dispatch (effSetSampleRate, 0, 0, nullptr, (float) sampleRate);
    dispatch (effSetBlockSize, 0, maximumBlockSize);
    dispatch (effMainsChanged, 0, 1);
    resumed = true;

    // After switching on: an effect may change its channel counts there.
    prepareChannels (maximumBlockSize);
}

void Vst2PluginInstance::prepareChannels (int maximumBlockSize)
{
    const int numChannels = juce::jmax (effect->numInputs, effect->numOutputs,
                                        getTotalNumInputChannels(), getTotalNumOutputChannels());

    // Every slot starts on scratch: none keeps a pointer into a buffer of an earlier run.
    scratch.setSize (numChannels, juce::jmax (1, maximumBlockSize));
    scratch.clear();
    channelPointers.resize ((std::size_t) numChannels);

    for (int c = 0; c < numChannels; ++c)
        channelPointers[(std::size_t) c] = scratch.getWritePointer (c);
}

void Vst2PluginInstance::releaseResources()
{
    if (resumed)
    {
        resumed = false;
        dispatch (effMainsChanged, 0, 0);
    }
}

void Vst2PluginInstance::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    // The effect's counts are read at each call: it may have changed them since it was
    // switched on. Counts larger than the pointers prepared (which cannot grow here without
    // allocating) leave the block silent.
    const int numSlots = juce::jmax (effect->numInputs, effect->numOutputs, numChannels);

    if (! resumed || numSlots > (int) channelPointers.size())
    {
        buffer.clear();
        return;
    }

    // A block longer than the one prepared goes through in pieces of the prepared length,
    // the most the effect was told to expect and the length of the scratch channels.
    const int pieceLength = scratch.getNumSamples();

    for (int start = 0; start < numSamples; start += pieceLength)
    {
        const int length = juce::jmin (pieceLength, numSamples - start);

        // In place, as hosts commonly call an effect that replaces its input.
        for (int c = 0; c < numChannels; ++c)
            channelPointers[(std::size_t) c] = buffer.getWritePointer (c, start);

        for (int c = numChannels; c < numSlots; ++c)
        {
            scratch.clear (c, 0, length);
            channelPointers[(std::size_t) c] = scratch.getWritePointer (c);
        }

        effect->processReplacing (effect, channelPointers.data(), channelPointers.data(), length);
    }
}

double Vst2PluginInstance::getTailLengthSeconds() const
{
    const auto rate = getSampleRate();
    return rate > 0.0 ? (double) dispatch (effGetTailSize) / rate : 0.0;
}

//==============================================================================
void Vst2PluginInstance::getStateInformation (juce::MemoryBlock& state)
{
    state.reset();

    if ((effect->flags & effFlagsProgramChunks) != 0)
    {
        void* data = nullptr;
        const auto size = dispatch (effGetChunk, 0, 0, &data);

        if (data != nullptr && size > 0)
            state.append (data, (std::size_t) size);

        return;
    }

    for (int i = 0; i < effect->numParams; ++i)
    {
        const float value = effect->getParameter (effect, i);
        state.append (&value, sizeof (value));
    }
}

void Vst2PluginInstance::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    if ((effect->flags & effFlagsProgramChunks) != 0)
    {
        dispatch (effSetChunk, 0, sizeInBytes, const_cast<void*> (data));
        return;
    }

    // A state may hold fewer values than the effect has parameters (the rest keep theirs). A
    // value that is not finite is skipped, one outside 0 to 1 is brought to the nearest end:
    // a damaged file never hands the effect a value its parameters cannot take.
    const int count = juce::jmin (effect->numParams, sizeInBytes / (int) sizeof (float));

    for (int i = 0; i < count; ++i)
    {
        float value;
        std::memcpy (&value, static_cast<const char*> (data) + (std::size_t) i * sizeof (float), sizeof (value));

        if (std::isfinite (value))
            effect->setParameter (effect, i, juce::jlimit (0.0f, 1.0f, value));
    }
}
