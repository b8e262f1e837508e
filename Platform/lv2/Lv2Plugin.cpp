#include "Lv2Plugin.h"

#include "Lv2Features.h"
#include "LegacyProcessorCalls.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    /** Slice lengths in samples: the host's announced maximum block, kept in these bounds,
        or the default when it announces none. Longer host blocks go a slice at a time. */
    constexpr int minimumSliceLength = 64;
    constexpr int maximumSliceLength = 8192;
    constexpr int defaultSliceLength = 4096;

    /** The host's bufsz:maxBlockLength from the options feature, or 0. */
    int announcedMaximumBlock (const LV2_Feature* const* features, LV2_URID_Map* map)
    {
        auto* options = static_cast<const LV2_Options_Option*> (lv2features::find (features, LV2_OPTIONS__options));

        if (options == nullptr || map == nullptr || map->map == nullptr)
            return 0;

        const auto maxBlockKey = map->map (map->handle, LV2_BUF_SIZE__maxBlockLength);
        const auto intType = map->map (map->handle, LV2_ATOM__Int);

        for (auto* o = options; o->key != 0; ++o)
            if (o->key == maxBlockKey && o->type == intType && o->size == sizeof (int32_t) && o->value != nullptr)
                return *static_cast<const int32_t*> (o->value);

        return 0;
    }

    //==============================================================================
    Lv2Plugin* fromHandle (LV2_Handle handle) noexcept  { return static_cast<Lv2Plugin*> (handle); }

    template <int numChannels>
    LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features)
    {
        // No rate, no chain: the host hears that no instance could be made.
        if (! std::isfinite (rate) || rate <= 0.0)
            return nullptr;

        try
        {
            return new Lv2Plugin (numChannels, rate, features);
        }
        catch (...)
        {
            // Nothing may unwind into the host.
            return nullptr;
        }
    }

    void connectPort (LV2_Handle h, uint32_t port, void* data)  { if (h != nullptr) fromHandle (h)->connectPort (port, data); }
    void activate (LV2_Handle h)                                { if (h != nullptr) fromHandle (h)->activate(); }
    void run (LV2_Handle h, uint32_t numSamples)                { if (h != nullptr) fromHandle (h)->run (numSamples); }
    void deactivate (LV2_Handle h)                              { if (h != nullptr) fromHandle (h)->deactivate(); }
    void cleanup (LV2_Handle h)                                 { delete fromHandle (h); }

    LV2_State_Status saveState (LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle,
                                uint32_t, const LV2_Feature* const*)
    {
        return h != nullptr ? fromHandle (h)->save (store, handle) : LV2_STATE_ERR_UNKNOWN;
    }

    LV2_State_Status restoreState (LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                                   uint32_t, const LV2_Feature* const*)
    {
        return h != nullptr ? fromHandle (h)->restore (retrieve, handle) : LV2_STATE_ERR_UNKNOWN;
    }

    const void* extensionData (const char* uri)
    {
        static const LV2_State_Interface state { saveState, restoreState };

        if (uri != nullptr && std::strcmp (uri, LV2_STATE__interface) == 0)
            return &state;

        return nullptr;
    }

    const LV2_Descriptor descriptors[] =
    {
        { lv2ports::stereoUri, instantiate<2>, connectPort, activate, run, deactivate, cleanup, extensionData },
        { lv2ports::monoUri,   instantiate<1>, connectPort, activate, run, deactivate, cleanup, extensionData },
    };
}

//==============================================================================
const LV2_Descriptor* Lv2Plugin::getDescriptor (std::uint32_t index) noexcept
{
    return index < std::size (descriptors) ? &descriptors[index] : nullptr;
}

Lv2Plugin::Lv2Plugin (int channels, double rate, const LV2_Feature* const* features)
    : numChannels (channels), sampleRate (rate)
{
    auto* map = static_cast<LV2_URID_Map*> (lv2features::find (features, LV2_URID__map));

    if (map != nullptr && map->map != nullptr)
    {
        settingsKey = map->map (map->handle, lv2ports::settingsKeyUri);
        chunkType = map->map (map->handle, LV2_ATOM__Chunk);
    }

    const int announced = announcedMaximumBlock (features, map);
    sliceLength = announced > 0 ? juce::jlimit (minimumSliceLength, maximumSliceLength, announced)
                                : defaultSliceLength;

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    processor.reset (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    if (processor == nullptr)
        throw std::bad_alloc();

    processor->setPlayConfigDetails (numChannels, numChannels, sampleRate, sliceLength);
    slice.setSize (numChannels, sliceLength);
}

Lv2Plugin::~Lv2Plugin()
{
    deactivate();
}

//==============================================================================
void Lv2Plugin::connectPort (std::uint32_t port, void* data) noexcept
{
    if (port == lv2ports::bass)
        bassPort = static_cast<const float*> (data);
    else if (port >= lv2ports::firstInput && port < lv2ports::firstOutput (numChannels))
        inputs[port - lv2ports::firstInput] = static_cast<const float*> (data);
    else if (port >= lv2ports::firstOutput (numChannels) && port < lv2ports::numPorts (numChannels))
        outputs[port - lv2ports::firstOutput (numChannels)] = static_cast<float*> (data);

    // Any other index names no port of ours and is ignored.
}

void Lv2Plugin::activate()
{
    if (active)
        processor->releaseResources();

    // A new chain: LV2 asks activate to start from a clean state, and this is where the
    // chain's memory is allocated, never in run().
    processor->setPlayConfigDetails (numChannels, numChannels, sampleRate, sliceLength);
    processor->prepareToPlay (sampleRate, sliceLength); // the current Bass included
    active = true;
}

void Lv2Plugin::deactivate()
{
    if (active)
    {
        active = false;
        processor->releaseResources();
    }
}

//==============================================================================
void Lv2Plugin::applyBassPort() noexcept
{
    if (bassPort == nullptr)
        return;

    const float value = *bassPort;

    // Not a number says nothing: the last value stays. Anything else is held to the port's
    // range, infinities included.
    if (std::isnan (value))
        return;

    const float clamped = juce::jlimit (lv2ports::bassMinimum, lv2ports::bassMaximum, value);

    if (clamped != appliedBass)
    {
        appliedBass = clamped;
        legacy::setParameter (*processor, 0, clamped);
    }
}

void Lv2Plugin::run (std::uint32_t numSamples) noexcept
{
    applyBassPort();

    // Each slice: every input is read into the slice buffer before any output is written, so
    // a host may hand the same buffer as an input and an output (in place, or crossed). An
    // unconnected input counts as silence; a channel whose output is unconnected is worked in
    // the slice buffer and its result dropped, so the other channel still sounds right.
    const auto total = (std::uint64_t) numSamples;
    float* work[2] = {};

    for (std::uint64_t start = 0; start < total; start += (std::uint64_t) sliceLength)
    {
        const int length = (int) juce::jmin ((std::uint64_t) sliceLength, total - start);

        for (int c = 0; c < numChannels; ++c)
        {
            if (inputs[c] != nullptr)
                std::memcpy (slice.getWritePointer (c), inputs[c] + start, sizeof (float) * (size_t) length);
            else
                slice.clear (c, 0, length);
        }

        for (int c = 0; c < numChannels; ++c)
        {
            if (outputs[c] != nullptr)
            {
                std::memcpy (outputs[c] + start, slice.getReadPointer (c), sizeof (float) * (size_t) length);
                work[c] = outputs[c] + start;
            }
            else
            {
                work[c] = slice.getWritePointer (c);
            }
        }

        // Before activation there is no chain: the input passes unchanged.
        if (active)
        {
            hostView.setDataToReferTo (work, numChannels, length);
            processor->processBlock (hostView, noMidi);
            noMidi.clear();
        }
    }
}

//==============================================================================
LV2_State_Status Lv2Plugin::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    if (store == nullptr)
        return LV2_STATE_ERR_UNKNOWN;

    if (settingsKey == 0 || chunkType == 0)
        return LV2_STATE_ERR_NO_FEATURE;

    juce::MemoryBlock snapshot;
    processor->getStateInformation (snapshot);

    return store (handle, settingsKey, snapshot.getData(), snapshot.getSize(), chunkType,
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Lv2Plugin::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    if (retrieve == nullptr)
        return LV2_STATE_ERR_UNKNOWN;

    if (settingsKey == 0 || chunkType == 0)
        return LV2_STATE_ERR_NO_FEATURE;

    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const void* data = retrieve (handle, settingsKey, &size, &type, &flags);

    if (data == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;

    if (type != chunkType)
        return LV2_STATE_ERR_BAD_TYPE;

    if (size == 0 || size > (size_t) std::numeric_limits<int>::max())
        return LV2_STATE_ERR_UNKNOWN;

    // The processor checks a snapshot itself and leaves everything as it was when the data is
    // damaged, but does not say which it did. A spare processor, its Bass set to a value no
    // snapshot can hold, tries the data first, so the host hears whether it was taken.
    std::unique_ptr<juce::AudioProcessor> probe (createPluginFilter());
    legacy::setParameter (*probe, 0, std::numeric_limits<float>::quiet_NaN());
    probe->setStateInformation (data, (int) size);

    if (std::isnan (legacy::parameter (*probe, 0)))
        return LV2_STATE_ERR_UNKNOWN;

    processor->setStateInformation (data, (int) size);
    return LV2_STATE_SUCCESS;
}
