/*
 * Turns one Route or EnumRoute parameter of a Device into an OutputRouteParam. parseOutputRoute
 * walks the object's properties once, taking the name, description, active device index and
 * profile device list directly, and the port type from the info struct through portTypeIn. It
 * rejects the result afterwards unless the direction is output and the name is non-empty. The
 * helpers give empty strings instead of failing on a malformed pod, so a bad property leaves its
 * field empty rather than dropping the whole route.
 */
#include "RouteParam.h"

#include <spa/param/param.h>
#include <spa/param/route.h>
#include <spa/pod/iter.h>
#include <spa/pod/parser.h>
#include <spa/utils/defs.h>

#include <cstring>

namespace
{
    std::string stringIn (const spa_pod* pod)
    {
        const char* value = nullptr;
        // A pod that is not a String, or that holds a null pointer, gives an empty string.
        return spa_pod_get_string (pod, &value) >= 0 && value != nullptr ? value : "";
    }

    /** The "port.type" in a route's info, a Struct (Int n, then n key and value Strings). */
    std::string portTypeIn (const spa_pod* info)
    {
        spa_pod_parser parser;
        spa_pod_frame frame;
        spa_pod_parser_pod (&parser, info);
        int32_t count = 0;
        if (spa_pod_parser_push_struct (&parser, &frame) < 0 || spa_pod_parser_get_int (&parser, &count) < 0)
            return {};

        // The count comes from the pod itself; the loop stops at the first pair that does not
        // parse, so a count larger than the pairs present does no harm.
        for (int32_t i = 0; i < count; ++i)
        {
            const char *key = nullptr, *value = nullptr;
            if (spa_pod_parser_get_string (&parser, &key) < 0 || spa_pod_parser_get_string (&parser, &value) < 0)
                break;
            if (key != nullptr && value != nullptr && strcmp (key, "port.type") == 0)
                return value;
        }
        return {};
    }
}

std::optional<OutputRouteParam> parseOutputRoute (const spa_pod* param)
{
    if (param == nullptr || ! spa_pod_is_object_type (param, SPA_TYPE_OBJECT_ParamRoute))
        return std::nullopt;

    OutputRouteParam result;
    // Starting at SPA_ID_INVALID means a parameter with no direction property is rejected below.
    uint32_t direction = SPA_ID_INVALID;
    const auto* object = (const spa_pod_object*) param;
    const spa_pod_prop* prop;
    SPA_POD_OBJECT_FOREACH (object, prop)
    {
        switch (prop->key)
        {
            case SPA_PARAM_ROUTE_direction:   spa_pod_get_id (&prop->value, &direction); break;
            case SPA_PARAM_ROUTE_name:        result.route.name = stringIn (&prop->value); break;
            case SPA_PARAM_ROUTE_description: result.route.description = stringIn (&prop->value); break;
            case SPA_PARAM_ROUTE_info:        result.route.portType = portTypeIn (&prop->value); break;
            case SPA_PARAM_ROUTE_device:
            {
                int32_t device = -1;
                // activeOn stays -1 when the property is absent or not an Int.
                if (spa_pod_get_int (&prop->value, &device) >= 0)
                    result.activeOn = device;
                break;
            }
            case SPA_PARAM_ROUTE_devices:
            {
                uint32_t count = 0;
                // Only an Int array is taken; any other value type leaves profileDevices empty,
                // which servesNode treats as serving every node of the card.
                if (auto* values = (const int32_t*) spa_pod_get_array (&prop->value, &count);
                    values != nullptr && SPA_POD_ARRAY_VALUE_TYPE (&prop->value) == SPA_TYPE_Int)
                    result.route.profileDevices.assign (values, values + count);
                break;
            }
            default: break;
        }
    }

    // Input routes, parameters without a direction, and unnamed routes all give nothing.
    if (direction != SPA_DIRECTION_OUTPUT || result.route.name.empty())
        return std::nullopt;
    return result;
}
