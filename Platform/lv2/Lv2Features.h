#pragma once

#include <lv2/core/lv2.h>

#include <cstring>

namespace lv2features
{
    /** The data of the feature named uri in a host's feature list, or null when the list is
        null, holds no such feature, or holds it with null data. Null entries end the list. */
    inline void* find (const LV2_Feature* const* features, const char* uri) noexcept
    {
        if (features == nullptr)
            return nullptr;

        for (auto* const* f = features; *f != nullptr; ++f)
            if ((*f)->URI != nullptr && std::strcmp ((*f)->URI, uri) == 0)
                return (*f)->data;

        return nullptr;
    }

    /** True when the list names the feature, whatever its data (some features carry none). */
    inline bool has (const LV2_Feature* const* features, const char* uri) noexcept
    {
        if (features == nullptr)
            return false;

        for (auto* const* f = features; *f != nullptr; ++f)
            if ((*f)->URI != nullptr && std::strcmp ((*f)->URI, uri) == 0)
                return true;

        return false;
    }
}
