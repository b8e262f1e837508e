/*  MurvoEntry: the Audio Unit's component entry point. The Component Manager (or a host acting
    as one) calls it with a selector and the selector's arguments; it opens and closes
    instances and forwards every Audio Unit selector to the instance's MurvoAudioUnit.
*/

#include "MurvoAudioUnit.h"

#include "JucePluginCharacteristics.h"

#include <cstring>
#include <new>

namespace
{
    // Returned when any allocation made during a call throws std::bad_alloc.
    constexpr OSStatus memFullErr = -108;

    /** The arguments of one call: slot 0 is the instance, argument i is in slot i + 1. */
    class Arguments
    {
    public:
        // Keeps a reference to the caller's record, so an Arguments must not outlive the call it
        // was made for.
        explicit Arguments (const ComponentParameters& p) noexcept : params (p) {}

        // Reads argument index from slot index + 1 by copying that slot's first sizeof(T) bytes,
        // the mirror of put in AudioUnitCalls.h, so a float comes back with its exact bits. There
        // is no bounds check; MurvoEntry checks paramSize against argumentCount before any get.
        template <typename T>
        T get (int index) const noexcept
        {
            static_assert (sizeof (T) <= sizeof (long));
            T value;
            std::memcpy (&value, &params.params[index + 1], sizeof (T));
            return value;
        }

        ComponentInstance instance() const noexcept
        {
            // Slot 0 holds the instance pointer stored as a long, as call in AudioUnitCalls.h
            // writes it.
            return reinterpret_cast<ComponentInstance> (params.params[0]);
        }

    private:
        const ComponentParameters& params;
    };

    /** How many arguments each selector takes, or -1 for a selector this unit does not know. */
    int argumentCount (SInt16 selector) noexcept
    {
        // These counts must equal the number of arguments each caller packs, because MurvoEntry
        // rejects a record whose paramSize differs. They also decide the CanDo answer, so a
        // selector listed here is reported as supported even when dispatch only accepts and drops
        // it.
        switch (selector)
        {
            case kComponentOpenSelect:
            case kComponentCloseSelect:
            case kComponentVersionSelect:
            case kAudioUnitInitializeSelect:
            case kAudioUnitUninitializeSelect:                       return 0;
            case kComponentCanDoSelect:                              return 1;
            case kAudioUnitResetSelect:
            case kMusicDeviceSysExSelect:
            case kAudioUnitRemovePropertyListenerSelect:             return 2;
            case kMusicDeviceStopNoteSelect:
            case kAudioUnitAddPropertyListenerSelect:
            case kAudioUnitRemovePropertyListenerWithUserDataSelect: return 3;
            case kAudioUnitGetParameterSelect:
            case kMusicDeviceMIDIEventSelect:                        return 4;
            case kAudioUnitGetPropertyInfoSelect:
            case kAudioUnitGetPropertySelect:
            case kAudioUnitSetPropertySelect:
            case kAudioUnitSetParameterSelect:
            case kAudioUnitRenderSelect:
            case kMusicDeviceStartNoteSelect:                        return 5;
            default:                                                 return -1;
        }
    }

    // If the new unit has no processor, the unique_ptr frees it on return and storage stays null,
    // so every later call on this instance fails with badComponentInstance.
    ComponentResult openInstance (ComponentInstance ci)
    {
        if (ci == nullptr)
            return paramErr;

        auto unit = std::make_unique<MurvoAudioUnit> (ci);

        if (! unit->hasProcessor())
            return kAudioUnitErr_FailedInitialization;

        // Ownership passes to the instance record here, and only the close selector deletes the
        // unit.
        ci->storage = unit.release();
        return noErr;
    }

    // Reads each selector's arguments with the same types the matching calls in AudioUnitCalls.h
    // packed them with, and returns the unit's status unchanged.
    ComponentResult dispatch (SInt16 what, const Arguments& a, MurvoAudioUnit& unit)
    {
        switch (what)
        {
            case kAudioUnitInitializeSelect:
                return unit.initialize();

            case kAudioUnitUninitializeSelect:
                return unit.uninitialize();

            case kAudioUnitGetPropertyInfoSelect:
                return unit.getPropertyInfo (a.get<AudioUnitPropertyID> (0), a.get<AudioUnitScope> (1),
                                             a.get<AudioUnitElement> (2), a.get<UInt32*> (3), a.get<Boolean*> (4));

            case kAudioUnitGetPropertySelect:
                return unit.getProperty (a.get<AudioUnitPropertyID> (0), a.get<AudioUnitScope> (1),
                                         a.get<AudioUnitElement> (2), a.get<void*> (3), a.get<UInt32*> (4));

            case kAudioUnitSetPropertySelect:
                return unit.setProperty (a.get<AudioUnitPropertyID> (0), a.get<AudioUnitScope> (1),
                                         a.get<AudioUnitElement> (2), a.get<const void*> (3), a.get<UInt32> (4));

            case kAudioUnitGetParameterSelect:
                return unit.getParameter (a.get<AudioUnitParameterID> (0), a.get<AudioUnitScope> (1),
                                          a.get<AudioUnitElement> (2), a.get<AudioUnitParameterValue*> (3));

            case kAudioUnitSetParameterSelect:
                // The fifth argument, the frame offset within the next slice, is not used:
                // the value applies from the next slice on.
                return unit.setParameter (a.get<AudioUnitParameterID> (0), a.get<AudioUnitScope> (1),
                                          a.get<AudioUnitElement> (2), a.get<AudioUnitParameterValue> (3));

            case kAudioUnitResetSelect:
                return unit.reset (a.get<AudioUnitScope> (0), a.get<AudioUnitElement> (1));

            case kAudioUnitAddPropertyListenerSelect:
                return unit.addPropertyListener (a.get<AudioUnitPropertyID> (0), a.get<AudioUnitPropertyListenerProc> (1),
                                                 a.get<void*> (2));

            // The plain remove selector carries no refCon, so null and false are passed here,
            // while the with-user-data form passes its refCon and true.
            case kAudioUnitRemovePropertyListenerSelect:
                return unit.removePropertyListener (a.get<AudioUnitPropertyID> (0), a.get<AudioUnitPropertyListenerProc> (1),
                                                    nullptr, false);

            case kAudioUnitRemovePropertyListenerWithUserDataSelect:
                return unit.removePropertyListener (a.get<AudioUnitPropertyID> (0), a.get<AudioUnitPropertyListenerProc> (1),
                                                    a.get<void*> (2), true);

            case kAudioUnitRenderSelect:
                return unit.render (a.get<AudioUnitRenderActionFlags*> (0), a.get<const AudioTimeStamp*> (1),
                                    a.get<UInt32> (2), a.get<UInt32> (3), a.get<AudioBufferList*> (4));

            // The processor takes no MIDI: MIDI events, system-exclusive messages and notes
            // are accepted and dropped.
            case kMusicDeviceMIDIEventSelect:
            case kMusicDeviceSysExSelect:
            case kMusicDeviceStartNoteSelect:
            case kMusicDeviceStopNoteSelect:
                return noErr;

            default:
                return badComponentSelector;
        }
    }
}

//==============================================================================
extern "C" __attribute__ ((visibility ("default")))
ComponentResult MurvoEntry (ComponentParameters* params, void* storage)
{
    // A null record is refused before anything is read from it.
    if (params == nullptr)
        return paramErr;

    const auto what = params->what;
    const auto count = argumentCount (what);

    // An unknown selector fails before the size check, so its paramSize is never examined.
    if (count < 0)
        return badComponentSelector;

    // With an 8-byte long, AudioUnitRender's five arguments must arrive as paramSize 40. A record
    // built for four arguments fails here with paramErr instead of letting get read past its
    // slots.
    if (params->paramSize != (UInt8) (count * (int) sizeof (long)))
        return paramErr;

    const Arguments args (*params);

    // Nothing may unwind into the caller, which is C.
    try
    {
        switch (what)
        {
            case kComponentOpenSelect:
                return openInstance (args.instance());

            case kComponentCloseSelect:
            {
                auto ci = args.instance();

                // The storage passed in and the record's storage must agree. After a close the
                // record's storage is null, so a second close of the same instance fails here
                // instead of deleting the unit twice.
                if (storage == nullptr || ci == nullptr || ci->storage != storage)
                    return badComponentInstance;

                delete static_cast<MurvoAudioUnit*> (storage);
                // Once storage is cleared, any later call on this instance reaches the default
                // branch with null storage and fails with badComponentInstance.
                ci->storage = nullptr;
                return noErr;
            }

            case kComponentCanDoSelect:
                // Returns a count rather than a status: 1 for any selector argumentCount knows,
                // open and close included, and 0 for any other.
                return argumentCount (args.get<SInt16> (0)) >= 0 ? 1 : 0;

            case kComponentVersionSelect:
                // For version 1.1.1 this is 0x00010101.
                return JucePlugin_VersionCode;

            default:
                // Either no unit was opened for this instance, the open failed, or the unit has
                // since been closed.
                if (storage == nullptr)
                    return badComponentInstance;

                return dispatch (what, args, *static_cast<MurvoAudioUnit*> (storage));
        }
    }
    catch (const std::bad_alloc&)
    {
        // Only bad_alloc maps to memFullErr; any other exception, from any selector, becomes
        // kAudioUnitErr_FailedInitialization.
        return memFullErr;
    }
    catch (...)
    {
        return kAudioUnitErr_FailedInitialization;
    }
}
