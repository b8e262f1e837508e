#pragma once

/*  Test-only stand-in for the VST 2 SDK header that JUCE's VSTPluginFormat includes
    (inside its namespace Vst2). It forwards to the fst-dev clean-room header, which is
    GPL-3+ and therefore never reaches the plug-in: only murvo_juce_host sees this folder.

    fst 0.122 declares VstSpeakerArrangement with an open-ended speaker array, while JUCE's
    host keeps the arrangement in a fixed struct and writes the usual eight speaker slots:
    with fst's layout every load overflows the heap. The open-ended struct is renamed while
    fst is included, and the eight-slot layout (same offsets) is declared in its place.
    The pin flags, which fst does not know, get the same treatment.
*/

#ifndef MURVO_VST2SHIM_INCLUDED
#define MURVO_VST2SHIM_INCLUDED

// fst marks the names it has no value for as deprecated and warns about its own open
// questions; neither says anything about our code.
#define FST_DONT_DEPRECATE_UNKNOWN 1
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wcpp"

#define VstSpeakerArrangement murvoFstOpenEndedSpeakerArrangement
#define kVstPinIsActive murvoFstUnknownPinIsActive
#define kVstPinUseSpeaker murvoFstUnknownPinUseSpeaker
#define kVstPinIsStereo murvoFstUnknownPinIsStereo
#define FST2VST 1
#include <pluginterfaces/fst/fst.h>
#undef VstSpeakerArrangement
#undef kVstPinIsActive
#undef kVstPinUseSpeaker
#undef kVstPinIsStereo

#pragma GCC diagnostic pop

struct VstSpeakerArrangement
{
    int type;
    int numChannels;
    VstSpeakerProperties speakers[8];
};

/*  fst leaves the pin flags at 0, so JUCE's host would read every pin as a mono bus of its
    own and could never change a layout. These are the interface's published values. */
enum
{
    kVstPinIsActive   = 1 << 0,
    kVstPinIsStereo   = 1 << 1,
    kVstPinUseSpeaker = 1 << 2
};

#endif
