#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

//==============================================================================
/**
    What murvo-speakers knows of PipeWire's graph at one moment, in plain values: the output
    devices with their routes, the sink nodes and playback streams with the properties that
    decide where they play, and the session manager's "default" metadata. OutputRouter fills it
    from PipeWire's events; decideRouting (RoutingDecision.h) reads it and nothing else, so the
    routing can be tested on tables of snapshots taken from either WirePlumber version.
*/
struct GraphSnapshot
{
    /** An output route of a sound card (SPA_PARAM_EnumRoute / SPA_PARAM_Route on the Device):
        "analog-output-speaker", "[Out] Headphones", "hdmi-output-0"... */
    struct Route
    {
        std::string name, description;
        /** The route's "port.type" info ("speaker", "headphones", "hdmi", "spdif"), when given. */
        std::string portType;
        /** The card profile devices (card.profile.device of the nodes) the route serves. */
        std::vector<int> profileDevices;
    };

    /** A sound card (media.class Audio/Device). */
    struct Device
    {
        std::string name, formFactor, bus, api;
        /** Every output route the device offers. */
        std::vector<Route> routes;
        /** The active output route of each card profile device, by that device's index. */
        std::map<int, Route> activeRoutes;
    };

    /** A sink (Audio/Sink) or a playback stream (Stream/Output/Audio). */
    struct Node
    {
        uint32_t id = 0;
        std::string serial, name, description, mediaClass, linkGroup;
        /** device.id: the Device the node belongs to, when it belongs to one. */
        std::optional<uint32_t> deviceId;
        /** card.profile.device: which of the Device's profile devices the node plays. */
        int profileDevice = -1;
        /** Properties sinks may carry themselves (null sinks, virtual sinks, older monitors). */
        std::string formFactor, bus, api, profile;
        bool isVirtual = false;
        /** The channel positions, from audio.position ("FL", "FR", "LFE"...); empty when unknown. */
        std::vector<std::string> positions;
        /** A stream's own choice of output: its target.object and node.target properties. */
        std::string ownTargetObject, ownNodeTarget;
        bool dontMove = false, dontReconnect = false;
        /** All properties are known (the node's info has arrived) and, for a stream, it has
            existed long enough for the session manager to have restored its remembered output. */
        bool settled = false;
    };

    /** Entries of the "default" metadata for one subject (a stream). */
    struct StreamEntries
    {
        /** target.object: a node name or object.serial (pipewire-pulse's moves, WirePlumber
            0.5's restored outputs, Murvo's own entry). */
        std::optional<std::string> targetObject;
        std::string targetObjectType;
        /** target.node (an id), as WirePlumber 0.4's restore-stream and pipewire-pulse write it. */
        std::optional<std::string> targetNode;
        std::string targetNodeType;
        /** The target.object entry that Murvo's own entry replaced, kept by the router, so
            that letting the stream go writes it back. */
        std::optional<std::string> replacedTargetObject;
        std::string replacedTargetObjectType;
    };

    std::map<uint32_t, Device> devices;
    std::map<uint32_t, Node> nodes;
    std::map<uint32_t, StreamEntries> entries;
    /** default.audio.sink's name: where streams without a target play. */
    std::string defaultSink;
};

/** What the listener asked for: an output by node name (empty: the built-in speakers), Murvo on or off. */
struct RoutingSettings
{
    std::string device;
    bool on = true;
    /** The built-in speakers chosen earlier in this run, kept while they are still as good a
        candidate as any (so a profile switch or a second candidate of the same kind appearing
        does not change the choice). */
    std::string previousBuiltIn;
};
