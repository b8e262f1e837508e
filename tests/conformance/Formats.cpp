#include "PluginUnderTest.h"

namespace conformance
{
    std::vector<Format> allFormats()
    {
       #if defined (_WIN32)
        // The Windows build's formats, each through a host of our own that builds for both
        // systems (JUCE's hosts are not part of the Windows build; the Audio Unit is Linux's).
        return { vst2Format(), bareVst3Format(), lv2Format() };
       #else
        return { vst2Format(), vst3Format(), bareVst3Format(), lv2Format(), audioUnitFormat() };
       #endif
    }

    std::vector<Format> formatsWhere (bool (*keep) (const Format&))
    {
        std::vector<Format> kept;

        for (auto& format : allFormats())
            if (keep (format))
                kept.push_back (format);

        return kept;
    }
}
