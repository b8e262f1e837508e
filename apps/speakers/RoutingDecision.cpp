/*
 * Computes where Murvo applies from a GraphSnapshot and settings alone. decideRouting first picks
 * the device: the named sink, or through chooseBuiltInSpeakers, whose scoring uses deviceOf,
 * routesOf and the route and digital-output tests. It then derives the state in priority order
 * and, for each playback stream, whether Murvo should hold it, using playsOn and resolve to follow
 * the stream's target. The output lists only the metadata writes that change something: one to
 * take a stream, and one or three to release it.
 */
#include "RoutingDecision.h"

#include <algorithm>
#include <cctype>

namespace
{
    std::string lower (std::string text)
    {
        // The cast to unsigned char keeps std::tolower defined for bytes above 127; only ASCII
        // letters change.
        for (auto& c : text)
            c = (char) std::tolower ((unsigned char) c);
        return text;
    }

    // Only text is lowered, so part must already be lowercase.
    bool contains (const std::string& text, const char* part)  { return lower (text).find (part) != std::string::npos; }

    bool isSpeakerRoute (const GraphSnapshot::Route& route)
    {
        // Port type "Speaker" or a name such as "analog-output-speaker" both match.
        return lower (route.portType) == "speaker" || contains (route.name, "speaker");
    }

    /** HDMI, DisplayPort and S/PDIF outputs: screens and receivers, never the built-in speakers. */
    bool isDigitalOutput (const std::string& text)
    {
        for (auto* part : { "hdmi", "displayport", "iec958", "spdif", "s/pdif" })
            if (contains (text, part))
                return true;
        return false;
    }

    const GraphSnapshot::Device* deviceOf (const GraphSnapshot& snapshot, const GraphSnapshot::Node& node)
    {
        // A node with no device id gets no device, and callers fall back to the node's own
        // properties.
        if (! node.deviceId)
            return nullptr;
        const auto it = snapshot.devices.find (*node.deviceId);
        return it != snapshot.devices.end() ? &it->second : nullptr;
    }

    bool servesNode (const GraphSnapshot::Route& route, const GraphSnapshot::Node& node)
    {
        // A node with no profile device, or a route with no device list, counts as served;
        // otherwise the node's index must be listed, e.g. devices {2, 3} serve profile device 3
        // but not 1.
        return node.profileDevice < 0 || route.profileDevices.empty()
            || std::find (route.profileDevices.begin(), route.profileDevices.end(), node.profileDevice) != route.profileDevices.end();
    }

    /** The output routes of node's device that play node. */
    std::vector<const GraphSnapshot::Route*> routesOf (const GraphSnapshot& snapshot, const GraphSnapshot::Node& node)
    {
        std::vector<const GraphSnapshot::Route*> routes;
        if (auto* device = deviceOf (snapshot, node))
            for (auto& route : device->routes)
                if (servesNode (route, node))
                    routes.push_back (&route);
        return routes;
    }

    /** 2 for a sink with a speaker route, 1 for an internal one whose card tells no routes, 0 for
        any other (not the built-in speakers). */
    int builtInSpeakersScore (const GraphSnapshot& snapshot, const GraphSnapshot::Node& node)
    {
        const auto* device = deviceOf (snapshot, node);
        // Prefers the device's value when non-empty, else the node's own.
        auto fromDevice = [&] (const std::string GraphSnapshot::Device::*field, const std::string& own)
        {
            return device != nullptr && ! (device->*field).empty() ? device->*field : own;
        };
        const auto bus = lower (fromDevice (&GraphSnapshot::Device::bus, node.bus));
        const auto api = lower (fromDevice (&GraphSnapshot::Device::api, node.api));
        const auto formFactor = lower (fromDevice (&GraphSnapshot::Device::formFactor, node.formFactor));

        // These exclusions win over any speaker route; the name and the profile are both checked
        // for digital outputs.
        if (bus == "usb" || bus == "bluetooth" || api == "bluez5" || isDigitalOutput (node.name) || isDigitalOutput (node.profile))
            return 0;

        const auto routes = routesOf (snapshot, node);
        // Once the card lists routes for this node, they alone decide: an internal card whose
        // routes are all non-speaker scores 0.
        if (! routes.empty())
            return std::any_of (routes.begin(), routes.end(), [] (auto* r) { return isSpeakerRoute (*r); }) ? 2 : 0;

        // The form factor counts only for a non-virtual node with no routes to judge by.
        return ! node.isVirtual && formFactor == "internal" ? 1 : 0;
    }

    bool isSink (const GraphSnapshot::Node& node, const std::string& sinkName)
    {
        return node.mediaClass == "Audio/Sink" && ! isMurvoNode (node, sinkName);
    }

    const GraphSnapshot::Node* chooseBuiltInSpeakers (const GraphSnapshot& snapshot, const RoutingSettings& settings, const std::string& sinkName)
    {
        const GraphSnapshot::Node *best = nullptr, *previous = nullptr;
        int bestScore = 0, previousScore = 0;
        for (auto& [id, node] : snapshot.nodes)
        {
            // An unsettled sink is never a candidate, here or for a named device.
            if (! isSink (node, sinkName) || ! node.settled)
                continue;

            const int score = builtInSpeakersScore (snapshot, node);
            if (score > 0 && node.name == settings.previousBuiltIn)
                previous = &node, previousScore = score;
            // score > 0 with a tie implies best is already set, so best->name is never read
            // through null. Ties go to the smaller name: score-2 sinks "b" then "a" choose "a".
            if (score > bestScore || (score > 0 && score == bestScore && node.name < best->name))
            {
                best = &node;
                bestScore = score;
            }
        }
        // The earlier choice stays unless a better kind of candidate has appeared (a card
        // whose routes arrived after its node, at start).
        return previous != nullptr && previousScore == bestScore ? previous : best;
    }

    /** The node a target names: by node name or object.serial, and by id where the key holds ids. */
    const GraphSnapshot::Node* resolve (const GraphSnapshot& snapshot, const std::string& target, bool mayBeId)
    {
        // Returns the first match in id order; ids are compared only when mayBeId is set, as for
        // target.node.
        for (auto& [id, node] : snapshot.nodes)
            if (node.name == target || (! node.serial.empty() && node.serial == target) || (mayBeId && std::to_string (id) == target))
                return &node;
        return nullptr;
    }

    bool namesMurvo (const GraphSnapshot& snapshot, const std::string& target, const std::string& sinkName)
    {
        // The sink name counts even while Murvo's sink is absent; otherwise a serial naming it
        // counts too.
        if (target == sinkName)
            return true;
        auto* node = resolve (snapshot, target, false);
        return node != nullptr && node->name == sinkName;
    }

    /** Whether stream plays on device when Murvo's own entry (if any) is left out. */
    bool playsOn (const GraphSnapshot& snapshot, const GraphSnapshot::Node& stream, const GraphSnapshot::StreamEntries& entries,
                  bool ownEntry, const std::string& device)
    {
        // Precedence: a metadata target.object that is not Murvo's own, then metadata target.node,
        // then the stream's own target.object, then its node.target; only the node-target forms
        // may hold ids.
        std::optional<std::string> target;
        bool mayBeId = false;
        if (entries.targetObject && ! ownEntry)
            target = entries.targetObject;
        else if (entries.targetNode)
            target = entries.targetNode, mayBeId = true;
        else if (! stream.ownTargetObject.empty())
            target = stream.ownTargetObject;
        else if (! stream.ownNodeTarget.empty())
            target = stream.ownNodeTarget, mayBeId = true;

        // "-1" is how restore-stream and pipewire-pulse say "no target".
        if (! target || target->empty() || *target == "-1")
            return snapshot.defaultSink == device;

        // A target that names nothing present is the app's own choice all the same (a USB
        // device unplugged for now): the stream is left alone.
        auto* node = resolve (snapshot, *target, mayBeId);
        return node != nullptr && node->name == device;
    }
}

bool isMurvoNode (const GraphSnapshot::Node& node, const std::string& sinkName)
{
    // With sinkName "murvo", nodes named "murvo" or "murvo.output", or in link group "murvo",
    // match.
    return node.name == sinkName || node.name == sinkName + ".output" || node.linkGroup == sinkName;
}

std::vector<std::string> parseChannelPositions (const std::string& text)
{
    std::vector<std::string> positions;
    std::string current;
    // The appended comma flushes the last token; "[ FL FR ]" gives FL, FR, and runs of separators
    // add no empty entries.
    for (char c : text + ",")
    {
        if (c == ',' || c == '[' || c == ']' || std::isspace ((unsigned char) c))
        {
            if (! current.empty())
                positions.push_back (current);
            current.clear();
        }
        else
        {
            current += c;
        }
    }
    return positions;
}

RoutingDecision decideRouting (const GraphSnapshot& snapshot, const RoutingSettings& settings, const std::string& sinkName)
{
    RoutingDecision decision;

    const GraphSnapshot::Node* chosen = nullptr;
    // If several settled sinks share the name, the last in id order wins; deviceMissing stands
    // unless a chosen device overrides it below.
    if (! settings.device.empty())
    {
        for (auto& [id, node] : snapshot.nodes)
            if (isSink (node, sinkName) && node.settled && node.name == settings.device)
                chosen = &node;
        decision.state = RoutingDecision::State::deviceMissing;
    }
    else
    {
        chosen = chooseBuiltInSpeakers (snapshot, settings, sinkName);
        // noBuiltInSpeakers only while none was ever chosen; after that their absence reads as
        // deviceMissing.
        decision.state = settings.previousBuiltIn.empty() ? RoutingDecision::State::noBuiltInSpeakers
                                                          : RoutingDecision::State::deviceMissing;
    }

    if (chosen != nullptr)
    {
        decision.device = chosen->name;
        decision.description = chosen->description.empty() ? chosen->name : chosen->description;
        decision.positions = chosen->positions;
        // An empty or over-long layout, e.g. 10 channels, falls back to stereo.
        if (decision.positions.empty() || decision.positions.size() > RoutingDecision::maxChannels)
            decision.positions = { "FL", "FR" };

        const bool sinkPresent = std::any_of (snapshot.nodes.begin(), snapshot.nodes.end(),
                                              [&] (auto& n) { return n.second.name == sinkName && n.second.mediaClass == "Audio/Sink"; });
        // Murvo's own sink being the default also counts as the default being here.
        const bool defaultHere = snapshot.defaultSink == chosen->name || snapshot.defaultSink == sinkName;

        // The order sets priority: off before otherDefault before preparing; only past all three
        // is routing turned on.
        if (! settings.on)
            decision.state = RoutingDecision::State::off;
        else if (! defaultHere)
            decision.state = RoutingDecision::State::otherDefault;
        else if (! sinkPresent)
            decision.state = RoutingDecision::State::preparing;
        else
        {
            decision.routing = true;
            decision.state = RoutingDecision::State::active;

            // A device with no speaker route, such as a USB output, stays active whatever route it
            // plays.
            const auto routes = routesOf (snapshot, *chosen);
            if (std::any_of (routes.begin(), routes.end(), [] (auto* r) { return isSpeakerRoute (*r); }))
            {
                // The last matching active route wins; a node with no profile device matches every
                // active route.
                const GraphSnapshot::Route* activeRoute = nullptr;
                if (auto* device = deviceOf (snapshot, *chosen))
                    for (auto& [index, route] : device->activeRoutes)
                        if (chosen->profileDevice < 0 || index == chosen->profileDevice)
                            activeRoute = &route;

                // A missing active route also yields otherRoute, with otherRouteName left empty.
                if (activeRoute == nullptr || ! isSpeakerRoute (*activeRoute))
                {
                    decision.state = RoutingDecision::State::otherRoute;
                    if (activeRoute != nullptr)
                        decision.otherRouteName = activeRoute->description.empty() ? activeRoute->name : activeRoute->description;
                }
            }
            // In otherRoute, routing stays true while processing is false, so streams remain in
            // place and pass through untouched.
            decision.processing = decision.state == RoutingDecision::State::active;
        }
    }

    static const GraphSnapshot::StreamEntries none;
    for (auto& [id, stream] : snapshot.nodes)
    {
        if (stream.mediaClass != "Stream/Output/Audio" || isMurvoNode (stream, sinkName))
            continue;

        const auto it = snapshot.entries.find (id);
        const auto& entries = it != snapshot.entries.end() ? it->second : none;
        // ownEntry is whether the current target.object entry names Murvo's sink.
        const bool ownEntry = entries.targetObject && namesMurvo (snapshot, *entries.targetObject, sinkName);

        bool wanted;
        // A dont-move or dont-reconnect stream is never wanted, so an entry of Murvo's own on it
        // is removed.
        if (stream.dontMove || stream.dontReconnect)
            wanted = false;
        else if (! stream.settled)
            wanted = ownEntry && decision.routing;
        else
            wanted = decision.routing && playsOn (snapshot, stream, entries, ownEntry, decision.device);

        // Nothing is written when wanted already matches ownEntry.
        if (wanted && ! ownEntry)
        {
            decision.writes.push_back ({ id, "target.object", "Spa:String", sinkName });
        }
        else if (! wanted && ownEntry)
        {
            // Writing target.object made restore-stream store it as the app's output: the
            // entry Murvo replaced, or else the target.node entry restore-stream had written
            // itself, written again, stores the app's own output back.
            if (entries.replacedTargetObject)
            {
                // The replaced entry is written back with its own type, and the target.node
                // rewrite is skipped.
                decision.writes.push_back ({ id, "target.object", entries.replacedTargetObjectType, entries.replacedTargetObject });
                continue;
            }
            // A write with no value and no type removes the entry.
            decision.writes.push_back ({ id, "target.object", "", std::nullopt });
            if (entries.targetNode)
            {
                // Removed first: the daemon announces no change for an entry written again
                // with the same value, and restore-stream stores only what it is told changed.
                decision.writes.push_back ({ id, "target.node", "", std::nullopt });
                decision.writes.push_back ({ id, "target.node", entries.targetNodeType, entries.targetNode });
            }
        }
    }

    return decision;
}
