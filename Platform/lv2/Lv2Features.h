#pragma once

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cmath>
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

    /** The display scale a host asks a UI to draw at: the ui:scaleFactor option (a float),
        read through the options and urid:map features. 0 when the host gives none, or gives
        one that is not a float from 0.25 to 8: the UI then draws at the desktop's scale. */
    inline float uiScaleFactor (const LV2_Feature* const* features) noexcept
    {
        auto* map = static_cast<const LV2_URID_Map*> (find (features, LV2_URID__map));
        auto* options = static_cast<const LV2_Options_Option*> (find (features, LV2_OPTIONS__options));

        if (map == nullptr || map->map == nullptr || options == nullptr)
            return 0.0f;

        const auto scaleFactor = map->map (map->handle, LV2_UI__scaleFactor);
        const auto floatType = map->map (map->handle, LV2_ATOM__Float);

        // The list ends at an option whose key is 0.
        for (auto* o = options; o->key != 0; ++o)
        {
            if (o->key != scaleFactor || o->type != floatType || o->size != sizeof (float) || o->value == nullptr)
                continue;

            float scale;
            std::memcpy (&scale, o->value, sizeof (scale));
            return std::isfinite (scale) && scale >= 0.25f && scale <= 8.0f ? scale : 0.0f;
        }

        return 0.0f;
    }
}
