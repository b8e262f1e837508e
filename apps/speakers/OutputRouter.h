#pragma once

#include "RoutingDecision.h"

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

//==============================================================================
/**
    Follows PipeWire's graph and carries out where Murvo applies.

    It keeps a GraphSnapshot up to date from PipeWire's events: the sound cards (Audio/Device:
    their form factor, bus and output routes, EnumRoute and Route), the sinks and playback
    streams (bound, for all their properties), and the session manager's "default" metadata.
    After every change it asks decideRouting (RoutingDecision.h), a pure function of that
    snapshot, and writes the metadata entries the decision lists: a "target.object" naming
    Murvo's sink for each stream that would otherwise play on the chosen device, and, when a
    stream is let go, what was there before. The user's configured default is never written.

    A stream is decided on only once the session manager has linked it somewhere (or, failing
    that, after settleTimeMs): WirePlumber restores the app's remembered output (the
    target.node entry) before it links the stream, and its restore-stream stores whatever
    target.object is written for a stream as that app's output, so taking a stream any earlier
    would erase what the app remembered. Before it is decided on, the metadata is read again
    through a fresh binding: the daemon does not announce an entry about an object to a client
    that has not yet told it it saw that object (an entry written while Murvo was busy, or
    just before its next message, is never announced to it), so the live binding can lack the
    very entry that says where the app plays.

    If the app dies, its sink vanishes with its connection; the session manager finds no node
    of that name and plays the streams to the default device unprocessed.

    Threads: everything runs on the PipeWire thread loop (made, used and destroyed with it
    locked). onChange is called there after every evaluation.
*/
class OutputRouter
{
public:
    OutputRouter (pw_core* core, std::function<void()> onChange);
    /** Lets go of every stream Murvo took (their entries as they were before). */
    ~OutputRouter();

    /** What the settings say (an empty device means the built-in speakers) and whether Murvo
        is switched on; re-evaluates at once. */
    void configure (const std::string& device, bool on);

    /** The latest decision: the chosen device, its channel layout, the state. */
    const RoutingDecision& getDecision() const noexcept  { return decision; }
    /** The device Murvo applies to now, or empty when it is not there. */
    std::string getChosenDevice() const                  { return decision.device; }
    /** The chosen device's description ("Built-in Audio Analog Stereo"), or its name. */
    std::string getChosenDescription() const             { return decision.description; }
    /** True while Murvo processes what the streams routed through it play. */
    bool isActive() const noexcept                       { return decision.processing; }
    /** Why Murvo does not process now, for people; empty while it does. */
    std::string describeState() const;
    /** The output devices seen, as "name<TAB>description" lines. */
    std::string describeDevices() const;

    /** How long a new stream that the session manager has not linked is left to it before it
        is decided on. */
    static constexpr int settleTimeMs = 1000;

private:
    struct Bound;

    pw_core* core;
    std::function<void()> onChange;
    pw_registry* registry = nullptr;
    spa_hook registryListener {};
    pw_metadata* metadata = nullptr;
    spa_hook metadataListener {};
    uint32_t metadataId = SPA_ID_INVALID;
    spa_source* settleTimer = nullptr;
    spa_hook coreListener {};

    /** The fresh binding of the metadata being read, and what it has announced so far. */
    pw_metadata* rereading = nullptr;
    spa_hook rereadListener {};
    int rereadSeq = -1;
    std::map<uint32_t, GraphSnapshot::StreamEntries> reread;
    /** Streams that are decided on once the read in progress ends, and those that wait for the next. */
    std::set<uint32_t> inRereading, awaitingRereading;
    /** Subjects Murvo wrote entries for while the read was in progress. */
    std::set<uint32_t> writtenWhileRereading;

    GraphSnapshot snapshot;
    RoutingSettings settings;
    RoutingDecision decision;
    std::map<uint32_t, std::unique_ptr<Bound>> bound;
    /** When each stream's properties arrived (monotonic ns), until it is settled. */
    std::map<uint32_t, int64_t> unsettledSince;
    /** Streams the session manager has linked (by node id), whose properties may not be known yet. */
    std::set<uint32_t> linkedStreams;

    void evaluate();
    void apply (const std::vector<RoutingDecision::Write>& writes);
    void settleStreams();
    void settleAfterRereading (uint32_t stream);
    void startRereading();
    void stopRereading();
    void settleNow (std::set<uint32_t>& streams);

    static void onGlobal (void* data, uint32_t id, uint32_t permissions, const char* type, uint32_t version, const spa_dict* props);
    static void onGlobalRemove (void* data, uint32_t id);
    static void onNodeInfo (void* data, const pw_node_info* info);
    static void onDeviceInfo (void* data, const pw_device_info* info);
    static void onDeviceParam (void* data, int seq, uint32_t id, uint32_t index, uint32_t next, const spa_pod* param);
    static int onProperty (void* data, uint32_t subject, const char* key, const char* type, const char* value);
    static int onRereadProperty (void* data, uint32_t subject, const char* key, const char* type, const char* value);
    static void onCoreDone (void* data, uint32_t id, int seq);
};
