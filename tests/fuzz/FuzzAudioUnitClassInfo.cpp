// Feeds arbitrary bytes to the Audio Unit state restore, as a host does when it reads a
// damaged or hostile .aupreset file: the bytes are parsed as an XML property list (the host's
// CoreFoundation job) and whatever object comes of it is set as the unit's class information
// through the entry point. A refused restore leaves the unit's saved state exactly as it was;
// an accepted one leaves a finite parameter and a state that survives its own round trip.
#include "AudioUnitCalls.h"
#include "PropertyList.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" ComponentResult MurvoEntry (ComponentParameters*, void*);

namespace
{
    std::string savedState (AudioUnit unit)
    {
        CFPropertyListRef plist = nullptr;
        UInt32 size = sizeof (plist);

        if (AudioUnitGetProperty (unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &plist, &size) != noErr)
            std::abort();

        auto text = PropertyList::toXml (plist);
        CFRelease (plist);
        return text;
    }

    OSStatus restore (AudioUnit unit, CFPropertyListRef plist)
    {
        return AudioUnitSetProperty (unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &plist, sizeof (plist));
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static ComponentInstanceRecord record = []
    {
        ComponentInstanceRecord r;
        r.entry = &MurvoEntry;

        if (OpenAComponent (&r) != noErr)
            std::abort();

        return r;
    }();

    AudioUnit unit = &record;
    constexpr float sentinel = 0.123456791f;

    if (AudioUnitSetParameter (unit, 0, kAudioUnitScope_Global, 0, sentinel, 0) != noErr)
        std::abort();

    // The preset name is part of the state too: put it back to a known one.
    static CFPropertyListRef const original = []
    {
        CFPropertyListRef plist = nullptr;
        UInt32 size = sizeof (plist);
        AudioUnitGetProperty (&record, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &plist, &size);
        return plist;
    }();

    if (restore (unit, original) != noErr)
        std::abort();

    const auto before = savedState (unit);

    std::string error;
    auto* plist = PropertyList::fromXml (data, size, error);

    if (plist == nullptr)
        return 0;

    const auto status = restore (unit, plist);
    CFRelease (plist);
    const auto after = savedState (unit);

    if (status != noErr)
    {
        if (after != before)
            std::abort();

        return 0;
    }

    Float32 value = 0.0f;

    if (AudioUnitGetParameter (unit, 0, kAudioUnitScope_Global, 0, &value) != noErr || ! std::isfinite (value))
        std::abort();

    // An accepted state, saved and restored again, is the same state.
    CFPropertyListRef again = nullptr;
    UInt32 againSize = sizeof (again);
    AudioUnitGetProperty (unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &again, &againSize);

    if (restore (unit, again) != noErr || savedState (unit) != after)
        std::abort();

    CFRelease (again);
    return 0;
}
