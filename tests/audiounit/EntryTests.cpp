/*
 * Tests the entry point's life cycle and dispatch. It checks opening and closing, both repeatedly
 * and with several instances at once, and loads a private copy of the library twice to confirm
 * that it unloads. It also checks the version and CanDo answers, the refusal of malformed call
 * records, and that MIDI calls are accepted without changing the parameter.
 */
#include "AudioUnitHost.h"

#include "JucePluginCharacteristics.h"

#include <filesystem>
#include <memory>

#include <unistd.h>

using namespace AUTest;

TEST (AudioUnitEntry, OpensAndClosesWarmAndRepeatedly)
{
    ASSERT_NE (entryPoint(), nullptr);

    for (int round = 0; round < 3; ++round)
    {
        ComponentInstanceRecord record;
        record.entry = entryPoint();
        ASSERT_EQ (OpenAComponent (&record), noErr);
        ASSERT_NE (record.storage, nullptr);
        EXPECT_EQ (AudioUnitInitialize (&record), noErr);
        EXPECT_EQ (CloseComponent (&record), noErr);
        // Closing clears the record's storage pointer.
        EXPECT_EQ (record.storage, nullptr);
    }

    // Several instances at once are independent.
    Unit a, b;
    ASSERT_EQ (a.openStatus, noErr);
    ASSERT_EQ (b.openStatus, noErr);
    EXPECT_EQ (AudioUnitSetParameter (a, 0, kAudioUnitScope_Global, 0, 0.75f, 0), noErr);
    Float32 va = 0, vb = 0;
    EXPECT_EQ (AudioUnitGetParameter (a, 0, kAudioUnitScope_Global, 0, &va), noErr);
    EXPECT_EQ (AudioUnitGetParameter (b, 0, kAudioUnitScope_Global, 0, &vb), noErr);
    EXPECT_EQ (va, 0.75f);
    // The second instance keeps 0.22, the value a fresh instance reports.
    EXPECT_EQ (vb, 0.22f);
}

TEST (AudioUnitEntry, ColdLoadOpensAndTheLibraryUnloadsAfterClose)
{
    // A private copy of the library, so that this test alone loads it: load, open, close,
    // unload, and check that the library really left the process (no thread of its own and
    // no symbol keeps it), twice over.
    const auto dir = std::filesystem::temp_directory_path() / ("murvo-cold-" + std::to_string (getpid()));
    std::filesystem::create_directories (dir);
    const auto copy = (dir / "Murvo.so").string();
    std::filesystem::copy_file (MURVO_PLUGIN_PATH, copy, std::filesystem::copy_options::overwrite_existing);

    for (int round = 0; round < 2; ++round)
    {
        void* handle = dlopen (copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (handle, nullptr) << dlerror();
        auto entry = reinterpret_cast<ComponentRoutineProcPtr> (dlsym (handle, "MurvoEntry"));
        ASSERT_NE (entry, nullptr);

        ComponentInstanceRecord record;
        record.entry = entry;
        ASSERT_EQ (OpenAComponent (&record), noErr);
        EXPECT_EQ (AudioUnitInitialize (&record), noErr);
        EXPECT_EQ (CloseComponent (&record), noErr);
        EXPECT_EQ (dlclose (handle), 0);

        // With RTLD_NOLOAD, dlopen returns null for a library that is not already loaded, so a
        // non-null handle here means it stayed resident.
        EXPECT_EQ (dlopen (copy.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";
    }

    std::filesystem::remove_all (dir);
}

TEST (AudioUnitEntry, VersionCanDoAndUnknownSelectors)
{
    Unit unit;
    ASSERT_EQ (unit.openStatus, noErr);

    EXPECT_EQ (GetComponentVersion (unit), 0x00010101);

    for (SInt16 selector : std::initializer_list<SInt16> { kAudioUnitInitializeSelect, kAudioUnitRenderSelect, kAudioUnitGetPropertySelect,
                             kAudioUnitAddPropertyListenerSelect, kMusicDeviceMIDIEventSelect, kComponentCloseSelect })
        EXPECT_EQ (CallComponentCanDo (unit, selector), 1) << selector;

    // Selectors the unit does not handle are reported as unsupported by CanDo, and calling them
    // directly answers badComponentSelector.
    for (SInt16 selector : std::initializer_list<SInt16> { 0x0008, 0x000F, 0x0011, 0x0200, -9 })
    {
        EXPECT_EQ (CallComponentCanDo (unit, selector), 0) << selector;
        EXPECT_EQ (AudioUnitCallDetail::call (unit.get(), selector), badComponentSelector) << selector;
    }
}

TEST (AudioUnitEntry, MalformedCallsAreRefused)
{
    Unit unit;
    ASSERT_EQ (unit.openStatus, noErr);
    auto entry = entryPoint();

    // A null parameter block is refused outright.
    EXPECT_EQ (entry (nullptr, unit.get()->storage), paramErr);

    // A call record whose size does not match the selector's arguments.
    AudioUnitCallDetail::Record<1> shortRecord;
    shortRecord.what = kAudioUnitGetPropertySelect;
    // The record carries a single argument, fewer than GetProperty needs, so the size check in the
    // entry point must refuse it.
    shortRecord.params[0] = reinterpret_cast<long> (unit.get());
    EXPECT_EQ (entry (reinterpret_cast<ComponentParameters*> (&shortRecord), unit.get()->storage), paramErr);

    // A selector without an instance.
    AudioUnitCallDetail::Record<0> init;
    init.what = kAudioUnitInitializeSelect;
    // A real selector sent with no instance storage is refused as an instance error, not as a
    // parameter error.
    EXPECT_EQ (entry (reinterpret_cast<ComponentParameters*> (&init), nullptr), badComponentInstance);

    // Closing with storage that does not belong to the record.
    ComponentInstanceRecord other;
    other.entry = entry;
    AudioUnitCallDetail::Record<0> close;
    close.what = kComponentCloseSelect;
    close.params[0] = reinterpret_cast<long> (&other);
    // The storage belongs to unit while the record named in the call is other, so the close must
    // be refused and unit left open.
    EXPECT_EQ (entry (reinterpret_cast<ComponentParameters*> (&close), unit.get()->storage), badComponentInstance);

    AudioUnitCallDetail::Record<0> open;
    open.what = kComponentOpenSelect;
    // An open call built from an empty Record<0> is refused with paramErr.
    EXPECT_EQ (entry (reinterpret_cast<ComponentParameters*> (&open), nullptr), paramErr);
}

TEST (AudioUnitEntry, MidiSysExAndNotesAreAcceptedAndIgnored)
{
    Unit unit;
    ASSERT_EQ (unit.openStatus, noErr);
    const UInt8 sysex[] = { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 };
    NoteInstanceID note = 0;

    // Status byte 0x90 is a MIDI note-on, here for note 60 at velocity 100.
    EXPECT_EQ (MusicDeviceMIDIEvent (unit, 0x90, 60, 100, 0), noErr);
    EXPECT_EQ (MusicDeviceSysEx (unit, sysex, sizeof (sysex)), noErr);
    // Start and stop have no wrapper, so they go through the generic call; the note ID written by
    // start is passed to stop.
    EXPECT_EQ (AudioUnitCallDetail::call (unit.get(), kMusicDeviceStartNoteSelect, (UInt32) 0, (UInt32) 0,
                                          &note, (UInt32) 0, (const void*) nullptr), noErr);
    EXPECT_EQ (AudioUnitCallDetail::call (unit.get(), kMusicDeviceStopNoteSelect, (UInt32) 0, note, (UInt32) 0), noErr);

    Float32 value = 0;
    EXPECT_EQ (AudioUnitGetParameter (unit, 0, kAudioUnitScope_Global, 0, &value), noErr);
    // The parameter still holds its default 0.22, so none of the MIDI calls changed it.
    EXPECT_EQ (value, 0.22f);
}
