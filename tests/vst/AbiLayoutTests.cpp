// Our VST 2.4 declarations against an independent description of the same interface, the
// fst-dev header (test side only): the fields a host reads must sit at the same offsets and
// the numbers that fst knows must agree (it leaves the pin flags, among others, unknown).

#define FST_DONT_DEPRECATE_UNKNOWN 1
#include <pluginterfaces/fst/fst.h>

#include "VstAbi.h"

#include <gtest/gtest.h>

#include <cstddef>

// Each use is a compile-time check comparing offsetof for the same field name in our vst2 type and
// in fst's type, so a field that moves breaks the build with a message such as "Effect::magic"
// naming it. Both types must declare a field of exactly that name.
#define MURVO_SAME_OFFSET(ours, theirs, field) \
    static_assert (offsetof (vst2::ours, field) == offsetof (theirs, field), #ours "::" #field)

// The function pointers are checked along with the data, since a host finds dispatcher,
// setParameter, processReplacing and the rest by their offset within the struct it is handed.
MURVO_SAME_OFFSET (Effect, AEffect, magic);
MURVO_SAME_OFFSET (Effect, AEffect, dispatcher);
MURVO_SAME_OFFSET (Effect, AEffect, process);
MURVO_SAME_OFFSET (Effect, AEffect, setParameter);
MURVO_SAME_OFFSET (Effect, AEffect, getParameter);
MURVO_SAME_OFFSET (Effect, AEffect, numPrograms);
MURVO_SAME_OFFSET (Effect, AEffect, numParams);
MURVO_SAME_OFFSET (Effect, AEffect, numInputs);
MURVO_SAME_OFFSET (Effect, AEffect, numOutputs);
MURVO_SAME_OFFSET (Effect, AEffect, flags);
MURVO_SAME_OFFSET (Effect, AEffect, initialDelay);
// A field whose size differs between the two declarations shifts every field after it, so the
// checks that follow would fail too.
MURVO_SAME_OFFSET (Effect, AEffect, object);
MURVO_SAME_OFFSET (Effect, AEffect, user);
MURVO_SAME_OFFSET (Effect, AEffect, uniqueID);
MURVO_SAME_OFFSET (Effect, AEffect, version);
MURVO_SAME_OFFSET (Effect, AEffect, processReplacing);
// A check on a late field also covers the sizes of all fields before it, because any of them being
// larger or smaller would move this offset.
MURVO_SAME_OFFSET (Effect, AEffect, processDoubleReplacing);
// For pin properties, shortLabel's offset also confirms the combined size of the three fields
// declared before it.
MURVO_SAME_OFFSET (PinProperties, VstPinProperties, label);
MURVO_SAME_OFFSET (PinProperties, VstPinProperties, flags);
MURVO_SAME_OFFSET (PinProperties, VstPinProperties, arrangementType);
MURVO_SAME_OFFSET (PinProperties, VstPinProperties, shortLabel);
// VstSpeakerArrangement here is fst's own declaration, not the shim's eight-slot one, because
// fst.h is included directly; only where the speakers array starts is compared.
MURVO_SAME_OFFSET (SpeakerArrangement, VstSpeakerArrangement, type);
MURVO_SAME_OFFSET (SpeakerArrangement, VstSpeakerArrangement, numChannels);
MURVO_SAME_OFFSET (SpeakerArrangement, VstSpeakerArrangement, speakers);
// A first field sits at offset zero in any standard-layout struct, so this mainly confirms that
// both declare a field named type.
MURVO_SAME_OFFSET (SpeakerProperties, VstSpeakerProperties, type);
// Comparing all four catches our Rect declaring its fields in another order, such as left before
// top.
MURVO_SAME_OFFSET (Rect, ERect, top);
MURVO_SAME_OFFSET (Rect, ERect, left);
MURVO_SAME_OFFSET (Rect, ERect, bottom);
MURVO_SAME_OFFSET (Rect, ERect, right);

// Unlike the offsets, the numbers are compared at run time, each as its own expectation, so one
// run reports every disagreeing constant by name instead of stopping at the first.
TEST (AbiLayout, RequestNumbersAgreeWithAnIndependentHeader)
{
    // Both values are held as int, so our enumerators and fst's, whatever enum type each belongs
    // to, compare as plain numbers.
    struct Case { const char* name; int ours; int theirs; };

    // Request codes the plug-in answers, callback codes it sends to the host, flag bits and two
    // speaker arrangement codes, each paired as ours and fst's. The name in each row is only the
    // label printed on a mismatch; nothing looks it up.
    const Case cases[] =
    {
        { "magic",                    vst2::effectMagic,               kEffectMagic },
        { "effOpen",                  vst2::effOpen,                   effOpen },
        { "effClose",                 vst2::effClose,                  effClose },
        { "effGetProgram",            vst2::effGetProgram,             effGetProgram },
        { "effGetProgramName",        vst2::effGetProgramName,         effGetProgramName },
        { "effGetParamLabel",         vst2::effGetParamLabel,          effGetParamLabel },
        { "effGetParamDisplay",       vst2::effGetParamDisplay,        effGetParamDisplay },
        { "effGetParamName",          vst2::effGetParamName,           effGetParamName },
        { "effSetSampleRate",         vst2::effSetSampleRate,          effSetSampleRate },
        { "effSetBlockSize",          vst2::effSetBlockSize,           effSetBlockSize },
        { "effMainsChanged",          vst2::effMainsChanged,           effMainsChanged },
        { "effEditGetRect",           vst2::effEditGetRect,            effEditGetRect },
        { "effEditOpen",              vst2::effEditOpen,               effEditOpen },
        { "effEditClose",             vst2::effEditClose,              effEditClose },
        { "effEditIdle",              vst2::effEditIdle,               effEditIdle },
        { "effGetChunk",              vst2::effGetChunk,               effGetChunk },
        { "effSetChunk",              vst2::effSetChunk,               effSetChunk },
        { "effProcessEvents",         vst2::effProcessEvents,          effProcessEvents },
        { "effCanBeAutomated",        vst2::effCanBeAutomated,         effCanBeAutomated },
        { "effGetInputProperties",    vst2::effGetInputProperties,     effGetInputProperties },
        { "effGetOutputProperties",   vst2::effGetOutputProperties,    effGetOutputProperties },
        { "effGetPlugCategory",       vst2::effGetPlugCategory,        effGetPlugCategory },
        { "effSetSpeakerArrangement", vst2::effSetSpeakerArrangement,  effSetSpeakerArrangement },
        { "effGetEffectName",         vst2::effGetEffectName,          effGetEffectName },
        { "effGetVendorString",       vst2::effGetVendorString,        effGetVendorString },
        { "effGetProductString",      vst2::effGetProductString,       effGetProductString },
        { "effGetVendorVersion",      vst2::effGetVendorVersion,       effGetVendorVersion },
        { "effCanDo",                 vst2::effCanDo,                  effCanDo },
        { "effGetVstVersion",         vst2::effGetVstVersion,          effGetVstVersion },
        { "effGetSpeakerArrangement", vst2::effGetSpeakerArrangement,  effGetSpeakerArrangement },
        { "audioMasterAutomate",      vst2::audioMasterAutomate,       audioMasterAutomate },
        { "audioMasterVersion",       vst2::audioMasterVersion,        audioMasterVersion },
        { "audioMasterGetCurrentProcessLevel", vst2::audioMasterGetCurrentProcessLevel, audioMasterGetCurrentProcessLevel },
        { "audioMasterBeginEdit",     vst2::audioMasterBeginEdit,      audioMasterBeginEdit },
        { "audioMasterEndEdit",       vst2::audioMasterEndEdit,        audioMasterEndEdit },
        { "effFlagsHasEditor",        vst2::effFlagsHasEditor,         effFlagsHasEditor },
        { "effFlagsCanReplacing",     vst2::effFlagsCanReplacing,      effFlagsCanReplacing },
        { "effFlagsProgramChunks",    vst2::effFlagsProgramChunks,     effFlagsProgramChunks },
        { "effFlagsIsSynth",          vst2::effFlagsIsSynth,           effFlagsIsSynth },
        { "effFlagsNoSoundInStop",    vst2::effFlagsNoSoundInStop,     effFlagsNoSoundInStop },
        { "effFlagsCanDoubleReplacing", vst2::effFlagsCanDoubleReplacing, effFlagsCanDoubleReplacing },
        { "kSpeakerArrMono",          vst2::kSpeakerArrMono,           kSpeakerArrMono },
        { "kSpeakerArrStereo",        vst2::kSpeakerArrStereo,         kSpeakerArrStereo },
    };

    // On a mismatch gtest prints both numbers, followed by the row's name.
    for (auto& c : cases)
        EXPECT_EQ (c.ours, c.theirs) << c.name;
}
