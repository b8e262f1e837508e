// The plug-in's VST 2.4 entry points: a host loads the library, looks one of them up and
// calls it with its callback, once for every instance it wants.
#include "VstAdapter.h"

#define MURVO_EXPORT extern "C" __attribute__ ((visibility ("default")))

/** Answers a new instance's effect record, or null when the host reports no VST version
    through its callback or no processor can be made. */
MURVO_EXPORT vst2::Effect* VSTPluginMain (vst2::HostCallback hostCallback)
{
    return VstAdapter::create (hostCallback);
}

/** The same entry under the name older Mac hosts look for. */
MURVO_EXPORT vst2::Effect* main_macho (vst2::HostCallback hostCallback)
{
    return VstAdapter::create (hostCallback);
}
