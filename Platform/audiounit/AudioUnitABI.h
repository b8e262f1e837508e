#pragma once

/*  The part of the Audio Unit version 2 interface that a host and Murvo's Audio Unit layer use,
    declared by us from the public API: the Component Manager's call record and selectors, the
    Audio Unit selectors, property, scope, flag and error numbers, and the plain records that
    travel through those calls. Numbers and record layouts are those of the public 64-bit ABI.

    Where the platform would supply a service that this machine lacks, a small stand-in of our
    own is declared here too, marked as such:
      - ComponentInstanceRecord: what the Component Manager keeps per instance (the entry
        point and the instance's storage), so a host on this machine can be its own manager.
      - Properties in the custom range (64000 and up) through which a host reaches what Cocoa
        and AudioToolbox would give it: the view factory class by name, and parameter events.
*/

#include "CoreFoundationStandIn.h"

#include <cstdint>

//==============================================================================
using UInt8 = std::uint8_t;
using SInt16 = std::int16_t;
using UInt16 = std::uint16_t;
using SInt32 = std::int32_t;
using UInt32 = std::uint32_t;
using UInt64 = std::uint64_t;
using Float32 = float;
using Float64 = double;
using Boolean = unsigned char;
using OSStatus = SInt32;
using OSType = UInt32;
using ComponentResult = SInt32;

constexpr OSStatus noErr = 0;
constexpr OSStatus paramErr = -50;
constexpr OSStatus badComponentInstance = (OSStatus) 0x80008001;
constexpr OSStatus badComponentSelector = (OSStatus) 0x80008002;

//==============================================================================
// Component Manager

/** One call into a component: the selector in `what` and its arguments in `params`. In the
    64-bit layout params[0] holds the component instance and the arguments follow in their
    declared order, one `long`-sized slot each (a narrower argument sits at the start of its
    slot). paramSize is the byte size of the argument slots after the instance. */
struct ComponentParameters
{
    UInt8 flags;
    UInt8 paramSize;
    SInt16 what;
    UInt32 padding;
    long params[1];
};

struct ComponentInstanceRecord;
using ComponentInstance = ComponentInstanceRecord*;
using AudioUnit = ComponentInstance;

/** The component's one exported function; `storage` is what the component stored in its
    instance record when it was opened (null for the open call itself). */
using ComponentRoutineProcPtr = ComponentResult (*) (ComponentParameters* params, void* storage);

/** Stand-in for the Component Manager's per-instance record: the host fills in `entry` before
    the open call, the component writes its own object into `storage` when it opens and clears
    it when it closes. */
struct ComponentInstanceRecord
{
    ComponentRoutineProcPtr entry = nullptr;
    void* storage = nullptr;
};

enum : SInt16
{
    kComponentOpenSelect = -1,
    kComponentCloseSelect = -2,
    kComponentCanDoSelect = -3,
    kComponentVersionSelect = -4
};

//==============================================================================
// Audio Unit and music device selectors

enum : SInt16
{
    kAudioUnitInitializeSelect = 0x0001,
    kAudioUnitUninitializeSelect = 0x0002,
    kAudioUnitGetPropertyInfoSelect = 0x0003,
    kAudioUnitGetPropertySelect = 0x0004,
    kAudioUnitSetPropertySelect = 0x0005,
    kAudioUnitGetParameterSelect = 0x0006,
    kAudioUnitSetParameterSelect = 0x0007,
    kAudioUnitResetSelect = 0x0009,
    kAudioUnitAddPropertyListenerSelect = 0x000A,
    kAudioUnitRemovePropertyListenerSelect = 0x000B,
    kAudioUnitRenderSelect = 0x000E,
    kAudioUnitRemovePropertyListenerWithUserDataSelect = 0x0012,

    kMusicDeviceMIDIEventSelect = 0x0101,
    kMusicDeviceSysExSelect = 0x0102,
    kMusicDeviceStartNoteSelect = 0x0105,
    kMusicDeviceStopNoteSelect = 0x0106
};

//==============================================================================
using AudioUnitPropertyID = UInt32;
using AudioUnitScope = UInt32;
using AudioUnitElement = UInt32;
using AudioUnitParameterID = UInt32;
using AudioUnitParameterValue = Float32;
using AudioUnitRenderActionFlags = UInt32;
using MusicDeviceInstrumentID = UInt32;
using MusicDeviceGroupID = UInt32;
using NoteInstanceID = UInt32;

enum : AudioUnitScope
{
    kAudioUnitScope_Global = 0,
    kAudioUnitScope_Input = 1,
    kAudioUnitScope_Output = 2
};

enum : AudioUnitPropertyID
{
    kAudioUnitProperty_ClassInfo = 0,
    kAudioUnitProperty_MakeConnection = 1,
    kAudioUnitProperty_SampleRate = 2,
    kAudioUnitProperty_ParameterList = 3,
    kAudioUnitProperty_ParameterInfo = 4,
    kAudioUnitProperty_StreamFormat = 8,
    kAudioUnitProperty_ElementCount = 11,
    kAudioUnitProperty_Latency = 12,
    kAudioUnitProperty_SupportedNumChannels = 13,
    kAudioUnitProperty_MaximumFramesPerSlice = 14,
    kAudioUnitProperty_TailTime = 20,
    kAudioUnitProperty_BypassEffect = 21,
    kAudioUnitProperty_SetRenderCallback = 23,
    kAudioUnitProperty_FactoryPresets = 24,
    kAudioUnitProperty_InPlaceProcessing = 29,
    kAudioUnitProperty_CocoaUI = 31,
    kAudioUnitProperty_PresentPreset = 36,
    kAudioUnitProperty_OfflineRender = 37,
    kMusicDeviceProperty_InstrumentCount = 1000,

    /** Stand-in for the Objective-C runtime's class lookup in the unit's bundle: the host
        passes an ObjCClassLookup with a class name and gets a new object of that class. */
    kMurvoProperty_ObjCClassForName = 64000,
    /** The adapter object behind a unit, for the view factory of the same bundle. */
    kMurvoProperty_AdapterObject = 64001,
    /** Stand-in for AudioToolbox's event listeners: set an AUEventListenerRegistration to
        add a listener, or to remove the one registered with the same procedure and refCon. */
    kMurvoProperty_AddEventListener = 64002,
    kMurvoProperty_RemoveEventListener = 64003
};

enum : OSStatus
{
    kAudioUnitErr_InvalidProperty = -10879,
    kAudioUnitErr_InvalidParameter = -10878,
    kAudioUnitErr_InvalidElement = -10877,
    kAudioUnitErr_NoConnection = -10876,
    kAudioUnitErr_FailedInitialization = -10875,
    kAudioUnitErr_TooManyFramesToProcess = -10874,
    kAudioUnitErr_FormatNotSupported = -10868,
    kAudioUnitErr_Uninitialized = -10867,
    kAudioUnitErr_InvalidScope = -10866,
    kAudioUnitErr_PropertyNotWritable = -10865,
    kAudioUnitErr_CannotDoInCurrentContext = -10863,
    kAudioUnitErr_InvalidPropertyValue = -10851,
    kAudioUnitErr_Initialized = -10849,
    kAudioUnitErr_InvalidParameterValue = -66743
};

//==============================================================================
// Parameters

enum : UInt32
{
    kAudioUnitParameterUnit_Generic = 0
};

enum : UInt32
{
    kAudioUnitParameterFlag_CFNameRelease = 1u << 4,
    kAudioUnitParameterFlag_ValuesHaveStrings = 1u << 21,
    kAudioUnitParameterFlag_NonRealTime = 1u << 24,
    kAudioUnitParameterFlag_HasCFNameString = 1u << 27,
    kAudioUnitParameterFlag_IsGlobalMeta = 1u << 28,
    kAudioUnitParameterFlag_IsReadable = 1u << 30,
    kAudioUnitParameterFlag_IsWritable = 1u << 31
};

struct AudioUnitParameterInfo
{
    char name[52];
    CFStringRef unitName;
    UInt32 clumpID;
    CFStringRef cfNameString;
    UInt32 unit;
    AudioUnitParameterValue minValue;
    AudioUnitParameterValue maxValue;
    AudioUnitParameterValue defaultValue;
    UInt32 flags;
};

//==============================================================================
// Audio data

enum : UInt32
{
    kAudioFormatLinearPCM = 0x6C70636D, // 'lpcm'

    kAudioFormatFlagIsFloat = 1u << 0,
    kAudioFormatFlagIsBigEndian = 1u << 1,
    kAudioFormatFlagIsPacked = 1u << 3,
    kAudioFormatFlagIsNonInterleaved = 1u << 5,

    /** The canonical Audio Unit sample format: 32-bit native float, one buffer per channel. */
    kAudioFormatFlagsAudioUnitCanonical = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked
                                        | kAudioFormatFlagIsNonInterleaved
};

struct AudioStreamBasicDescription
{
    Float64 mSampleRate;
    UInt32 mFormatID;
    UInt32 mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
};

struct AudioBuffer
{
    UInt32 mNumberChannels;
    UInt32 mDataByteSize;
    void* mData;
};

/** A count followed by that many buffers (the declared array is the first of them). */
struct AudioBufferList
{
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[1];
};

struct SMPTETime
{
    SInt16 mSubframes;
    SInt16 mSubframeDivisor;
    UInt32 mCounter;
    UInt32 mType;
    UInt32 mFlags;
    SInt16 mHours;
    SInt16 mMinutes;
    SInt16 mSeconds;
    SInt16 mFrames;
};

enum : UInt32
{
    kAudioTimeStampSampleTimeValid = 1u << 0
};

struct AudioTimeStamp
{
    Float64 mSampleTime;
    UInt64 mHostTime;
    Float64 mRateScalar;
    UInt64 mWordClockTime;
    SMPTETime mSMPTETime;
    UInt32 mFlags;
    UInt32 mReserved;
};

using AURenderCallback = OSStatus (*) (void* inRefCon,
                                       AudioUnitRenderActionFlags* ioActionFlags,
                                       const AudioTimeStamp* inTimeStamp,
                                       UInt32 inBusNumber,
                                       UInt32 inNumberFrames,
                                       AudioBufferList* ioData);

struct AURenderCallbackStruct
{
    AURenderCallback inputProc;
    void* inputProcRefCon;
};

struct AudioUnitConnection
{
    AudioUnit sourceAudioUnit;
    UInt32 sourceOutputNumber;
    UInt32 destInputNumber;
};

struct AUChannelInfo
{
    SInt16 inChannels;
    SInt16 outChannels;
};

//==============================================================================
// Presets, view, listeners

struct AUPreset
{
    SInt32 presetNumber;
    CFStringRef presetName;
};

/** What a unit names as its Cocoa view: the bundle holding the view factory, and the factory's
    class name. The host releases both objects. */
struct AudioUnitCocoaViewInfo
{
    CFURLRef mCocoaAUViewBundleLocation;
    CFStringRef mCocoaAUViewClass[1];
};

using AudioUnitPropertyListenerProc = void (*) (void* inRefCon, AudioUnit inUnit,
                                                AudioUnitPropertyID inID, AudioUnitScope inScope,
                                                AudioUnitElement inElement);

enum : UInt32
{
    kAudioUnitEvent_ParameterValueChange = 0,
    kAudioUnitEvent_BeginParameterChangeGesture = 1,
    kAudioUnitEvent_EndParameterChangeGesture = 2,
    kAudioUnitEvent_PropertyChange = 3
};

struct AudioUnitParameter
{
    AudioUnit mAudioUnit;
    AudioUnitParameterID mParameterID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
};

struct AudioUnitProperty
{
    AudioUnit mAudioUnit;
    AudioUnitPropertyID mPropertyID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
};

struct AudioUnitEvent
{
    UInt32 mEventType;
    union
    {
        AudioUnitParameter mParameter;
        AudioUnitProperty mProperty;
    } mArgument;
};

using AUEventListenerProc = void (*) (void* inCallbackRefCon, void* inObject,
                                      const AudioUnitEvent* inEvent, UInt64 inEventHostTime,
                                      AudioUnitParameterValue inParameterValue);

/** Value of kMurvoProperty_AddEventListener and kMurvoProperty_RemoveEventListener. */
struct AUEventListenerRegistration
{
    AUEventListenerProc proc;
    void* refCon;
};

//==============================================================================
/** Stand-in for an NSView made by a view factory: the host may ask its frame, whether it
    takes keyboard focus, pass it mouse events in its own coordinates (as NSResponder does),
    and release it when it is done. Every call runs on the host's user-interface thread. */
struct AUViewStandIn
{
    struct Rect
    {
        double x, y, width, height;
    };

    virtual Rect frame() = 0;
    virtual bool acceptsFirstResponder() = 0;
    /** False once the unit behind the view has been closed and the editor is gone. */
    virtual bool hasEditor() = 0;
    virtual void mouseDown (double x, double y) = 0;
    virtual void mouseDragged (double x, double y) = 0;
    virtual void mouseUp (double x, double y) = 0;
    virtual void release() = 0;

protected:
    ~AUViewStandIn() = default;
};

struct AUViewSize
{
    double width, height;
};

/** Stand-in for the AUCocoaUIBase protocol that a Cocoa view factory class implements. */
struct AUCocoaUIBaseStandIn
{
    virtual UInt32 interfaceVersion() = 0;
    /** A new string; the caller releases it. */
    virtual CFStringRef description() = 0;
    /** A new view holding the unit's editor (the caller releases it), or null when the unit
        has no processor or the processor no editor. */
    virtual AUViewStandIn* uiViewForAudioUnit (AudioUnit unit, AUViewSize preferredSize) = 0;
    virtual void release() = 0;

protected:
    ~AUCocoaUIBaseStandIn() = default;
};

/** Value of kMurvoProperty_ObjCClassForName: className in, a new object of it out. */
struct ObjCClassLookup
{
    CFStringRef className;
    AUCocoaUIBaseStandIn* instance;
};
