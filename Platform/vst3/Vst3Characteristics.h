#pragma once

/*  What JUCE's VST3 wrapper is compiled with: Murvo's plug-in characteristics, with only the
    VST3 format switched on. Murvo.vst3 is a shared object of its own; the VST 2 and Audio
    Unit entry points live in Murvo.so, through our own layers, so the wrapper's code for
    those formats must stay out of this one.
*/

#include "JucePluginCharacteristics.h"

#undef  JucePlugin_Build_VST
#define JucePlugin_Build_VST        0
#undef  JucePlugin_Build_AU
#define JucePlugin_Build_AU         0
#undef  JucePlugin_Build_AUv3
#define JucePlugin_Build_AUv3       0
#undef  JucePlugin_Build_AAX
#define JucePlugin_Build_AAX        0
#undef  JucePlugin_Build_LV2
#define JucePlugin_Build_LV2        0
#undef  JucePlugin_Build_Standalone
#define JucePlugin_Build_Standalone 0
#undef  JucePlugin_Build_Unity
#define JucePlugin_Build_Unity      0
#undef  JucePlugin_Enable_ARA
#define JucePlugin_Enable_ARA       0

/** The bundle stores its own state, never a VST 2 bank: a VST3 project does not take the
    place of a VST 2 one, and the VST 2 SDK's headers that such a bridge needs are not here. */
#undef  JUCE_VST3_CAN_REPLACE_VST2
#define JUCE_VST3_CAN_REPLACE_VST2  0

/** The same two layouts, stereo first: JUCE's wrapper announces the first one until the host
    chooses, and a VST3 host then sees a stereo effect, as VST 2 hosts do. */
#undef  JucePlugin_PreferredChannelConfigurations
#define JucePlugin_PreferredChannelConfigurations {2, 2}, {1, 1}
