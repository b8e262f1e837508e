#include "PluginUnderTest.h"

namespace conformance
{
    std::vector<Format> allFormats()
    {
        return { vst2Format(), vst3Format(), lv2Format(), audioUnitFormat() };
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
