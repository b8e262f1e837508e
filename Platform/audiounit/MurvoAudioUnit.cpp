/*
 * Wraps a JUCE audio processor as an Audio Unit: the host's lifecycle, property, parameter and
 * render calls arrive here, are checked against two channel layouts and a single float format, and
 * are passed on to the processor. Every property call first goes through describeProperty, which
 * fixes the property's size, scope and writability; writeProperty or applyProperty then touch the
 * data under the host lock. Changes are queued in pendingNotices and reach listeners only after
 * that lock is released. Render runs under the processor's callback lock and uses the channel
 * counts and frame limit frozen by initialize, so formats and maximum frames can change only while
 * the unit is uninitialised. A process-wide set records live units, so other code can check that a
 * unit pointer still refers to one before using it.
 */
#include "MurvoAudioUnit.h"
#include "common/MessageThreadLock.h"

#include "AudioUnitCalls.h"
#include "CFReference.h"
#include "MurvoViewFactory.h"

#include "JucePluginCharacteristics.h"
#include "WellFormedUtf8.h"
#include "LegacyProcessorCalls.h"

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>

namespace
{
    // The only channel layouts accepted: one in and one out, or two in and two out. Render's
    // static_assert and its fixed two-pointer array rely on this table having exactly two entries,
    // the last one stereo.
    constexpr AUChannelInfo supportedChannels[] = { { 1, 1 }, { 2, 2 } };

    /** Version of the class information dictionary that this unit writes and reads. */
    constexpr std::int64_t classInfoVersion = 0;

    // The unit's codes, written in the characteristics as four-character constants.
    constexpr UInt32 unitType = JucePlugin_AUMainType;
    // These codes are written into the class information dictionary and must match on restore, so
    // a dictionary saved under another type, subtype or manufacturer is refused.
    constexpr UInt32 unitSubtype = JucePlugin_AUSubType;
    constexpr UInt32 unitManufacturer = JucePlugin_AUManufacturerCode;

    // Exact match against the table: a host asking for (2, 1) or (1, 2) gets false, and initialize
    // then fails with a format error.
    bool isSupportedChannelPair (UInt32 inputs, UInt32 outputs)
    {
        for (auto& c : supportedChannels)
            if ((UInt32) c.inChannels == inputs && (UInt32) c.outChannels == outputs)
                return true;

        return false;
    }

    // Builds the format used at construction. Each channel has its own buffer, so one packet is
    // one frame of 4 bytes, whatever the channel count.
    AudioStreamBasicDescription canonicalFormat (Float64 sampleRate, UInt32 channels)
    {
        // Value-initialised so the fields not set below, such as the reserved word, are zero.
        AudioStreamBasicDescription f {};
        f.mSampleRate = sampleRate;
        f.mFormatID = kAudioFormatLinearPCM;
        f.mFormatFlags = kAudioFormatFlagsAudioUnitCanonical;
        f.mBytesPerPacket = sizeof (Float32);
        f.mFramesPerPacket = 1;
        f.mBytesPerFrame = sizeof (Float32);
        f.mChannelsPerFrame = channels;
        f.mBitsPerChannel = 32;
        return f;
    }

    /** Only one sample format is processed: native 32-bit float, one buffer per channel. */
    bool isUsableFormat (const AudioStreamBasicDescription& f)
    {
        // Both bits must be present: a float format without the non-interleaved flag fails.
        constexpr UInt32 needed = kAudioFormatFlagIsFloat | kAudioFormatFlagIsNonInterleaved;

        // The rate must be finite and in (0, 10 MHz], so 48000 passes and 0, NaN or infinity fail.
        // The channel bound here is largestChannelCount, not the table: a three-channel format is
        // accepted and is refused only when initialize checks the pair.
        return std::isfinite (f.mSampleRate) && f.mSampleRate > 0.0 && f.mSampleRate <= 10.0e6
               && f.mFormatID == kAudioFormatLinearPCM
               && (f.mFormatFlags & needed) == needed
               && (f.mFormatFlags & kAudioFormatFlagIsBigEndian) == 0
               && f.mBitsPerChannel == 32 && f.mBytesPerFrame == sizeof (Float32)
               && f.mBytesPerPacket == sizeof (Float32) && f.mFramesPerPacket == 1
               && f.mChannelsPerFrame >= 1 && f.mChannelsPerFrame <= MurvoAudioUnit::largestChannelCount;
    }

    // Copies the bytes out rather than casting the pointer, so host memory need not be aligned for
    // T.
    template <typename T>
    T read (const void* data)
    {
        T value;
        std::memcpy (&value, data, sizeof (T));
        return value;
    }

    // Counterpart of read: copies the value's bytes into the host's memory, with no alignment
    // assumed.
    template <typename T>
    void write (void* data, const T& value)
    {
        std::memcpy (data, &value, sizeof (T));
    }

    /** A host's string as JUCE text; nothing when it is not valid UTF-8. */
    std::optional<juce::String> textOf (CFStringRef s)
    {
        // A null string gives an empty optional, the same as invalid text. Callers that must tell
        // the two apart check the reference themselves, as restoreClassInfo does.
        if (s == nullptr)
            return {};

        return WellFormedUtf8::toString (s->text.data(), s->text.size());
    }

    // Views raw storage as a list header. The storage must hold at least bufferListBytes for the
    // number of buffers used, as initialize allocates it.
    AudioBufferList& bufferList (juce::HeapBlock<char>& storage)
    {
        return *reinterpret_cast<AudioBufferList*> (storage.getData());
    }

    std::size_t bufferListBytes (int numBuffers)
    {
        // Header plus one AudioBuffer per buffer, never fewer than one. Two buffers take
        // offsetof(mBuffers) + 2 * sizeof(AudioBuffer); zero still reserves the one the struct
        // declares.
        return offsetof (AudioBufferList, mBuffers) + sizeof (AudioBuffer) * (std::size_t) juce::jmax (1, numBuffers);
    }

    //==============================================================================
    // The parameter block of the standard "data" entry: for each element that has parameters,
    // its scope and element number, the count, then (parameter ID, value) pairs; all 32-bit
    // big-endian, values as their float bit patterns.
    void appendBigEndian (juce::MemoryOutputStream& out, UInt32 v)
    {
        // Emits the word most significant byte first, the order in which
        // isWellFormedParameterBlock reads it back.
        out.writeIntBigEndian ((int) v);
    }

    // Walks the block section by section without trusting its counts. Each section needs a 12-byte
    // header (scope, element, count), then count * 8 bytes of pairs.
    bool isWellFormedParameterBlock (const std::vector<std::uint8_t>& data)
    {
        std::size_t pos = 0;
        // Builds a big-endian word from the four bytes at offset at. It is only called after the
        // 12-byte header check, so every byte it reads is inside the block.
        const auto word = [&data] (std::size_t at)
        {
            return (UInt32) data[at] << 24 | (UInt32) data[at + 1] << 16 | (UInt32) data[at + 2] << 8 | (UInt32) data[at + 3];
        };

        // An empty block is well formed; saveClassInfo writes one when there are no parameters.
        while (pos < data.size())
        {
            // Fewer than 12 bytes left is a truncated header: 5 trailing bytes make the whole
            // block invalid.
            if (data.size() - pos < 12)
                return false;

            const auto scope = word (pos);
            const auto count = (std::size_t) word (pos + 8);
            pos += 12;

            // The remainder is divided by 8 rather than count multiplied, so a huge count cannot
            // overflow. With 20 bytes left, a count of 3 fails (20 / 8 = 2). A count of 2 passes
            // and leaves 4 bytes, which then fail the header check.
            if (scope > kAudioUnitScope_Output || count > (data.size() - pos) / 8)
                return false;

            pos += count * 8;
        }

        return true;
    }

    //==============================================================================
    /** The directory this library was loaded from, as a file URL: the bundle's location. */
    std::string bundleLocationURL()
    {
        Dl_info info {};

        // dladdr maps this function's own address to the image that contains it, so dli_fname is
        // this library's path, not the host's. If the lookup fails, the root URL is returned.
        if (dladdr (reinterpret_cast<const void*> (&bundleLocationURL), &info) == 0 || info.dli_fname == nullptr)
            return "file:///";

        // The library's parent directory, turned into a URL with a trailing slash so that it reads
        // as a directory.
        const auto directory = juce::File (juce::String::fromUTF8 (info.dli_fname)).getParentDirectory();
        return juce::URL (directory).toString (false).toStdString() + "/";
    }

    //==============================================================================
    std::mutex liveInstancesLock;
    // Addresses of units between the end of their construction and the start of their destruction,
    // guarded by liveInstancesLock; isLiveInstance answers from this set.
    std::set<const void*> liveInstances;
}

//==============================================================================
MurvoAudioUnit::MurvoAudioUnit (AudioUnit selfToUse)
    : self (selfToUse),
      inputFormat (canonicalFormat (44100.0, 2)),
      outputFormat (canonicalFormat (44100.0, 2))
{
    // The wrapper type is set only around creation, so it applies to this processor and is cleared
    // again for any later creation.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_AudioUnit);
    processor.reset (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    // Without a processor, the unit is never made a processor listener nor entered in the live
    // set, and the destructor skips all teardown.
    if (processor == nullptr)
        return;

    // One indexed global parameter per processor parameter; their names live as long as the
    // unit, because the parameter information hands them out without a reference.
    numParameters = juce::jmax (0, legacy::numParameters (*processor));

    // Names are fetched once here. A later rename shows in the fixed-size name field, which
    // fillParameterInfo refills on every query, but not in cfNameString.
    for (int i = 0; i < numParameters; ++i)
        parameterNames.emplace_back (CFStringCreateWithUTF8 (legacy::parameterName (*processor, i).toStdString()));

    // Makes the processor's parameter changes and gestures reach the unit, which republishes them
    // as Audio Unit events.
    processor->addListener (this);

    // Registered last, once everything that a caller of isLiveInstance might use exists.
    const std::lock_guard<std::mutex> lock (liveInstancesLock);
    liveInstances.insert (this);
}

MurvoAudioUnit::~MurvoAudioUnit()
{
    // Leaves the live set first, and frees nothing before it holds the message manager lock:
    // the view factory checks liveness and uses the unit under that lock, so it either sees
    // this unit gone or finishes with it before the editors and the processor go.
    {
        const std::lock_guard<std::mutex> lock (liveInstancesLock);
        liveInstances.erase (this);
    }

    if (processor != nullptr)
    {
        // Clears initialised under the callback lock, so any running render finishes and later
        // renders stop before teardown begins.
        uninitialize();

        {
            // The editors go before the processor that they show.
            const MessageThreadLock mml;

            // Each view is told while the message manager lock is held, the same lock under which
            // the view factory uses the unit.
            for (auto* view : views)
                view->unitClosing();

            views.clear();
        }

        // The listener is removed before the reset, so no processor callback reaches a unit in
        // mid-destruction.
        processor->removeListener (this);
        processor.reset();
    }
}

// Takes an untyped pointer, so a caller can test an address without dereferencing it.
bool MurvoAudioUnit::isLiveInstance (const void* object)
{
    const std::lock_guard<std::mutex> lock (liveInstancesLock);
    return liveInstances.count (object) != 0;
}

//==============================================================================
void MurvoAudioUnit::prepareProcessor()
{
    // Channel counts come from both formats, but the sample rate is always the output's; the
    // input's rate is not passed on. The prepared flag records that releaseResources is owed.
    processor->setPlayConfigDetails ((int) inputFormat.mChannelsPerFrame, (int) outputFormat.mChannelsPerFrame,
                                     outputFormat.mSampleRate, (int) maximumFrames);
    processor->prepareToPlay (outputFormat.mSampleRate, (int) maximumFrames);
    prepared = true;
}

OSStatus MurvoAudioUnit::initialize()
{
    // Returns at once if already initialised. Formats and maximum frames cannot have changed
    // since, because they are writable only while uninitialised.
    const juce::ScopedLock hl (hostLock);

    if (initialised)
        return noErr;

    const auto ins = inputFormat.mChannelsPerFrame;
    const auto outs = outputFormat.mChannelsPerFrame;

    // For example, input 2 with output 1 fails here, before any buffer is touched.
    if (! isSupportedChannelPair (ins, outs))
        return kAudioUnitErr_FormatNotSupported;

    // Render is not running (the unit is uninitialised), so the buffers can be replaced here.
    inputBuffers.setSize ((int) ins, (int) maximumFrames);
    // Output buffers are used only when the host passes null output data. Sizing them to
    // maximumFrames makes every accepted render fit.
    outputBuffers.setSize ((int) outs, (int) maximumFrames);
    // calloc zeroes the list, so its count and pointers start out null.
    inputListStorage.calloc (bufferListBytes ((int) ins));

    prepareProcessor();

    // Render reads these values under this lock, and initialised is set last, so render never sees
    // true together with stale counts.
    const juce::ScopedLock sl (processor->getCallbackLock());
    activeInputs = (int) ins;
    activeOutputs = (int) outs;
    // Render checks frame counts against this snapshot, not against maximumFrames itself.
    activeMaximumFrames = maximumFrames;
    initialised = true;
    return noErr;
}

OSStatus MurvoAudioUnit::uninitialize()
{
    const juce::ScopedLock hl (hostLock);

    {
        // Clearing under the callback lock lets a render in progress finish; every later render
        // returns Uninitialized before releaseResources runs.
        const juce::ScopedLock sl (processor->getCallbackLock());

        if (! initialised)
            return noErr;

        initialised = false;
    }

    // Still under the host lock, so no initialize can interleave with the release.
    processor->releaseResources();
    prepared = false;
    return noErr;
}

OSStatus MurvoAudioUnit::reset (AudioUnitScope, AudioUnitElement)
{
    const juce::ScopedLock hl (hostLock);

    // A processor can only be prepared for a channel pair it supports.
    if (! prepared && isSupportedChannelPair (inputFormat.mChannelsPerFrame, outputFormat.mChannelsPerFrame))
        prepareProcessor();

    // The processor's reset is serialised with render through the callback lock. The scope and
    // element arguments are ignored.
    const juce::ScopedLock sl (processor->getCallbackLock());
    processor->reset();
    return noErr;
}

//==============================================================================
OSStatus MurvoAudioUnit::describeProperty (AudioUnitPropertyID id, AudioUnitScope scope,
                                           AudioUnitElement element, PropertyShape& shape) const
{
    // ParameterInfo is handled first because its element is a parameter ID and would fail the
    // element-zero rule below. With 5 parameters, ID 3 passes and ID 5 fails.
    if (id == kAudioUnitProperty_ParameterInfo)
    {
        // The element is the parameter ID here.
        if (scope != kAudioUnitScope_Global || element >= (UInt32) numParameters)
            return kAudioUnitErr_InvalidParameter;

        shape = { sizeof (AudioUnitParameterInfo), false };
        return noErr;
    }

    if (scope > kAudioUnitScope_Output)
        return kAudioUnitErr_InvalidScope;

    // Every other property has only element 0 in each scope.
    if (element != 0)
        return kAudioUnitErr_InvalidElement;

    const bool global = scope == kAudioUnitScope_Global;
    const bool io = ! global;
    const bool isInput = scope == kAudioUnitScope_Input;
    // Format, sample rate and maximum frames are writable only in this state. setPropertyLocked
    // turns a refusal of these three into the Initialized error.
    const bool uninitialised = ! initialised;

    switch (id)
    {
        case kAudioUnitProperty_ClassInfo:             if (global) { shape = { sizeof (CFPropertyListRef), true }; return noErr; } break;
        case kAudioUnitProperty_MakeConnection:        if (isInput) { shape = { sizeof (AudioUnitConnection), true }; return noErr; } break;
        case kAudioUnitProperty_SampleRate:            if (io) { shape = { sizeof (Float64), uninitialised }; return noErr; } break;
        // Answers in any scope, but its size is nonzero only in global scope: 4 parameters give 16
        // bytes there and 0 for input or output.
        case kAudioUnitProperty_ParameterList:         shape = { global ? (UInt32) numParameters * (UInt32) sizeof (AudioUnitParameterID) : 0u, false }; return noErr;
        case kAudioUnitProperty_StreamFormat:          if (io) { shape = { sizeof (AudioStreamBasicDescription), uninitialised }; return noErr; } break;
        // One word in every scope, matching the single element that writeProperty reports.
        case kAudioUnitProperty_ElementCount:          shape = { sizeof (UInt32), false }; return noErr;
        case kAudioUnitProperty_Latency:               if (global) { shape = { sizeof (Float64), false }; return noErr; } break;
        case kAudioUnitProperty_SupportedNumChannels:  if (global) { shape = { sizeof (supportedChannels), false }; return noErr; } break;
        case kAudioUnitProperty_MaximumFramesPerSlice: if (global) { shape = { sizeof (UInt32), uninitialised }; return noErr; } break;
        case kAudioUnitProperty_TailTime:              if (global) { shape = { sizeof (Float64), false }; return noErr; } break;
        case kAudioUnitProperty_BypassEffect:          if (global) { shape = { sizeof (UInt32), true }; return noErr; } break;
        case kAudioUnitProperty_SetRenderCallback:     if (isInput) { shape = { sizeof (AURenderCallbackStruct), true }; return noErr; } break;
        case kAudioUnitProperty_FactoryPresets:        if (global) { shape = { sizeof (CFArrayRef), false }; return noErr; } break;
        case kAudioUnitProperty_InPlaceProcessing:     if (global) { shape = { sizeof (UInt32), true }; return noErr; } break;
        // Reported as writable, as hosts have always seen it; a write is refused all the same.
        case kAudioUnitProperty_CocoaUI:               if (global) { shape = { sizeof (AudioUnitCocoaViewInfo), true }; return noErr; } break;
        case kAudioUnitProperty_PresentPreset:         if (global) { shape = { sizeof (AUPreset), true }; return noErr; } break;
        case kAudioUnitProperty_OfflineRender:         if (global) { shape = { sizeof (UInt32), true }; return noErr; } break;
        case kMusicDeviceProperty_InstrumentCount:     if (global) { shape = { sizeof (UInt32), false }; return noErr; } break;
        // Not writable, yet getProperty writes back into it: the lookup record goes in and out
        // through the get buffer.
        case kMurvoProperty_ObjCClassForName:          if (global) { shape = { sizeof (ObjCClassLookup), false }; return noErr; } break;
        case kMurvoProperty_AdapterObject:             if (global) { shape = { sizeof (void*), false }; return noErr; } break;
        case kMurvoProperty_AddEventListener:
        // Add and remove share one record layout, and both can only be set.
        case kMurvoProperty_RemoveEventListener:       if (global) { shape = { sizeof (AUEventListenerRegistration), true }; return noErr; } break;
        default: break;
    }

    return kAudioUnitErr_InvalidProperty;
}

// Both outputs are optional; a null pointer just skips that answer.
OSStatus MurvoAudioUnit::getPropertyInfo (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                          UInt32* outDataSize, Boolean* outWritable)
{
    const juce::ScopedLock hl (hostLock);
    PropertyShape shape;

    if (auto err = describeProperty (id, scope, element, shape))
        return err;

    if (outDataSize != nullptr)
        *outDataSize = shape.size;

    if (outWritable != nullptr)
        *outWritable = shape.writable ? 1 : 0;

    return noErr;
}

OSStatus MurvoAudioUnit::getProperty (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                      void* outData, UInt32* ioDataSize)
{
    // ioDataSize is needed either way: the size-only query and the size check both use it.
    if (ioDataSize == nullptr)
        return paramErr;

    const juce::ScopedLock hl (hostLock);
    PropertyShape shape;

    if (auto err = describeProperty (id, scope, element, shape))
        return err;

    // Without a destination the call asks for the size only.
    if (outData == nullptr)
    {
        *ioDataSize = shape.size;
        return noErr;
    }

    // A short buffer is refused rather than filled in part: several values hold references.
    if (*ioDataSize < shape.size)
        return kAudioUnitErr_InvalidPropertyValue;

    // This property is handled apart from writeProperty because it reads its input from the
    // caller's buffer before writing.
    if (id == kMurvoProperty_ObjCClassForName)
    {
        // The lookup reads its class name from the caller's record.
        auto lookup = read<ObjCClassLookup> (outData);
        // makeViewFactory clears the instance first, so after a wrong class name the caller gets
        // null back together with the error.
        const auto err = makeViewFactory (lookup);
        write (outData, lookup);
        *ioDataSize = shape.size;
        return err;
    }

    // On success writeProperty has filled exactly shape.size bytes. ioDataSize is updated only
    // then.
    if (auto err = writeProperty (id, scope, element, outData))
        return err;

    *ioDataSize = shape.size;
    return noErr;
}

// Assumes describeProperty has already accepted the scope, element and buffer size. Several cases
// create CF objects and hand them over in the written value without releasing them here.
OSStatus MurvoAudioUnit::writeProperty (AudioUnitPropertyID id, AudioUnitScope scope,
                                        AudioUnitElement element, void* out)
{
    const bool isInput = scope == kAudioUnitScope_Input;

    switch (id)
    {
        case kAudioUnitProperty_ClassInfo:
            write (out, saveClassInfo());
            return noErr;

        case kAudioUnitProperty_SampleRate:
            // Only input or output scope reaches here, since describeProperty refuses global scope
            // for the sample rate.
            write (out, (isInput ? inputFormat : outputFormat).mSampleRate);
            return noErr;

        case kAudioUnitProperty_ParameterList:
            // Parameter IDs are simply 0 to numParameters - 1, written back to back. Other scopes
            // write nothing, which matches their zero size.
            if (scope == kAudioUnitScope_Global)
                for (int i = 0; i < numParameters; ++i)
                    write (static_cast<char*> (out) + i * (int) sizeof (AudioUnitParameterID), (AudioUnitParameterID) i);
            return noErr;

        case kAudioUnitProperty_ParameterInfo:
        {
            AudioUnitParameterInfo info {};
            // describeProperty has already checked element against numParameters, so the index
            // into parameterNames is in range.
            const auto err = fillParameterInfo (element, info);
            write (out, info);
            return err;
        }

        case kAudioUnitProperty_StreamFormat:
            write (out, isInput ? inputFormat : outputFormat);
            return noErr;

        case kAudioUnitProperty_ElementCount:
            // One element in every scope, matching the single element 0 accepted everywhere else.
            write (out, (UInt32) 1);
            return noErr;

        case kAudioUnitProperty_Latency:
        {
            // Latency in seconds, from samples at the output rate: 512 samples at 48000 Hz give
            // about 0.0107 s. A non-positive rate gives 0 instead of a division.
            const auto rate = outputFormat.mSampleRate;
            write (out, rate > 0.0 ? (Float64) processor->getLatencySamples() / rate : 0.0);
            return noErr;
        }

        case kAudioUnitProperty_SupportedNumChannels:
            // Copies the whole two-entry table, which is the size describeProperty reported.
            std::memcpy (out, supportedChannels, sizeof (supportedChannels));
            return noErr;

        case kAudioUnitProperty_MaximumFramesPerSlice:
            write (out, maximumFrames);
            return noErr;

        case kAudioUnitProperty_TailTime:
            write (out, (Float64) processor->getTailLengthSeconds());
            return noErr;

        case kAudioUnitProperty_BypassEffect:
            write (out, (UInt32) (bypassed ? 1 : 0));
            return noErr;

        case kAudioUnitProperty_FactoryPresets:
        {
            // One preset per processor program: the processor has none.
            auto presets = CFArrayCreateMutable();

            for (int i = 0; i < processor->getNumPrograms(); ++i)
            {
                // The wrapper owns the new string only for this iteration; the append happens
                // while it is still alive.
                const CFReference name (CFStringCreateWithUTF8 (processor->getProgramName (i).toStdString()));
                CFArrayAppendValue (presets, name.get());
            }

            write (out, (CFArrayRef) presets);
            return noErr;
        }

        case kAudioUnitProperty_InPlaceProcessing:
            write (out, (UInt32) (inPlaceProcessing ? 1 : 0));
            return noErr;

        case kAudioUnitProperty_CocoaUI:
        {
            AudioUnitCocoaViewInfo info {};
            // The URL and the class name are created on every read and returned inside the record.
            info.mCocoaAUViewBundleLocation = CFURLCreateWithText (bundleLocationURL());
            info.mCocoaAUViewClass[0] = CFStringCreateWithUTF8 (JucePlugin_AUCocoaViewClassNameQuoted);
            write (out, info);
            return noErr;
        }

        case kAudioUnitProperty_PresentPreset:
        {
            AUPreset preset {};
            preset.presetNumber = presetNumber;
            // Rebuilt from presetName on every read, so a name set either by restore or by a
            // PresentPreset write shows up here.
            preset.presetName = CFStringCreateWithUTF8 (presetName.toStdString());
            write (out, preset);
            return noErr;
        }

        case kAudioUnitProperty_OfflineRender:
            // Read back from the processor, which is where a write of this property is stored.
            write (out, (UInt32) (processor->isNonRealtime() ? 1 : 0));
            return noErr;

        case kMusicDeviceProperty_InstrumentCount:
            write (out, (UInt32) 1);
            return noErr;

        case kMurvoProperty_AdapterObject:
            write (out, static_cast<void*> (this));
            return noErr;

        default:
            // Write-only properties (connection, render callback, listener registration).
            return kAudioUnitErr_InvalidProperty;
    }
}

OSStatus MurvoAudioUnit::setProperty (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                      const void* inData, UInt32 inDataSize)
{
    // The listeners hear of the change once the host lock is free again: a listener may
    // wait for another thread that is itself waiting for that lock.
    juce::Array<PropertyNotice> notices;
    OSStatus result;

    {
        const juce::ScopedLock hl (hostLock);
        result = setPropertyLocked (id, scope, element, inData, inDataSize);
        // The swap takes everything queued during this call and leaves the queue empty. It happens
        // under the lock, so a concurrent setter cannot mix its notices in.
        notices.swapWith (pendingNotices);
    }

    // A successful sample-rate write queues two notices, stream format and then sample rate, and
    // they are delivered in that order.
    for (auto& n : notices)
        notifyPropertyListeners (n.id, n.scope, n.element);

    return result;
}

OSStatus MurvoAudioUnit::setPropertyLocked (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                            const void* inData, UInt32 inDataSize)
{
    PropertyShape shape;

    if (auto err = describeProperty (id, scope, element, shape))
        return err;

    // A read-only property is told apart from one that is writable only while uninitialised:
    // setting the stream format on an initialised unit returns Initialized, not NotWritable.
    if (! shape.writable)
    {
        const bool writableWhenUninitialised = id == kAudioUnitProperty_StreamFormat
                                            || id == kAudioUnitProperty_SampleRate
                                            || id == kAudioUnitProperty_MaximumFramesPerSlice;

        return writableWhenUninitialised ? kAudioUnitErr_Initialized : kAudioUnitErr_PropertyNotWritable;
    }

    // The size must match exactly, neither shorter nor longer: a 4-byte write to a Float64
    // property fails.
    if (inData == nullptr || inDataSize != shape.size)
        return kAudioUnitErr_InvalidPropertyValue;

    return applyProperty (id, scope, element, inData);
}

OSStatus MurvoAudioUnit::applyProperty (AudioUnitPropertyID id, AudioUnitScope scope,
                                        AudioUnitElement element, const void* in)
{
    switch (id)
    {
        case kAudioUnitProperty_ClassInfo:
            return restoreClassInfo (read<CFPropertyListRef> (in));

        case kAudioUnitProperty_MakeConnection:
        {
            const auto c = read<AudioUnitConnection> (in);

            // Only input 0 exists, and a connection from the unit to itself is refused.
            if (c.destInputNumber != 0)
                return kAudioUnitErr_InvalidElement;

            if (c.sourceAudioUnit == self)
                return kAudioUnitErr_InvalidPropertyValue;

            // A connection and a render callback exclude each other. Both change under the
            // callback lock, so render never sees a half-written pair.
            const juce::ScopedLock sl (processor->getCallbackLock());
            connection = c;
            renderCallback = {};
            return noErr;
        }

        case kAudioUnitProperty_SetRenderCallback:
        {
            const juce::ScopedLock sl (processor->getCallbackLock());
            renderCallback = read<AURenderCallbackStruct> (in);
            connection = {};
            return noErr;
        }

        case kAudioUnitProperty_SampleRate:
        {
            // Starts from the current format of the chosen scope and changes only the rate, so the
            // full check in setStreamFormat still applies.
            auto format = scope == kAudioUnitScope_Input ? inputFormat : outputFormat;
            format.mSampleRate = read<Float64> (in);

            if (auto err = setStreamFormat (scope, format))
                return err;

            propertyChanged (kAudioUnitProperty_SampleRate, scope, element);
            return noErr;
        }

        case kAudioUnitProperty_StreamFormat:
            return setStreamFormat (scope, read<AudioStreamBasicDescription> (in));

        case kAudioUnitProperty_MaximumFramesPerSlice:
        {
            const auto frames = read<UInt32> (in);

            // Zero or more than largestMaximumFrames is refused. The new value reaches the buffers
            // only at the next initialize.
            if (frames == 0 || frames > largestMaximumFrames)
                return kAudioUnitErr_InvalidPropertyValue;

            maximumFrames = frames;
            propertyChanged (id, scope, element);
            return noErr;
        }

        case kAudioUnitProperty_BypassEffect:
        {
            const bool shouldBypass = read<UInt32> (in) != 0;

            // exchange sets the flag and returns the old value, so listeners hear only of a real
            // change: setting 1 twice notifies once.
            if (bypassed.exchange (shouldBypass) != shouldBypass)
                propertyChanged (id, scope, element);

            return noErr;
        }

        case kAudioUnitProperty_InPlaceProcessing:
            // Stored without a notice to listeners.
            inPlaceProcessing = read<UInt32> (in) != 0;
            return noErr;

        case kAudioUnitProperty_CocoaUI:
            return kAudioUnitErr_PropertyNotWritable;

        case kAudioUnitProperty_PresentPreset:
        {
            const auto preset = read<AUPreset> (in);

            // Factory presets are the processor's programs, and it has none.
            if (preset.presetNumber >= 0)
                return kAudioUnitErr_InvalidProperty;

            // A user preset needs a valid UTF-8 name. A null name is refused too, since textOf
            // gives no value for it.
            const auto name = textOf (CFAsString (preset.presetName));

            if (! name.has_value())
                return kAudioUnitErr_InvalidPropertyValue;

            presetNumber = preset.presetNumber;
            presetName = *name;
            propertyChanged (id, scope, element);
            return noErr;
        }

        case kAudioUnitProperty_OfflineRender:
            // Passed straight to the processor, and a notice is queued even if the value did not
            // change.
            processor->setNonRealtime (read<UInt32> (in) != 0);
            propertyChanged (id, scope, element);
            return noErr;

        case kMurvoProperty_AddEventListener:
        {
            // The same proc and refCon may be added more than once, and each entry is then called;
            // removal takes out every match.
            const auto reg = read<AUEventListenerRegistration> (in);

            // Refusing a null procedure here lets publishParameterEvent call every entry without
            // checking.
            if (reg.proc == nullptr)
                return kAudioUnitErr_InvalidPropertyValue;

            const juce::ScopedLock sl (listenerLock);
            eventListeners.add (reg);
            return noErr;
        }

        case kMurvoProperty_RemoveEventListener:
        {
            const auto reg = read<AUEventListenerRegistration> (in);
            const juce::ScopedLock sl (listenerLock);

            // Walks backwards, so removing entry i does not shift the entries still to be visited.
            for (int i = eventListeners.size(); --i >= 0;)
                if (eventListeners.getReference (i).proc == reg.proc && eventListeners.getReference (i).refCon == reg.refCon)
                    eventListeners.remove (i);

            return noErr;
        }

        default:
            return kAudioUnitErr_InvalidProperty;
    }
}

OSStatus MurvoAudioUnit::setStreamFormat (AudioUnitScope scope, const AudioStreamBasicDescription& format)
{
    // Either scope accepts any usable format. The channel pair is checked only at initialize, so a
    // host may pass through an unsupported pair while it sets input and output one after the
    // other.
    if (! isUsableFormat (format))
        return kAudioUnitErr_FormatNotSupported;

    (scope == kAudioUnitScope_Input ? inputFormat : outputFormat) = format;
    // Always reported against element 0, the only element describeProperty lets through.
    propertyChanged (kAudioUnitProperty_StreamFormat, scope, 0);
    return noErr;
}

//==============================================================================
OSStatus MurvoAudioUnit::fillParameterInfo (AudioUnitParameterID id, AudioUnitParameterInfo& info)
{
    // Callers have checked id against numParameters, so parameterNames[index] exists.
    const auto index = (int) id;
    const auto name = legacy::parameterName (*processor, index);

    info = {};
    // copyToUTF8 is bounded by the field size and truncates longer names.
    name.copyToUTF8 (info.name, sizeof (info.name));
    info.cfNameString = static_cast<CFStringRef> (parameterNames[(size_t) index].get());
    // Every parameter is presented as generic, ranging from 0 to 1 with a default of 0, whatever
    // the processor itself uses.
    info.unit = kAudioUnitParameterUnit_Generic;
    info.minValue = 0.0f;
    info.maxValue = 1.0f;
    info.defaultValue = 0.0f;
    info.flags = kAudioUnitParameterFlag_IsWritable | kAudioUnitParameterFlag_IsReadable
               | kAudioUnitParameterFlag_HasCFNameString;

    // An unnamed or non-automatable parameter is flagged non-real-time; an empty name is enough,
    // even for an automatable parameter.
    if (name.isEmpty() || ! legacy::isParameterAutomatable (*processor, index))
        info.flags |= kAudioUnitParameterFlag_NonRealTime;

    if (legacy::isMetaParameter (*processor, index))
        info.flags |= kAudioUnitParameterFlag_IsGlobalMeta;

    return noErr;
}

OSStatus MurvoAudioUnit::getParameter (AudioUnitParameterID id, AudioUnitScope scope,
                                       AudioUnitElement element, AudioUnitParameterValue* outValue)
{
    if (outValue == nullptr)
        return paramErr;

    // Scope is checked before element and element before ID, so a bad scope is reported first.
    if (scope > kAudioUnitScope_Output)
        return kAudioUnitErr_InvalidScope;

    if (element != 0)
        return kAudioUnitErr_InvalidElement;

    // The input and output elements have no parameters of their own.
    if (scope != kAudioUnitScope_Global || id >= (UInt32) numParameters)
        return kAudioUnitErr_InvalidParameter;

    *outValue = legacy::parameter (*processor, (int) id);
    return noErr;
}

OSStatus MurvoAudioUnit::setParameter (AudioUnitParameterID id, AudioUnitScope scope,
                                       AudioUnitElement element, AudioUnitParameterValue value)
{
    if (scope > kAudioUnitScope_Output)
        return kAudioUnitErr_InvalidScope;

    if (element != 0)
        return kAudioUnitErr_InvalidElement;

    if (scope != kAudioUnitScope_Global || id >= (UInt32) numParameters)
        return kAudioUnitErr_InvalidParameter;

    // Values outside 0..1 are the processor's to judge; a NaN or an infinity would reach the
    // signal chain and is refused here.
    if (! std::isfinite (value))
        return kAudioUnitErr_InvalidParameterValue;

    legacy::setParameter (*processor, (int) id, value);
    return noErr;
}

//==============================================================================
CFPropertyListRef MurvoAudioUnit::saveClassInfo()
{
    // The dictionary is created here and returned to the caller. Each value inside is released by
    // its wrapper after it has been set.
    auto dict = CFDictionaryCreateMutable();

    const auto setInteger = [dict] (const char* key, std::int64_t value)
    {
        const CFReference number (CFNumberCreateInteger (value));
        CFDictionarySetValue (dict, key, number.get());
    };

    setInteger ("version", classInfoVersion);
    setInteger ("type", unitType);
    setInteger ("subtype", unitSubtype);
    setInteger ("manufacturer", unitManufacturer);

    {
        juce::MemoryOutputStream params;

        // With no parameters the data entry is still written, but empty, which restoreClassInfo
        // accepts.
        if (numParameters > 0)
        {
            appendBigEndian (params, kAudioUnitScope_Global);
            appendBigEndian (params, 0);
            appendBigEndian (params, (UInt32) numParameters);

            // One section for global element 0: 12 header bytes, then 8 bytes per parameter, so 2
            // parameters make 28 bytes.
            for (int i = 0; i < numParameters; ++i)
            {
                const auto value = legacy::parameter (*processor, i);
                // The float's bits are copied, not converted, so 0.5f is stored as its bit pattern
                // and not rounded to an integer.
                UInt32 bits;
                std::memcpy (&bits, &value, sizeof (bits));
                appendBigEndian (params, (UInt32) i);
                appendBigEndian (params, bits);
            }
        }

        const CFReference data (CFDataCreate (params.getData(), params.getDataSize()));
        CFDictionarySetValue (dict, "data", data.get());
    }

    {
        const CFReference name (CFStringCreateWithUTF8 (presetName.toStdString()));
        CFDictionarySetValue (dict, "name", name.get());
    }

    juce::MemoryBlock state;
    processor->getCurrentProgramStateInformation (state);

    // The state entry is left out when the processor has nothing to save; restore treats its
    // absence as nothing to set.
    if (state.getSize() > 0)
    {
        const CFReference data (CFDataCreate (state.getData(), state.getSize()));
        CFDictionarySetValue (dict, "jucePluginState", data.get());
    }

    return dict;
}

OSStatus MurvoAudioUnit::restoreClassInfo (CFPropertyListRef plist)
{
    auto* dict = CFAsDictionary (plist);

    if (dict == nullptr)
        return kAudioUnitErr_InvalidPropertyValue;

    // Passes only for an integer number equal to expected. A missing key, a value that is not a
    // number, or a non-integer number fails.
    const auto integerIs = [dict] (const char* key, std::int64_t expected)
    {
        auto* n = CFAsNumber (CFDictionaryGetValue (dict, key));
        return n != nullptr && n->isInteger && n->integer == expected;
    };

    // The standard part first: a dictionary of another version or another unit is refused.
    if (! integerIs ("version", classInfoVersion)
        || ! integerIs ("type", unitType)
        || ! integerIs ("subtype", unitSubtype)
        || ! integerIs ("manufacturer", unitManufacturer))
        return kAudioUnitErr_InvalidPropertyValue;

    auto* parameterData = CFAsData (CFDictionaryGetValue (dict, "data"));

    // The block must be present and well formed, or the whole dictionary is refused.
    if (parameterData == nullptr || ! isWellFormedParameterBlock (parameterData->data))
        return kAudioUnitErr_InvalidPropertyValue;

    auto nameValue = CFDictionaryGetValue (dict, "name");
    const auto name = textOf (CFAsString (nameValue));

    // A missing name is allowed and keeps the current one. A present name that is not a string or
    // not valid UTF-8 refuses the whole dictionary.
    if (nameValue != nullptr && ! name.has_value())
        return kAudioUnitErr_InvalidPropertyValue;

    auto stateValue = CFDictionaryGetValue (dict, "jucePluginState");
    auto* state = CFAsData (stateValue);

    // The state follows the same rule: absence is fine, but a value that is not data, or data
    // larger than largestPluginState, is refused.
    if (stateValue != nullptr && (state == nullptr || state->data.size() > largestPluginState))
        return kAudioUnitErr_InvalidPropertyValue;

    // Everything checked: only now does anything change.
    if (name.has_value())
    {
        // A restored name always becomes a user preset, numbered -1.
        presetNumber = -1;
        presetName = *name;
    }

    // An empty state is skipped rather than passed to the processor.
    if (state != nullptr && ! state->data.empty())
        processor->setCurrentProgramStateInformation (state->data.data(), (int) state->data.size());

    // Queued even when neither the name nor the state changed.
    propertyChanged (kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0);
    return noErr;
}

//==============================================================================
OSStatus MurvoAudioUnit::makeViewFactory (ObjCClassLookup& lookup)
{
    lookup.instance = nullptr;
    auto* name = CFAsString (lookup.className);

    // Only the exact class name given in the Cocoa UI information is served; any other name gets
    // null and an error.
    if (name == nullptr || name->text != JucePlugin_AUCocoaViewClassNameQuoted)
        return kAudioUnitErr_InvalidPropertyValue;

    // A new object for every successful lookup, returned through the record.
    lookup.instance = new Murvo_V1();
    return noErr;
}

void MurvoAudioUnit::addView (MurvoAUView* view)
{
    // A second add of the same view keeps a single entry, so one removeView is enough.
    views.addIfNotAlreadyThere (view);
}

void MurvoAudioUnit::dropEditors()
{
    // The views stay registered; each is only told to drop its editor.
    for (auto* v : views)
        v->dropEditor();
}

void MurvoAudioUnit::removeView (MurvoAUView* view)
{
    views.removeFirstMatchingValue (view);
}

//==============================================================================
OSStatus MurvoAudioUnit::addPropertyListener (AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon)
{
    // A null procedure is refused. Duplicates are kept, and each of them is called.
    if (proc == nullptr)
        return paramErr;

    const juce::ScopedLock sl (listenerLock);
    propertyListeners.add ({ id, proc, refCon });
    return noErr;
}

OSStatus MurvoAudioUnit::removePropertyListener (AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                                 void* refCon, bool matchRefCon)
{
    const juce::ScopedLock sl (listenerLock);

    for (int i = propertyListeners.size(); --i >= 0;)
    {
        const auto& l = propertyListeners.getReference (i);

        // With matchRefCon false, every registration of this proc for this property is removed,
        // whatever its refCon.
        if (l.id == id && l.proc == proc && (! matchRefCon || l.refCon == refCon))
            propertyListeners.remove (i);
    }

    return noErr;
}

void MurvoAudioUnit::propertyChanged (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element)
{
    // Only queues the notice. All callers in this file run under the host lock, and setProperty
    // delivers the notice once that lock is released.
    pendingNotices.add ({ id, scope, element });
}

void MurvoAudioUnit::notifyPropertyListeners (AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element)
{
    // Called with no lock of ours held: a listener may read or set properties, or wait for a
    // thread that does. It may also remove listeners: one removed meanwhile is skipped.
    juce::Array<PropertyListener> listeners;

    {
        const juce::ScopedLock sl (listenerLock);

        // Only listeners for this property ID are copied, and the copy lets callbacks change the
        // real list freely.
        for (auto& l : propertyListeners)
            if (l.id == id)
                listeners.add (l);
    }

    for (auto& l : listeners)
        if (isPropertyListenerRegistered (l))
            l.proc (l.refCon, self, id, scope, element);
}

bool MurvoAudioUnit::isPropertyListenerRegistered (const PropertyListener& l) const
{
    const juce::ScopedLock sl (listenerLock);

    for (auto& r : propertyListeners)
        if (r.id == l.id && r.proc == l.proc && r.refCon == l.refCon)
            return true;

    return false;
}

bool MurvoAudioUnit::isEventListenerRegistered (const AUEventListenerRegistration& l) const
{
    const juce::ScopedLock sl (listenerLock);

    for (auto& r : eventListeners)
        if (r.proc == l.proc && r.refCon == l.refCon)
            return true;

    return false;
}

void MurvoAudioUnit::publishParameterEvent (UInt32 eventType, int parameterIndex, float value)
{
    // An index outside the unit's parameters is dropped without any event.
    if (parameterIndex < 0 || parameterIndex >= numParameters)
        return;

    AudioUnitEvent event {};
    event.mEventType = eventType;
    // Parameter events always name this unit, global scope and element 0, with the index as the
    // parameter ID.
    event.mArgument.mParameter = { self, (AudioUnitParameterID) parameterIndex, kAudioUnitScope_Global, 0 };

    // As for property listeners: the list is copied under the lock and called outside it, so
    // a listener that reads a property (which takes the host lock) cannot deadlock against a
    // host thread that holds the host lock and is about to notify.
    juce::Array<AUEventListenerRegistration> listeners;

    {
        const juce::ScopedLock sl (listenerLock);
        listeners = eventListeners;
    }

    for (auto& l : listeners)
        if (isEventListenerRegistered (l))
            l.proc (l.refCon, nullptr, &event, 0, value);
}

void MurvoAudioUnit::audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue)
{
    publishParameterEvent (kAudioUnitEvent_ParameterValueChange, parameterIndex, newValue);
}

void MurvoAudioUnit::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex)
{
    // Gesture events carry the parameter's value as read at the moment of the gesture.
    publishParameterEvent (kAudioUnitEvent_BeginParameterChangeGesture, parameterIndex,
                           legacy::parameter (*processor, parameterIndex));
}

void MurvoAudioUnit::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex)
{
    publishParameterEvent (kAudioUnitEvent_EndParameterChangeGesture, parameterIndex,
                           legacy::parameter (*processor, parameterIndex));
}

void MurvoAudioUnit::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&)
{
    // The processor as a whole changed: hosts re-read what they show of it.
    notifyPropertyListeners (kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0);
    // Latency is re-announced because the processor's latency samples may be part of what changed.
    notifyPropertyListeners (kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
}

//==============================================================================
OSStatus MurvoAudioUnit::render (AudioUnitRenderActionFlags*, const AudioTimeStamp* timeStamp,
                                 UInt32 outputBusNumber, UInt32 numberFrames, AudioBufferList* ioData)
{
    // Checked before the lock, so a malformed call never waits on a render in progress.
    if (timeStamp == nullptr || ioData == nullptr)
        return paramErr;

    // Held for the whole render. This is what makes initialize, uninitialize, reset and the
    // connection setters wait for a render to finish.
    const juce::ScopedLock sl (processor->getCallbackLock());

    if (! initialised)
        return kAudioUnitErr_Uninitialized;

    if (outputBusNumber != 0)
        return kAudioUnitErr_InvalidElement;

    if (numberFrames > activeMaximumFrames)
        return kAudioUnitErr_TooManyFramesToProcess;

    // JUCE's CriticalSection is recursive, so a source that renders this unit again on the same
    // thread would get past the lock. This flag turns that re-entry away.
    if (rendering)
        return kAudioUnitErr_CannotDoInCurrentContext;

    rendering = true;
    // Clears the flag on every return path, error returns included.
    const juce::ScopeGuard endOfRender { [this] { rendering = false; } };

    // Bytes in each mono buffer: 512 frames give 2048 bytes.
    const auto bytes = numberFrames * (UInt32) sizeof (Float32);

    // The host's output: one mono buffer per channel. A null buffer asks the unit for its own.
    if (ioData->mNumberBuffers != (UInt32) activeOutputs)
        return paramErr;

    // Each output must be mono. A host buffer smaller than bytes fails, and a larger one has its
    // size trimmed to bytes.
    for (int ch = 0; ch < activeOutputs; ++ch)
    {
        auto& b = ioData->mBuffers[ch];

        if (b.mNumberChannels != 1)
            return paramErr;

        if (b.mData == nullptr)
            b.mData = outputBuffers.getWritePointer (ch);
        else if (b.mDataByteSize < bytes)
            return paramErr;

        b.mDataByteSize = bytes;
    }

    // Pull the input into the unit's own buffers; the source may point them elsewhere.
    auto& input = bufferList (inputListStorage);
    // Rebuilt on every call, because the previous source may have left its own pointers in the
    // list.
    input.mNumberBuffers = (UInt32) activeInputs;

    for (int ch = 0; ch < activeInputs; ++ch)
        input.mBuffers[ch] = { 1, bytes, inputBuffers.getWritePointer (ch) };

    AudioUnitRenderActionFlags pullFlags = 0;
    OSStatus pulled;

    // A render callback is used first. Setting either source clears the other, so at most one of
    // the two is set.
    if (renderCallback.inputProc != nullptr)
        pulled = renderCallback.inputProc (renderCallback.inputProcRefCon, &pullFlags, timeStamp, 0, numberFrames, &input);
    else if (connection.sourceAudioUnit != nullptr)
        pulled = AudioUnitRender (connection.sourceAudioUnit, &pullFlags, timeStamp,
                                  connection.sourceOutputNumber, numberFrames, &input);
    else
        return kAudioUnitErr_NoConnection;

    // A source's error is returned as the unit's own.
    if (pulled != noErr)
        return pulled;

    // The source may rewrite the list, but it must keep the count and give each buffer a pointer
    // and at least bytes bytes.
    if (input.mNumberBuffers != (UInt32) activeInputs)
        return paramErr;

    for (int ch = 0; ch < activeInputs; ++ch)
        if (input.mBuffers[ch].mData == nullptr || input.mBuffers[ch].mDataByteSize < bytes)
            return paramErr;

    // Inputs and outputs pair up one to one: (1, 1) or (2, 2).
    float* channels[2] = {};
    static_assert (std::size (supportedChannels) == 2 && supportedChannels[1].outChannels == 2);

    // Copies input channel ch into output channel ch. The copy is skipped when the source already
    // wrote into the output's memory, and memmove allows the two to overlap.
    for (int ch = 0; ch < activeOutputs; ++ch)
    {
        channels[ch] = static_cast<float*> (ioData->mBuffers[ch].mData);
        const auto* source = static_cast<const float*> (input.mBuffers[ch].mData);

        if (channels[ch] != source)
            std::memmove (channels[ch], source, bytes);
    }

    // Bypassed, the input goes to the output unchanged and the processor is not called.
    if (! bypassed.load (std::memory_order_relaxed) && numberFrames > 0)
    {
        // Refers to the output pointers without copying them, so processBlock works in place on
        // the host's buffers.
        juce::AudioBuffer<float> buffer (channels, activeOutputs, (int) numberFrames);
        processor->processBlock (buffer, noMidi);
    }

    return noErr;
}
