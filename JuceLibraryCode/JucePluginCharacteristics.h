#pragma once

#include "MurvoVersion.h"

/*  Murvo's plug-in characteristics: how the format adapters present the processor to hosts.
    Fixed at compile time; there is no other configuration.
*/

#define JucePlugin_Build_VST                      1
#define JucePlugin_Build_AU                       1
#define JucePlugin_Build_RTAS                     0
/** JUCE's own VST3 wrapper, built as its own bundle (Platform/vst3). */
#define JucePlugin_Build_VST3                     1

#define JucePlugin_Name                           "Murvo"
#define JucePlugin_Desc                           "Murvo bass enhancer"
#define JucePlugin_Manufacturer                   "RAZudozo"
#define JucePlugin_ManufacturerWebsite            ""
#define JucePlugin_ManufacturerEmail              ""
#define JucePlugin_ManufacturerCode               'Razu'
#define JucePlugin_PluginCode                     'Mrvo'

/** The four characters 'Mrvo' read big-endian. */
#define JucePlugin_VSTUniqueID                    0x4D72766F

#define JucePlugin_MaxNumInputChannels            2
#define JucePlugin_MaxNumOutputChannels           2
/** The only (inputs, outputs) pairs a host may choose: mono to mono, stereo to stereo. */
#define JucePlugin_PreferredChannelConfigurations {1, 1}, {2, 2}

#define JucePlugin_IsSynth                        0
#define JucePlugin_WantsMidiInput                 0
#define JucePlugin_ProducesMidiOutput             0
#define JucePlugin_SilenceInProducesSilenceOut    1
#define JucePlugin_TailLengthSeconds              0
#define JucePlugin_EditorRequiresKeyboardFocus    0

/** The version from the file VERSION (1.1.1 as 0x00010101: major * 65536 + minor * 256 + third
    number); the panel shows the same text. */
#define JucePlugin_VersionCode                    MURVO_VERSION_CODE
#define JucePlugin_VersionString                  MURVO_VERSION_STRING

/** kPlugCategEffect */
#define JucePlugin_VSTCategory                    1

/** The VST3 sub-category an effect announces, and no further component flags. */
#define JucePlugin_Vst3Category                   "Fx"
#define JucePlugin_Vst3ComponentFlags             0

#define JucePlugin_AUMainType                     'aufx'
#define JucePlugin_AUSubType                      JucePlugin_PluginCode
#define JucePlugin_AUManufacturerCode             JucePlugin_ManufacturerCode
#define JucePlugin_AUExportPrefix                 Murvo
#define JucePlugin_AUExportPrefixQuoted           "Murvo"
#define JucePlugin_AUCocoaViewClassName           Murvo_V1
#define JucePlugin_AUCocoaViewClassNameQuoted     "Murvo_V1"
#define JucePlugin_CFBundleIdentifier             "com.razudozo.murvo"

/** Suffix of the framework's own Cocoa class names, fixed once for this project. */
#define JUCE_ObjCExtraSuffix                      Qelmib
