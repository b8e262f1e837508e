// Murvo.lv2's entry points: a host loads the bundle's library and asks it for the plug-in and
// UI descriptors by index until it gets null.
#include "Lv2Plugin.h"
#include "Lv2Ui.h"

#define MURVO_EXPORT extern "C" __attribute__ ((visibility ("default")))

/** Index 0: "Murvo" (stereo), 1: "Murvo Mono"; null beyond. */
MURVO_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return Lv2Plugin::getDescriptor (index);
}

/** Index 0: the editor as an X11 UI, for both plug-ins; null beyond. */
MURVO_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return Lv2Ui::getDescriptor (index);
}
