#pragma once

#include "GraphSnapshot.h"

#include <spa/pod/pod.h>

#include <optional>

/** An output route read from a Device's EnumRoute or Route parameter. */
struct OutputRouteParam
{
    GraphSnapshot::Route route;
    /** For a Route parameter (the active route): the card profile device it is active on;
        -1 in an EnumRoute parameter. */
    int activeOn = -1;
};

/** The output route param describes, or nothing for an input route or a malformed parameter. */
std::optional<OutputRouteParam> parseOutputRoute (const spa_pod* param);
