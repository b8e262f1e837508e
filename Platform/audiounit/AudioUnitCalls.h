/*
 * Each call is packed into a record laid out as ComponentParameters and handed straight to the
 * instance's entry function. Slot 0 holds the instance, and each argument takes one long-sized
 * slot after it. Every function here passes exactly as many arguments as the receiving entry
 * expects for its selector, because MurvoEntry compares paramSize with its own count and rejects
 * any mismatch with paramErr. The open call must come first, because only it runs without storage
 * and every later call relies on what open stored in the instance record.
 */
#pragma once

/*  The calling side of the Audio Unit interface, as AudioToolbox offers it to a host: each
    function packs its arguments into a ComponentParameters record and calls the instance's
    entry point with the instance's storage. A unit uses the same calls to pull audio from
    another unit it is connected to.
*/

#include "AudioUnitABI.h"

#include <cstring>
#include <type_traits>

namespace AudioUnitCallDetail
{
    // A record sized for numArgs arguments, with one slot for the instance plus one per argument.
    // Record<5>, as used by AudioUnitRender, has six slots and, with an 8-byte long, a paramSize
    // of 40.
    template <std::size_t numArgs>
    struct Record
    {
        UInt8 flags = 0;
        // paramSize counts only the argument slots and leaves out the instance slot, so a call
        // with no arguments sends 0.
        UInt8 paramSize = (UInt8) (numArgs * sizeof (long));
        SInt16 what = 0;
        UInt32 padding = 0;
        // Zero-initialising every slot leaves the unused upper bytes of a narrow argument as zero;
        // even with no arguments there is still one slot, for the instance.
        long params[numArgs + 1] = {};
    };

    // call casts a Record to ComponentParameters*, which depends on params starting at the same
    // offset in both records.
    static_assert (offsetof (Record<1>, params) == offsetof (ComponentParameters, params),
                   "the call record must have the layout of ComponentParameters");

    // Copies the argument's bytes into the start of its slot, as the 64-bit layout places a
    // narrower argument. A float parameter value therefore travels as its bit pattern rather than
    // being converted to an integer. Types wider than a long, or not trivially copyable, are
    // rejected at compile time.
    template <typename T>
    void put (long& slot, T value) noexcept
    {
        static_assert (sizeof (T) <= sizeof (long) && std::is_trivially_copyable_v<T>);
        std::memcpy (&slot, &value, sizeof (T));
    }

    /** Calls selector `what` on the instance with the given arguments, in declared order. */
    template <typename... Args>
    ComponentResult call (ComponentInstance ci, SInt16 what, Args... args) noexcept
    {
        // A null instance, or one whose host has not yet filled in entry, fails here without
        // calling anything.
        if (ci == nullptr || ci->entry == nullptr)
            return badComponentInstance;

        Record<sizeof... (Args)> record;
        record.what = what;
        record.params[0] = reinterpret_cast<long> (ci);

        // The comma fold runs left to right, so the arguments land in slots 1, 2 and onward in
        // declared order. With no arguments, slot is never used, hence maybe_unused.
        [[maybe_unused]] std::size_t slot = 1;
        (put (record.params[slot++], args), ...);

        // The open call gets null storage because the component has not stored its object yet.
        // Every other call passes whatever the instance record holds, which is null again after a
        // close.
        return ci->entry (reinterpret_cast<ComponentParameters*> (&record),
                          what == kComponentOpenSelect ? nullptr : ci->storage);
    }
}

//==============================================================================
inline ComponentResult OpenAComponent (ComponentInstance ci)
{
    return AudioUnitCallDetail::call (ci, kComponentOpenSelect);
}

inline ComponentResult CloseComponent (ComponentInstance ci)
{
    return AudioUnitCallDetail::call (ci, kComponentCloseSelect);
}

inline ComponentResult CallComponentCanDo (ComponentInstance ci, SInt16 selector)
{
    // The selector goes in slot 1 as an SInt16. Murvo's entry answers with 1 or 0 rather than a
    // status.
    return AudioUnitCallDetail::call (ci, kComponentCanDoSelect, selector);
}

inline ComponentResult GetComponentVersion (ComponentInstance ci)
{
    // The result is the component's version code, not a status; Murvo's entry returns
    // JucePlugin_VersionCode here.
    return AudioUnitCallDetail::call (ci, kComponentVersionSelect);
}

inline OSStatus AudioUnitInitialize (AudioUnit unit)
{
    return AudioUnitCallDetail::call (unit, kAudioUnitInitializeSelect);
}

inline OSStatus AudioUnitUninitialize (AudioUnit unit)
{
    return AudioUnitCallDetail::call (unit, kAudioUnitUninitializeSelect);
}

inline OSStatus AudioUnitGetPropertyInfo (AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                          AudioUnitElement element, UInt32* outDataSize, Boolean* outWritable)
{
    return AudioUnitCallDetail::call (unit, kAudioUnitGetPropertyInfoSelect, id, scope, element, outDataSize, outWritable);
}

// ioDataSize is passed as a pointer, so the callee can read the buffer's size and write back the
// size it used.
inline OSStatus AudioUnitGetProperty (AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                      AudioUnitElement element, void* outData, UInt32* ioDataSize)
{
    return AudioUnitCallDetail::call (unit, kAudioUnitGetPropertySelect, id, scope, element, outData, ioDataSize);
}

inline OSStatus AudioUnitSetProperty (AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                      AudioUnitElement element, const void* inData, UInt32 inDataSize)
{
    return AudioUnitCallDetail::call (unit, kAudioUnitSetPropertySelect, id, scope, element, inData, inDataSize);
}

inline OSStatus AudioUnitGetParameter (AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                                       AudioUnitElement element, AudioUnitParameterValue* outValue)
{
    return AudioUnitCallDetail::call (unit, kAudioUnitGetParameterSelect, id, scope, element, outValue);
}

inline OSStatus AudioUnitSetParameter (AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                                       AudioUnitElement element, AudioUnitParameterValue value,
                                       UInt32 bufferOffsetInFrames)
{
    // Five arguments go out, so paramSize must still include the frame offset even though Murvo's
    // entry does not use it.
    return AudioUnitCallDetail::call (unit, kAudioUnitSetParameterSelect, id, scope, element, value, bufferOffsetInFrames);
}

inline OSStatus AudioUnitReset (AudioUnit unit, AudioUnitScope scope, AudioUnitElement element)
{
    return AudioUnitCallDetail::call (unit, kAudioUnitResetSelect, scope, element);
}

inline OSStatus AudioUnitAddPropertyListener (AudioUnit unit, AudioUnitPropertyID id,
                                              AudioUnitPropertyListenerProc proc, void* refCon)
{
    return AudioUnitCallDetail::call (unit, kAudioUnitAddPropertyListenerSelect, id, proc, refCon);
}

inline OSStatus AudioUnitRemovePropertyListenerWithUserData (AudioUnit unit, AudioUnitPropertyID id,
                                                             AudioUnitPropertyListenerProc proc, void* refCon)
{
    return AudioUnitCallDetail::call (unit, kAudioUnitRemovePropertyListenerWithUserDataSelect, id, proc, refCon);
}

inline OSStatus AudioUnitRender (AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags,
                                 const AudioTimeStamp* timeStamp, UInt32 outputBusNumber,
                                 UInt32 numberFrames, AudioBufferList* ioData)
{
    // A unit makes this same call to pull input from the unit it is connected to. All five
    // arguments must be present to match the entry's count of 5 for this selector.
    return AudioUnitCallDetail::call (unit, kAudioUnitRenderSelect, ioActionFlags, timeStamp,
                                      outputBusNumber, numberFrames, ioData);
}

inline OSStatus MusicDeviceMIDIEvent (AudioUnit unit, UInt32 status, UInt32 data1, UInt32 data2,
                                      UInt32 offsetSampleFrame)
{
    // Murvo's entry accepts MIDI and system-exclusive calls and returns noErr without acting on
    // them.
    return AudioUnitCallDetail::call (unit, kMusicDeviceMIDIEventSelect, status, data1, data2, offsetSampleFrame);
}

inline OSStatus MusicDeviceSysEx (AudioUnit unit, const UInt8* data, UInt32 length)
{
    return AudioUnitCallDetail::call (unit, kMusicDeviceSysExSelect, data, length);
}
