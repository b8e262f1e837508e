/*
 * Drives the unit's property and parameter calls through the AUTest Unit wrapper, which opens a
 * fresh unit for each test and offers typed get and set helpers. Covered are default formats and
 * channel configurations, when formats may be written, refusal of bad formats, sizes and values,
 * the size and writability reported for each property, listeners, the single parameter and the
 * preset properties. Each refusal is checked by its exact status, and most also check that the
 * refused value did not stick.
 */
#include "AudioUnitHost.h"

#include <cmath>
#include <filesystem>

using namespace AUTest;

namespace
{
    // Records, in call order, each property ID a listener is called with, so tests can check which
    // notices a change caused and in what order.
    struct PropertyLog
    {
        std::vector<AudioUnitPropertyID> ids;

        static void listener (void* refCon, AudioUnit, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement)
        {
            static_cast<PropertyLog*> (refCon)->ids.push_back (id);
        }
    };
}

TEST (AudioUnitProperties, DefaultFormatsAreCanonicalStereoAt44100)
{
    Unit unit;
    ASSERT_EQ (unit.openStatus, noErr);

    // Input and output each have one element whose default is the same format at 44100 Hz, and the
    // separate SampleRate property agrees with it.
    for (auto scope : { kAudioUnitScope_Input, kAudioUnitScope_Output })
    {
        AudioStreamBasicDescription f {};
        ASSERT_EQ (unit.get (kAudioUnitProperty_StreamFormat, scope, 0, f), noErr);
        EXPECT_EQ (f.mSampleRate, 44100.0);
        EXPECT_EQ (f.mFormatID, kAudioFormatLinearPCM);
        EXPECT_EQ (f.mFormatFlags, 41u); // float, packed, non-interleaved
        EXPECT_EQ (f.mChannelsPerFrame, 2u);
        EXPECT_EQ (f.mBitsPerChannel, 32u);
        // One 32-bit float sample per frame is 4 bytes, because each channel has its own buffer.
        EXPECT_EQ (f.mBytesPerFrame, 4u);

        Float64 rate = 0;
        ASSERT_EQ (unit.get (kAudioUnitProperty_SampleRate, scope, 0, rate), noErr);
        EXPECT_EQ (rate, 44100.0);

        UInt32 count = 0;
        ASSERT_EQ (unit.get (kAudioUnitProperty_ElementCount, scope, 0, count), noErr);
        EXPECT_EQ (count, 1u);
    }

    UInt32 frames = 0;
    ASSERT_EQ (unit.get (kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, frames), noErr);
    EXPECT_EQ (frames, 1156u);

    AudioStreamBasicDescription f {};
    // The errors are told apart: element 1 does not exist, 7 is not a scope, and the global scope
    // has no stream format.
    EXPECT_EQ (unit.get (kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 1, f), kAudioUnitErr_InvalidElement);
    EXPECT_EQ (unit.get (kAudioUnitProperty_StreamFormat, 7, 0, f), kAudioUnitErr_InvalidScope);
    EXPECT_EQ (unit.get (kAudioUnitProperty_StreamFormat, kAudioUnitScope_Global, 0, f), kAudioUnitErr_InvalidProperty);
}

TEST (AudioUnitProperties, ReportsTheTwoChannelConfigurations)
{
    Unit unit;
    UInt32 size = 0;
    Boolean writable = 1;
    // writable starts at 1, so only a written zero passes; the size reports room for exactly two
    // AUChannelInfo entries.
    ASSERT_EQ (AudioUnitGetPropertyInfo (unit, kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0,
                                         &size, &writable), noErr);
    ASSERT_EQ (size, 2 * sizeof (AUChannelInfo));
    EXPECT_EQ (writable, 0);

    AUChannelInfo info[2] {};
    ASSERT_EQ (AudioUnitGetProperty (unit, kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, info, &size), noErr);
    // The configurations come in this order: 1 in/1 out, then 2 in/2 out.
    EXPECT_EQ (info[0].inChannels, 1);
    EXPECT_EQ (info[0].outChannels, 1);
    EXPECT_EQ (info[1].inChannels, 2);
    EXPECT_EQ (info[1].outChannels, 2);
}

TEST (AudioUnitProperties, OnlyMonoAndStereoPairsInitialise)
{
    // All 64 pairs from 1 to 8 channels are tried on a fresh unit at 48000 Hz. setFormats accepts
    // every pair and only Initialize judges them, so 1x1 and 2x2 succeed while, for example, 2x1
    // or 3x3 give kAudioUnitErr_FormatNotSupported.
    for (UInt32 ins = 1; ins <= 8; ++ins)
    {
        for (UInt32 outs = 1; outs <= 8; ++outs)
        {
            Unit unit;
            ASSERT_EQ (unit.setFormats (48000.0, ins, outs), noErr);

            const bool supported = ins == outs && ins <= 2;
            EXPECT_EQ (AudioUnitInitialize (unit), supported ? noErr : kAudioUnitErr_FormatNotSupported) << ins << " x " << outs;

            // A refused unit stays uninitialised: its formats are still writable.
            Boolean writable = 0;
            UInt32 size = 0;
            ASSERT_EQ (AudioUnitGetPropertyInfo (unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &size, &writable), noErr);
            // After a successful Initialize the input format is read-only; after a refusal it
            // stays writable.
            EXPECT_EQ (writable != 0, ! supported);
        }
    }
}

TEST (AudioUnitProperties, StreamFormatsAreWritableOnlyWhileUninitialised)
{
    Unit unit;
    ASSERT_EQ (unit.setFormats (96000.0, 1, 1), noErr);
    ASSERT_EQ (AudioUnitInitialize (unit), noErr);

    // While initialised, the stream format, the sample rate and the frame limit are all refused
    // with kAudioUnitErr_Initialized, and the output keeps its 96000 Hz.
    EXPECT_EQ (unit.set (kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, canonicalFormat (48000.0, 1)), kAudioUnitErr_Initialized);
    EXPECT_EQ (unit.set (kAudioUnitProperty_SampleRate, kAudioUnitScope_Input, 0, 48000.0), kAudioUnitErr_Initialized);
    EXPECT_EQ (unit.set (kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, (UInt32) 512), kAudioUnitErr_Initialized);

    AudioStreamBasicDescription f {};
    ASSERT_EQ (unit.get (kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, f), noErr);
    EXPECT_EQ (f.mSampleRate, 96000.0);

    // Once uninitialised, a sample rate set on the output scope goes through and shows up in the
    // output stream format.
    ASSERT_EQ (AudioUnitUninitialize (unit), noErr);
    EXPECT_EQ (unit.set (kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, 48000.0), noErr);
    ASSERT_EQ (unit.get (kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, f), noErr);
    EXPECT_EQ (f.mSampleRate, 48000.0);
}

TEST (AudioUnitProperties, UnusableFormatsAndValuesAreRefused)
{
    Unit unit;
    // canonicalFormat (44100.0, 2) equals the default input format, so after each refused set the
    // format must still match it byte for byte.
    const auto good = canonicalFormat (44100.0, 2);

    struct Case
    {
        const char* what;
        AudioStreamBasicDescription format;
    };

    std::vector<Case> cases;
    // Each case copies the good format and changes one thing, so a refusal can only come from that
    // change.
    auto add = [&] (const char* what, auto change) { auto f = good; change (f); cases.push_back ({ what, f }); };
    add ("zero rate", [] (auto& f) { f.mSampleRate = 0; });
    add ("negative rate", [] (auto& f) { f.mSampleRate = -44100; });
    add ("NaN rate", [] (auto& f) { f.mSampleRate = std::nan (""); });
    add ("infinite rate", [] (auto& f) { f.mSampleRate = INFINITY; });
    add ("no channels", [] (auto& f) { f.mChannelsPerFrame = 0; });
    add ("too many channels", [] (auto& f) { f.mChannelsPerFrame = 100000; });
    add ("integer samples", [] (auto& f) { f.mFormatFlags = 4 | 8 | 32; f.mBitsPerChannel = 16; f.mBytesPerFrame = f.mBytesPerPacket = 2; });
    add ("interleaved", [] (auto& f) { f.mFormatFlags = 1 | 8; f.mBytesPerFrame = f.mBytesPerPacket = 8; });
    add ("big-endian", [] (auto& f) { f.mFormatFlags |= 2; });
    add ("not PCM", [] (auto& f) { f.mFormatID = 0x61616320; });
    add ("64-bit float", [] (auto& f) { f.mBitsPerChannel = 64; f.mBytesPerFrame = f.mBytesPerPacket = 8; });

    for (auto& c : cases)
    {
        // Each bad format is refused with kAudioUnitErr_FormatNotSupported and leaves the input
        // format as it was.
        EXPECT_EQ (unit.set (kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, c.format), kAudioUnitErr_FormatNotSupported) << c.what;

        AudioStreamBasicDescription now {};
        ASSERT_EQ (unit.get (kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, now), noErr);
        EXPECT_EQ (std::memcmp (&now, &good, sizeof (now)), 0) << c.what;
    }

    // Zero, (1u << 18) + 1 = 262145 and the largest UInt32 are each refused as a frame limit.
    for (UInt32 frames : { 0u, (1u << 18) + 1, 0xFFFFFFFFu })
        EXPECT_EQ (unit.set (kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, frames), kAudioUnitErr_InvalidPropertyValue) << frames;

    // Wrong sizes, no data, short buffers.
    const UInt32 frames = 512;
    // A 2-byte size for a UInt32 property and a null data pointer are both invalid values. A
    // 4-byte buffer is too short for a stream format, while a null size pointer is a parameter
    // error.
    EXPECT_EQ (AudioUnitSetProperty (unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames, 2), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ (AudioUnitSetProperty (unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, nullptr, 4), kAudioUnitErr_InvalidPropertyValue);
    Float64 small = 0;
    UInt32 size = 4;
    EXPECT_EQ (AudioUnitGetProperty (unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &small, &size), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ (AudioUnitGetProperty (unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &small, nullptr), paramErr);

    // Without a destination, a get reports the size.
    size = 0;
    // A null destination with a size pointer is a size query: it succeeds and writes the size of
    // the whole description.
    EXPECT_EQ (AudioUnitGetProperty (unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, nullptr, &size), noErr);
    EXPECT_EQ (size, sizeof (AudioStreamBasicDescription));

    // An unknown property ID is refused even with a valid buffer and size.
    EXPECT_EQ (AudioUnitGetProperty (unit, 9999, kAudioUnitScope_Global, 0, &small, &size), kAudioUnitErr_InvalidProperty);
}

TEST (AudioUnitProperties, TailLatencyInstrumentCountAndReadOnlyProperties)
{
    Unit unit;
    // Start values of -1 and 0 make sure the gets really write their results.
    Float64 tail = -1, latency = -1;
    UInt32 instruments = 0;

    ASSERT_EQ (unit.get (kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0, tail), noErr);
    ASSERT_EQ (unit.get (kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, latency), noErr);
    ASSERT_EQ (unit.get (kMusicDeviceProperty_InstrumentCount, kAudioUnitScope_Global, 0, instruments), noErr);
    EXPECT_EQ (tail, 0.0);
    EXPECT_EQ (latency, 0.0);
    EXPECT_EQ (instruments, 1u);

    struct Case
    {
        AudioUnitPropertyID id;
        UInt32 size;
        bool writable;
    };

    // Expected size in bytes and writability for each global property; sizes are compared exactly,
    // so the pointer-sized entries follow the build's pointer width.
    const Case table[] = {
        { kAudioUnitProperty_TailTime, 8, false },
        { kAudioUnitProperty_Latency, 8, false },
        { kMusicDeviceProperty_InstrumentCount, 4, false },
        { kAudioUnitProperty_ParameterList, 4, false },
        { kAudioUnitProperty_SupportedNumChannels, 8, false },
        { kAudioUnitProperty_FactoryPresets, sizeof (void*), false },
        { kAudioUnitProperty_CocoaUI, 16, true },
        { kAudioUnitProperty_OfflineRender, 4, true },
        { kAudioUnitProperty_BypassEffect, 4, true },
        { kAudioUnitProperty_ClassInfo, sizeof (void*), true },
        { kAudioUnitProperty_PresentPreset, sizeof (AUPreset), true },
        { kAudioUnitProperty_InPlaceProcessing, 4, true },
    };

    for (auto& c : table)
    {
        UInt32 size = 0;
        // Starts at 2, so a read-only entry passes only if the call wrote zero.
        Boolean writable = 2;
        ASSERT_EQ (AudioUnitGetPropertyInfo (unit, c.id, kAudioUnitScope_Global, 0, &size, &writable), noErr) << c.id;
        EXPECT_EQ (size, c.size) << c.id;
        EXPECT_EQ (writable != 0, c.writable) << c.id;
    }

    // Read-only properties refuse a set with kAudioUnitErr_PropertyNotWritable rather than
    // ignoring it.
    EXPECT_EQ (unit.set (kMusicDeviceProperty_InstrumentCount, kAudioUnitScope_Global, 0, (UInt32) 3), kAudioUnitErr_PropertyNotWritable);
    EXPECT_EQ (unit.set (kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0, 1.0), kAudioUnitErr_PropertyNotWritable);

    UInt32 inPlace = 1;
    // Starts at 1, so reading 0 proves the unit wrote that it does not process in place.
    ASSERT_EQ (unit.get (kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, 0, inPlace), noErr);
    EXPECT_EQ (inPlace, 0u);
}

TEST (AudioUnitProperties, CocoaViewNamesTheBundleAndTheFactoryClass)
{
    Unit unit;
    AudioUnitCocoaViewInfo info {};
    ASSERT_EQ (unit.get (kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, info), noErr);
    // The test takes ownership of the returned URL and class name through CFReference.
    CFReference url (info.mCocoaAUViewBundleLocation), name (info.mCocoaAUViewClass[0]);

    ASSERT_NE (CFAsURL (url.get()), nullptr);
    ASSERT_NE (CFAsString (name.get()), nullptr);
    EXPECT_EQ (CFAsString (name.get())->text, "Murvo_V1");

    // The bundle is the plug-in's own directory, as a file URL.
    const auto pluginDir = std::filesystem::canonical (MURVO_PLUGIN_PATH).parent_path().string();
    // canonical resolves links and relative parts, so the comparison holds however
    // MURVO_PLUGIN_PATH is written; the URL ends in a slash.
    EXPECT_EQ (CFAsURL (url.get())->text, "file://" + pluginDir + "/");

    // The view info can be read but not set.
    EXPECT_EQ (unit.set (kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, info), kAudioUnitErr_PropertyNotWritable);
}

TEST (AudioUnitProperties, OfflineRenderFollowsTheProcessorsNonRealtimeMode)
{
    Unit unit;
    PropertyLog log;
    ASSERT_EQ (AudioUnitAddPropertyListener (unit, kAudioUnitProperty_OfflineRender, &PropertyLog::listener, &log), noErr);

    // 7 reads back as 1, so any nonzero value means on; each of the three sets reaches the
    // listener once.
    for (UInt32 value : { 1u, 0u, 7u })
    {
        ASSERT_EQ (unit.set (kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, value), noErr);
        UInt32 now = 99;
        ASSERT_EQ (unit.get (kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, now), noErr);
        EXPECT_EQ (now, value != 0 ? 1u : 0u);
    }

    EXPECT_EQ (log.ids.size(), 3u);
    // After removal by the same procedure and user data, a further set adds nothing to the log.
    ASSERT_EQ (AudioUnitRemovePropertyListenerWithUserData (unit, kAudioUnitProperty_OfflineRender, &PropertyLog::listener, &log), noErr);
    ASSERT_EQ (unit.set (kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, (UInt32) 1), noErr);
    EXPECT_EQ (log.ids.size(), 3u);
}

TEST (AudioUnitProperties, PropertyListenersHearFormatAndBypassChanges)
{
    Unit unit;
    PropertyLog log;

    for (auto id : { kAudioUnitProperty_StreamFormat, kAudioUnitProperty_SampleRate, kAudioUnitProperty_BypassEffect })
        ASSERT_EQ (AudioUnitAddPropertyListener (unit, id, &PropertyLog::listener, &log), noErr);

    // A sample rate set on the output scope notifies StreamFormat first and then SampleRate; the
    // bypass set adds its own notice last.
    ASSERT_EQ (unit.set (kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, 48000.0), noErr);
    ASSERT_EQ (unit.set (kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, (UInt32) 1), noErr);

    const std::vector<AudioUnitPropertyID> expected { kAudioUnitProperty_StreamFormat, kAudioUnitProperty_SampleRate,
                                                      kAudioUnitProperty_BypassEffect };
    EXPECT_EQ (log.ids, expected);

    // A listener for a null procedure is refused.
    EXPECT_EQ (AudioUnitAddPropertyListener (unit, kAudioUnitProperty_BypassEffect, nullptr, &log), paramErr);
}

//==============================================================================
TEST (AudioUnitParameters, OneGlobalParameterWithItsInformation)
{
    Unit unit;

    UInt32 size = 0;
    // A null writable pointer is accepted. The global list holds one ID, 0, while the input and
    // output lists are empty.
    ASSERT_EQ (AudioUnitGetPropertyInfo (unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size, nullptr), noErr);
    ASSERT_EQ (size, sizeof (AudioUnitParameterID));
    AudioUnitParameterID id = 99;
    ASSERT_EQ (AudioUnitGetProperty (unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &id, &size), noErr);
    EXPECT_EQ (id, 0u);

    for (auto scope : { kAudioUnitScope_Input, kAudioUnitScope_Output })
    {
        ASSERT_EQ (AudioUnitGetPropertyInfo (unit, kAudioUnitProperty_ParameterList, scope, 0, &size, nullptr), noErr);
        EXPECT_EQ (size, 0u);
    }

    AudioUnitParameterInfo info {};
    // For ParameterInfo the element names the parameter, so element 0 of the global scope means
    // parameter 0.
    ASSERT_EQ (unit.get (kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 0, info), noErr);
    EXPECT_STREQ (info.name, "Bass");
    ASSERT_NE (info.cfNameString, nullptr);
    EXPECT_EQ (info.cfNameString->text, "Bass");
    EXPECT_EQ (info.unit, kAudioUnitParameterUnit_Generic);
    EXPECT_EQ (info.minValue, 0.0f);
    EXPECT_EQ (info.maxValue, 1.0f);
    EXPECT_EQ (info.defaultValue, 0.0f);
    EXPECT_EQ (info.flags, 0xC8000000u);
    EXPECT_EQ (info.flags & kAudioUnitParameterFlag_CFNameRelease, 0u); // the unit keeps the name

    struct Case
    {
        AudioUnitScope scope;
        AudioUnitElement parameter;
    };

    // Parameter 1, the largest element, the input and output scopes and the invalid scope 9 all
    // give kAudioUnitErr_InvalidParameter, not scope or element errors.
    for (auto c : { Case { kAudioUnitScope_Global, 1 }, Case { kAudioUnitScope_Global, 0xFFFFFFFF },
                    Case { kAudioUnitScope_Input, 0 }, Case { kAudioUnitScope_Output, 0 }, Case { 9, 0 } })
        EXPECT_EQ (unit.get (kAudioUnitProperty_ParameterInfo, c.scope, c.parameter, info), kAudioUnitErr_InvalidParameter)
            << c.scope << "/" << c.parameter;
}

TEST (AudioUnitParameters, GetAndSetGoStraightToTheProcessor)
{
    Unit unit;
    Float32 value = -1;
    // The first read gives the processor's starting value of 0.22, before any set.
    ASSERT_EQ (AudioUnitGetParameter (unit, 0, kAudioUnitScope_Global, 0, &value), noErr);
    EXPECT_EQ (value, 0.22f);

    // Stored unchanged, without clamping.
    for (float v : { 0.0f, 0.53f, 1.0f, 1.5f, -0.25f })
    {
        ASSERT_EQ (AudioUnitSetParameter (unit, 0, kAudioUnitScope_Global, 0, v, 0), noErr);
        ASSERT_EQ (AudioUnitGetParameter (unit, 0, kAudioUnitScope_Global, 0, &value), noErr);
        EXPECT_EQ (value, v);
    }

    struct Case
    {
        AudioUnitParameterID id;
        AudioUnitScope scope;
        AudioUnitElement element;
        OSStatus expected;
    };

    // Get and set answer alike: a bad ID or a non-global scope gives InvalidParameter, element 1
    // gives InvalidElement, and the unknown scope 42 gives InvalidScope.
    const Case refusals[] = {
        { 1, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidParameter },
        { 0, kAudioUnitScope_Input, 0, kAudioUnitErr_InvalidParameter },
        { 0, kAudioUnitScope_Output, 0, kAudioUnitErr_InvalidParameter },
        { 0, kAudioUnitScope_Global, 1, kAudioUnitErr_InvalidElement },
        { 0, 42, 0, kAudioUnitErr_InvalidScope },
    };

    for (auto& c : refusals)
    {
        EXPECT_EQ (AudioUnitSetParameter (unit, c.id, c.scope, c.element, 0.9f, 0), c.expected) << c.id << "/" << c.scope;
        EXPECT_EQ (AudioUnitGetParameter (unit, c.id, c.scope, c.element, &value), c.expected) << c.id << "/" << c.scope;
    }

    // Not a number is refused; the value stays.
    ASSERT_EQ (AudioUnitSetParameter (unit, 0, kAudioUnitScope_Global, 0, 0.3f, 0), noErr);
    // NaN and negative infinity are both refused, while out-of-range finite values above were
    // stored.
    EXPECT_EQ (AudioUnitSetParameter (unit, 0, kAudioUnitScope_Global, 0, std::nanf (""), 0), kAudioUnitErr_InvalidParameterValue);
    EXPECT_EQ (AudioUnitSetParameter (unit, 0, kAudioUnitScope_Global, 0, -INFINITY, 0), kAudioUnitErr_InvalidParameterValue);
    ASSERT_EQ (AudioUnitGetParameter (unit, 0, kAudioUnitScope_Global, 0, &value), noErr);
    EXPECT_EQ (value, 0.3f);

    // A null destination for a parameter get is a parameter error.
    EXPECT_EQ (AudioUnitGetParameter (unit, 0, kAudioUnitScope_Global, 0, nullptr), paramErr);
}

//==============================================================================
TEST (AudioUnitPresets, NoFactoryPresetsAndChoosingOneFails)
{
    Unit unit;
    CFArrayRef presets = nullptr;
    // The factory preset array belongs to the caller, held here by hold, and it is empty.
    ASSERT_EQ (unit.get (kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0, presets), noErr);
    CFReference hold (presets);
    ASSERT_NE (CFAsArray (presets), nullptr);
    EXPECT_TRUE (presets->elements.empty());

    auto name = CFStringCreateWithUTF8 ("Factory 0");
    CFReference holdName (name);

    // With no factory presets, the numbers 0, 1 and 1000 are all refused with
    // kAudioUnitErr_InvalidProperty.
    for (SInt32 number : { 0, 1, 1000 })
        EXPECT_EQ (unit.set (kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, AUPreset { number, name }),
                   kAudioUnitErr_InvalidProperty) << number;

    AUPreset present {};
    // Before any preset is chosen, the unit reports number -1 named "Untitled"; the returned name
    // is the caller's to release, hence holdPresent.
    ASSERT_EQ (unit.get (kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, present), noErr);
    CFReference holdPresent (present.presetName);
    EXPECT_EQ (present.presetNumber, -1);
    EXPECT_EQ (present.presetName->text, "Untitled");

    // A user preset (negative number) is remembered by name.
    auto user = CFStringCreateWithUTF8 ("My bass");
    CFReference holdUser (user);
    // Setting -1 with a name succeeds, and the next get returns that name in a fresh reference the
    // test holds.
    ASSERT_EQ (unit.set (kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, AUPreset { -1, user }), noErr);
    ASSERT_EQ (unit.get (kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, present), noErr);
    CFReference holdPresent2 (present.presetName);
    EXPECT_EQ (present.presetName->text, "My bass");

    // A user preset without a name is refused as an invalid value.
    EXPECT_EQ (unit.set (kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, AUPreset { -1, nullptr }),
               kAudioUnitErr_InvalidPropertyValue);
    // Names that are not well-formed UTF-8 (stray bytes, an overlong 'A') are refused.
    for (const auto* bytes : { "\xFF\xFE", "My \xC1\x81" })
    {
        auto notText = CFStringCreateWithUTF8 (bytes);
        CFReference holdNotText (notText);
        EXPECT_EQ (unit.set (kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, AUPreset { -1, notText }),
                   kAudioUnitErr_InvalidPropertyValue) << bytes;
    }
}
