#pragma once

#include "GraphSnapshot.h"

//==============================================================================
/**
    Where Murvo applies, decided from a GraphSnapshot alone (no PipeWire calls: the same input
    gives the same answer, which is what the decision-table tests rely on).

    The device: the one named in the settings, whatever it is; otherwise the built-in speakers,
    chosen from the Device a sink belongs to: a sink with a speaker route ("analog-output-speaker",
    "[Out] Speaker", port type "speaker"), or, for a sink whose card tells no routes, one whose
    form factor is "internal". Never a USB or Bluetooth card, nor an HDMI, DisplayPort or S/PDIF
    output. Among several, the one chosen before stays; otherwise the first by node name (not by
    id, which changes with every profile switch).

    The streams: Murvo takes those that would otherwise play on that device (no output of their
    own choosing, or one that is that device), never one with node.dont-move or
    node.dont-reconnect, and leaves every other stream where it is. A target is resolved as the
    session manager does: a metadata target.object (by name or object.serial) before a metadata
    target.node (an id, which WirePlumber 0.4 restores for an app that remembered an output)
    before the stream's own target.object / node.target. When Murvo lets a stream go, its
    target.object entry is removed and the target.node entry the session manager had written is
    written again (removed and written, so that the change is announced), so WirePlumber's
    restore-stream stores the app's remembered output as it was.

    Processing: while streams are routed, Murvo processes when the device's active output route
    is its speakers (or the device has no speaker route to switch away from: a USB device the
    listener chose, a null sink); otherwise the sound passes through untouched, so a jack
    plugged in changes the sound within a quantum and moves no stream.
*/
struct RoutingDecision
{
    enum class State
    {
        active,             ///< streams through Murvo, processing
        otherRoute,         ///< streams through Murvo, passed through: the device plays another route (headphones in)
        off,                ///< switched off
        otherDefault,       ///< another output is the default
        preparing,          ///< Murvo's own sink is not in the graph yet
        deviceMissing,      ///< the chosen output (or the speakers seen before) is not there
        noBuiltInSpeakers   ///< no output qualifies as built-in speakers: the listener must choose one
    };

    /** One write to the "default" metadata; no value removes the entry. */
    struct Write
    {
        uint32_t subject = 0;
        std::string key, type;
        std::optional<std::string> value;
        bool operator== (const Write& o) const { return subject == o.subject && key == o.key && type == o.type && value == o.value; }
    };

    /** The most channels Murvo runs at; a device with more gets stereo. */
    static constexpr size_t maxChannels = 8;

    State state = State::noBuiltInSpeakers;
    /** The chosen device's node name, or empty. */
    std::string device, description;
    /** Its channel positions (two, FL FR, when it does not say). */
    std::vector<std::string> positions;
    /** The active route's description while it is not the speakers ("Headphones"). */
    std::string otherRouteName;
    /** Whether playback streams go through Murvo's sink, and whether Murvo changes the sound. */
    bool routing = false, processing = false;
    std::vector<Write> writes;
};

/** The decision for snapshot and settings. sinkName is the node name of Murvo's own sink. */
RoutingDecision decideRouting (const GraphSnapshot& snapshot, const RoutingSettings& settings, const std::string& sinkName);

/** True for a node that is Murvo's own (its sink, its output stream, or either's link group). */
bool isMurvoNode (const GraphSnapshot::Node& node, const std::string& sinkName);

/** "FL,FR,LFE" or "[ FL FR LFE ]" as a list of positions. */
std::vector<std::string> parseChannelPositions (const std::string& text);
