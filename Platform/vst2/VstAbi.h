#pragma once

#include <cstddef>
#include <cstdint>

/*  The binary interface between a VST 2.4 host and an effect, as far as Murvo uses it:
    the effect record the host holds, the three call directions (the host's dispatcher calls
    into the effect, the effect's callback into the host, the audio and parameter functions),
    the request numbers on both sides, the header flags, and the pin, speaker and editor
    structures that requests pass by pointer.

    Written from the published numbers and layouts of the interface. Every structure here is
    the host's memory layout on a 64-bit system (LP64 and LLP64 agree on it): the static
    asserts at the end pin the sizes and offsets that hosts depend on.
*/
namespace vst2
{
    using Int32  = std::int32_t;
    using IntPtr = std::intptr_t;

    struct Effect;

    /** The host's callback: effect, request (a HostOpcode), index, value, pointer, float. */
    using HostCallback      = IntPtr (*) (Effect*, Int32 opcode, Int32 index, IntPtr value, void* ptr, float opt);
    using DispatcherProc    = IntPtr (*) (Effect*, Int32 opcode, Int32 index, IntPtr value, void* ptr, float opt);
    using ProcessProc       = void (*) (Effect*, float** inputs, float** outputs, Int32 sampleFrames);
    using ProcessDoubleProc = void (*) (Effect*, double** inputs, double** outputs, Int32 sampleFrames);
    using SetParameterProc  = void (*) (Effect*, Int32 index, float value);
    using GetParameterProc  = float (*) (Effect*, Int32 index);

    /** 'VstP': the first field of every effect record. */
    constexpr Int32 effectMagic = 0x56737450;

    /** The version a 2.4 effect reports, and the lowest one a host reports as 2.4. */
    constexpr IntPtr vstVersion = 2400;

    //==============================================================================
    /** The effect record: the plug-in owns it, the host reads its fields and calls through
        its function pointers, always passing the record itself as the first argument. */
    struct Effect
    {
        Int32 magic;
        DispatcherProc dispatcher;
        ProcessProc process;                 // accumulating: outputs += result (older hosts)
        SetParameterProc setParameter;
        GetParameterProc getParameter;

        Int32 numPrograms;
        Int32 numParams;
        Int32 numInputs;
        Int32 numOutputs;

        Int32 flags;
        IntPtr reserved1;
        IntPtr reserved2;

        Int32 initialDelay;                  // latency in samples
        Int32 realQualities;                 // unused
        Int32 offQualities;                  // unused
        float ioRatio;                       // unused

        void* object;                        // the plug-in's own pointer
        void* user;                          // the host's own pointer, never touched here

        Int32 uniqueID;
        Int32 version;

        ProcessProc processReplacing;        // outputs = result
        ProcessDoubleProc processDoubleReplacing;

        char future[56];
    };

    //==============================================================================
    /** Header flags. */
    enum EffectFlags : Int32
    {
        effFlagsHasEditor          = 1 << 0,
        effFlagsCanReplacing       = 1 << 4,
        effFlagsProgramChunks      = 1 << 5,
        effFlagsIsSynth            = 1 << 8,
        effFlagsNoSoundInStop      = 1 << 9,
        effFlagsCanDoubleReplacing = 1 << 12
    };

    /** Requests from the host to the effect's dispatcher. Unlisted numbers exist in the
        interface; Murvo answers them 0. */
    enum EffectOpcode : Int32
    {
        effOpen                   = 0,
        effClose                  = 1,
        effGetProgram             = 3,
        effSetProgramName         = 4,    // ptr: the new name, zero-terminated
        effGetProgramName         = 5,    // ptr: a buffer of 24 bytes
        effGetParamLabel          = 6,    // ptr: a buffer of 8 bytes (hosts often give more)
        effGetParamDisplay        = 7,    // ptr: a buffer of 8 bytes (hosts often give more)
        effGetParamName           = 8,    // ptr: a buffer of 8 bytes (hosts often give more)
        effSetSampleRate          = 10,   // opt: the rate in Hz
        effSetBlockSize           = 11,   // value: the largest block in samples
        effMainsChanged           = 12,   // value: 1 resume, 0 suspend
        effEditGetRect            = 13,   // ptr: Rect** to receive the editor's rectangle
        effEditOpen               = 14,   // ptr: the parent window (an X11 window id on Linux)
        effEditClose              = 15,
        effEditIdle               = 19,
        effIdentify               = 22,
        effGetChunk               = 23,   // index: 0 bank, 1 program; ptr: void** to receive the data
        effSetChunk               = 24,   // index: 0 bank, 1 program; value: size; ptr: the data
        effProcessEvents          = 25,
        effCanBeAutomated         = 26,
        effString2Parameter       = 27,
        effGetProgramNameIndexed  = 29,
        effGetInputProperties     = 33,   // index: pin; ptr: PinProperties*
        effGetOutputProperties    = 34,   // index: pin; ptr: PinProperties*
        effGetPlugCategory        = 35,
        effSetSpeakerArrangement  = 42,   // value: input SpeakerArrangement*; ptr: output one
        effSetBypass              = 44,
        effGetEffectName          = 45,   // ptr: a buffer of 64 bytes
        effGetVendorString        = 47,   // ptr: a buffer of 64 bytes
        effGetProductString       = 48,   // ptr: a buffer of 64 bytes
        effGetVendorVersion       = 49,
        effVendorSpecific         = 50,   // index and value: the vendor's request codes; opt, ptr: its data
        effCanDo                  = 51,   // ptr: the query text
        effGetTailSize            = 52,
        effGetParameterProperties = 56,
        effGetVstVersion          = 58,
        effGetSpeakerArrangement  = 69,
        effSetProcessPrecision    = 77
    };

    /** Requests from the effect to the host's callback. */
    enum HostOpcode : Int32
    {
        audioMasterAutomate              = 0,    // index: parameter; opt: new value
        audioMasterVersion               = 1,
        audioMasterSizeWindow            = 15,   // index: width; value: height (pixels)
        audioMasterGetCurrentProcessLevel = 23,  // answers 4 while rendering offline
        audioMasterUpdateDisplay         = 42,
        audioMasterBeginEdit             = 43,   // index: parameter
        audioMasterEndEdit               = 44    // index: parameter
    };

    /** What audioMasterGetCurrentProcessLevel answers while the host renders offline. */
    constexpr IntPtr processLevelOffline = 4;

    //==============================================================================
    /** Buffer sizes (terminating zero included) that the interface documents. */
    constexpr int maxProgramNameLength   = 24;
    constexpr int maxPinLabelLength      = 64;
    constexpr int maxPinShortLabelLength = 8;

    /** Pin property flags. */
    enum PinFlags : Int32
    {
        kVstPinIsActive   = 1 << 0,
        kVstPinIsStereo   = 1 << 1,
        kVstPinUseSpeaker = 1 << 2
    };

    /** One input or output pin, filled in by the effect on effGet{Input,Output}Properties.
        Some hosts allocate the record without its trailing reserve: only the fields up to
        shortLabel are ever written. */
    struct PinProperties
    {
        char label[maxPinLabelLength];
        Int32 flags;
        Int32 arrangementType;
        char shortLabel[maxPinShortLabelLength];
        char future[48];
    };

    //==============================================================================
    /** Speaker arrangement types (the few a one- or two-channel effect meets). */
    enum SpeakerArrangementType : Int32
    {
        kSpeakerArrUserDefined = -2,
        kSpeakerArrEmpty       = -1,
        kSpeakerArrMono        = 0,
        kSpeakerArrStereo      = 1
    };

    struct SpeakerProperties
    {
        float azimuth;
        float elevation;
        float radius;
        float reserved;
        char name[64];
        Int32 type;
        char future[28];
    };

    /** The host's description of a bus. The host allocates at least numChannels speaker
        slots; the declared eight are the usual allocation, not a limit the effect may rely on,
        so only the two leading fields are ever read here. */
    struct SpeakerArrangement
    {
        Int32 type;
        Int32 numChannels;
        SpeakerProperties speakers[8];
    };

    //==============================================================================
    /** The editor's rectangle in pixels, answered to effEditGetRect. */
    struct Rect
    {
        std::int16_t top;
        std::int16_t left;
        std::int16_t bottom;
        std::int16_t right;
    };

    //==============================================================================
    static_assert (sizeof (void*) != 8 || sizeof (Effect) == 192,             "effect record layout");
    static_assert (sizeof (void*) != 8 || offsetof (Effect, flags) == 56,      "effect record layout");
    static_assert (sizeof (void*) != 8 || offsetof (Effect, initialDelay) == 80, "effect record layout");
    static_assert (sizeof (void*) != 8 || offsetof (Effect, object) == 96,     "effect record layout");
    static_assert (sizeof (void*) != 8 || offsetof (Effect, uniqueID) == 112,  "effect record layout");
    static_assert (sizeof (void*) != 8 || offsetof (Effect, processReplacing) == 120, "effect record layout");
    static_assert (sizeof (PinProperties) == 128,                              "pin properties layout");
    static_assert (offsetof (PinProperties, shortLabel) == 72,                 "pin properties layout");
    static_assert (sizeof (SpeakerProperties) == 112,                          "speaker properties layout");
    static_assert (offsetof (SpeakerArrangement, speakers) == 8,               "speaker arrangement layout");
    static_assert (sizeof (Rect) == 8,                                         "editor rectangle layout");
}
