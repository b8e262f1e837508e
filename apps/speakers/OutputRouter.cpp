/*
 * Keeps a GraphSnapshot of PipeWire's graph and acts on it. Registry events bind sinks, playback
 * streams, sound cards and the "default" metadata. Their info, route params and metadata
 * properties fill the snapshot, and each change runs evaluate. evaluate asks decideRouting what to
 * do, writes the resulting metadata entries with apply, and tells onChange. A new stream counts as
 * unsettled until settleTimeMs has passed or a link from it appears. Its metadata is then read
 * again through a fresh binding finished by a core sync, and only after that is it marked settled.
 */
#include "OutputRouter.h"

#include "MurvoSink.h"
#include "RouteParam.h"
#include "SpeakersSettings.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <spa/utils/json.h>

namespace
{
    std::string text (const spa_dict* props, const char* key)
    {
        // A null dict, a missing key and an empty value all come back as "".
        const char* value = props != nullptr ? spa_dict_lookup (props, key) : nullptr;
        return value != nullptr ? value : "";
    }

    bool isTrue (const spa_dict* props, const char* key)
    {
        const auto value = text (props, key);
        // Only "true" and "1" count; any other value, or none, is false.
        return value == "true" || value == "1";
    }

    /** The "name" in a JSON object such as { "name": "alsa_output.pci-0000_00_1f.3.analog-stereo" }. */
    std::string nameInJson (const char* json)
    {
        // Returns empty for null text, text that is not an object, or an object without a "name"
        // string.
        if (json == nullptr)
            return {};

        spa_json it[2];
        spa_json_init (&it[0], json, strlen (json));
        if (spa_json_enter_object (&it[0], &it[1]) <= 0)
            return {};

        // Keys over 64 bytes and names over 512 bytes do not fit these buffers.
        char key[64], value[512];
        while (spa_json_get_string (&it[1], key, sizeof (key)) > 0)
        {
            if (strcmp (key, "name") == 0)
                return spa_json_get_string (&it[1], value, sizeof (value)) > 0 ? value : "";

            // The value of any other key is skipped whole, so the next call reads the following
            // key.
            const char* skipped;
            if (spa_json_next (&it[1], &skipped) <= 0)
                break;
        }

        return {};
    }

    /** Takes a "default" metadata property into entries; false if it is not one the router keeps. */
    bool takeProperty (std::map<uint32_t, GraphSnapshot::StreamEntries>& entries, std::string& defaultSink,
                      uint32_t subject, const char* key, const char* type, const char* value)
    {
        // A null value becomes nullopt. The key is then remembered as removed while the subject
        // stays in the map.
        const std::string typeName = type != nullptr ? type : "";
        const auto entry = [&] { return value != nullptr ? std::optional<std::string> (value) : std::nullopt; };

        // A null key is how metadata reports that every property of the subject was cleared.
        if (key == nullptr)
        {
            // Everything about subject was removed.
            entries.erase (subject);
            if (subject == PW_ID_CORE)
                defaultSink.clear();
        }
        else if (subject == PW_ID_CORE && strcmp (key, "default.audio.sink") == 0)
        {
            defaultSink = nameInJson (value);
        }
        else if (strcmp (key, "target.object") == 0)
        {
            auto& e = entries[subject];
            e.targetObject = entry();
            e.targetObjectType = typeName;
        }
        else if (strcmp (key, "target.node") == 0)
        {
            auto& e = entries[subject];
            e.targetNode = entry();
            e.targetNodeType = typeName;
        }
        else
        {
            // Other keys are not kept. The false return lets onProperty skip a needless
            // evaluation.
            return false;
        }
        return true;
    }

    int64_t nowNs()
    {
        timespec t {};
        clock_gettime (CLOCK_MONOTONIC, &t);
        // Monotonic nanoseconds, so changes of the wall clock cannot shorten or lengthen the
        // settle wait. 2 s and 5 ns give 2000000005.
        return (int64_t) t.tv_sec * 1000000000 + t.tv_nsec;
    }

    constexpr int64_t settleTimeNs = (int64_t) OutputRouter::settleTimeMs * 1000000;

    // Splits nanoseconds for the timer: 1500000000 gives { 1, 500000000 }.
    timespec inNs (int64_t ns)  { return { (time_t) (ns / 1000000000), (long) (ns % 1000000000) }; }
}

/** A node or device bound for its full properties (and a device's routes). */
struct OutputRouter::Bound
{
    OutputRouter* router = nullptr;
    uint32_t id = 0;
    pw_proxy* proxy = nullptr;
    spa_hook listener {};

    // The hook is removed before the proxy is destroyed, so no event reaches this Bound while it
    // goes. Bound objects live in the router's bound map and die when their id is erased from it.
    ~Bound()
    {
        spa_hook_remove (&listener);
        pw_proxy_destroy (proxy);
    }
};

static pw_registry_events makeRegistryEvents (void (*global) (void*, uint32_t, uint32_t, const char*, uint32_t, const spa_dict*),
                                              void (*remove) (void*, uint32_t))
{
    pw_registry_events events {};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = global;
    events.global_remove = remove;
    return events;
}

OutputRouter::OutputRouter (pw_core* coreToUse, std::function<void()> onChangeToCall)
    : core (coreToUse), onChange (std::move (onChangeToCall))
{
    static const pw_registry_events events = makeRegistryEvents (onGlobal, onGlobalRemove);
    // Binding the registry replays every existing global through onGlobal, then reports new and
    // removed ones.
    registry = pw_core_get_registry (core, PW_VERSION_REGISTRY, 0);
    if (registry != nullptr)
        pw_registry_add_listener (registry, &registryListener, &events, this);

    static const pw_core_events coreEvents = []
    {
        pw_core_events e {};
        e.version = PW_VERSION_CORE_EVENTS;
        e.done = OutputRouter::onCoreDone;
        return e;
    }();
    // The core listener exists for the done events that end a metadata reread (see onCoreDone).
    pw_core_add_listener (core, &coreListener, &coreEvents, this);

    auto* loop = pw_context_get_main_loop (pw_core_get_context (core));
    // The timer is created unarmed. onNodeInfo and settleStreams arm it as one-shot waits.
    settleTimer = pw_loop_add_timer (loop, [] (void* data, uint64_t) { static_cast<OutputRouter*> (data)->settleStreams(); }, this);
}

OutputRouter::~OutputRouter()
{
    // Streams that were moved to Murvo go back to where they played before, now, not only
    // when the sink disappears.
    settings.on = false;
    // This has to run before the metadata proxy below is destroyed, because apply writes nothing
    // without it.
    apply (decideRouting (snapshot, settings, MurvoSink::sinkName).writes);

    bound.clear();
    stopRereading();
    spa_hook_remove (&coreListener);
    if (settleTimer != nullptr)
        pw_loop_destroy_source (pw_context_get_main_loop (pw_core_get_context (core)), settleTimer);
    if (metadata != nullptr)
        pw_proxy_destroy ((pw_proxy*) metadata);
    if (registry != nullptr)
        pw_proxy_destroy ((pw_proxy*) registry);
}

void OutputRouter::configure (const std::string& device, bool shouldBeOn)
{
    // Evaluating at once applies the new choice without waiting for the next graph event.
    settings.device = device;
    settings.on = shouldBeOn;
    evaluate();
}

std::string OutputRouter::describeState() const
{
    using State = RoutingDecision::State;
    switch (decision.state)
    {
        case State::active:            return {};
        // An empty route name stands for a route the decision could not name.
        case State::otherRoute:        return "the device plays another output: " + (decision.otherRouteName.empty() ? std::string ("not its speakers") : decision.otherRouteName);
        case State::off:               return "switched off";
        case State::otherDefault:      return "another output is the default";
        case State::preparing:         return "starting";
        case State::deviceMissing:     return "the device is missing";
        case State::noBuiltInSpeakers: return "no built-in speakers found \xe2\x80\x94 choose an output";
    }
    return {};
}

std::string OutputRouter::describeDevices() const
{
    std::string list;
    // Lists every sink except Murvo's own, one line each as printable name, tab, printable
    // description. Streams are left out.
    for (auto& [id, node] : snapshot.nodes)
        if (node.mediaClass == "Audio/Sink" && ! isMurvoNode (node, MurvoSink::sinkName))
            list += SpeakersSettings::printable (node.name) + "\t" + SpeakersSettings::printable (node.description) + "\n";
    return list;
}

void OutputRouter::evaluate()
{
    decision = decideRouting (snapshot, settings, MurvoSink::sinkName);
    // Only while the listener asked for the built-in speakers is the chosen device remembered.
    // decideRouting can then keep the same speakers later in the run.
    if (settings.device.empty() && ! decision.device.empty())
        settings.previousBuiltIn = decision.device;

    apply (decision.writes);

    if (onChange)
        onChange();
}

void OutputRouter::apply (const std::vector<RoutingDecision::Write>& writes)
{
    // With no metadata bound, nothing is written and the snapshot keeps its entries unchanged.
    if (metadata == nullptr)
        return;

    for (auto& write : writes)
    {
        // Subjects written during a reread are recorded. onCoreDone then keeps these newer values
        // instead of the older fresh read.
        if (rereading != nullptr)
            writtenWhileRereading.insert (write.subject);
        // The snapshot is updated right away, not when the daemon echoes the write, so the next
        // evaluate sees its own writes.
        auto& entries = snapshot.entries[write.subject];
        if (write.key == "target.object")
        {
            if (write.value == std::string (MurvoSink::sinkName))
            {
                // Kept, to be written back when the stream is let go.
                entries.replacedTargetObject = entries.targetObject;
                entries.replacedTargetObjectType = entries.targetObjectType;
            }
            else
            {
                // Any other target.object drops the kept entry, since the stream is no longer held
                // by Murvo.
                entries.replacedTargetObject.reset();
            }
            entries.targetObject = write.value;
            entries.targetObjectType = write.type;
        }
        else if (write.key == "target.node")
        {
            entries.targetNode = write.value;
            entries.targetNodeType = write.type;
        }

        // An empty type is sent as null, and a missing value is sent as null, which removes the
        // key from the metadata.
        pw_metadata_set_property (metadata, write.subject, write.key.c_str(), write.type.empty() ? nullptr : write.type.c_str(),
                                  write.value ? write.value->c_str() : nullptr);
    }
}

void OutputRouter::settleStreams()
{
    // Runs from the settle timer. Streams whose wait is over go on to a metadata reread, and the
    // rest set the next wake-up.
    const auto now = nowNs();
    int64_t next = -1;
    for (auto it = unsettledSince.begin(); it != unsettledSince.end();)
    {
        if (now - it->second >= settleTimeNs)
        {
            settleAfterRereading (it->first);
            it = unsettledSince.erase (it);
        }
        else
        {
            const auto left = settleTimeNs - (now - it->second);
            // The shortest remaining wait arms the next one-shot: with 100 ms and 300 ms left, the
            // timer fires in 100 ms.
            next = next < 0 ? left : std::min (next, left);
            ++it;
        }
    }

    if (next >= 0)
    {
        auto value = inNs (next);
        pw_loop_update_timer (pw_context_get_main_loop (pw_core_get_context (core)), settleTimer, &value, nullptr, false);
    }
    evaluate();
}

void OutputRouter::onNodeInfo (void* data, const pw_node_info* info)
{
    auto& b = *static_cast<Bound*> (data);
    auto& router = *b.router;
    // Only property changes matter here; other info updates are ignored.
    if (info == nullptr || (info->change_mask & PW_NODE_CHANGE_MASK_PROPS) == 0)
        return;

    auto& node = router.snapshot.nodes[b.id];
    const auto* props = info->props;
    node.formFactor = text (props, PW_KEY_DEVICE_FORM_FACTOR);
    node.bus = text (props, PW_KEY_DEVICE_BUS);
    node.api = text (props, PW_KEY_DEVICE_API);
    node.profile = text (props, "device.profile.name");
    node.isVirtual = isTrue (props, PW_KEY_NODE_VIRTUAL);
    node.positions = parseChannelPositions (text (props, "audio.position"));
    node.ownTargetObject = text (props, PW_KEY_TARGET_OBJECT);
    node.ownNodeTarget = text (props, "node.target");
    node.dontMove = isTrue (props, "node.dont-move");
    node.dontReconnect = isTrue (props, PW_KEY_NODE_DONT_RECONNECT);
    // Description, device.id and card.profile.device are overwritten only when present, so an
    // update without them keeps the values from before.
    if (auto description = text (props, PW_KEY_NODE_DESCRIPTION); ! description.empty())
        node.description = description;
    if (auto device = text (props, PW_KEY_DEVICE_ID); ! device.empty())
        node.deviceId = (uint32_t) std::strtoul (device.c_str(), nullptr, 10);
    if (auto profileDevice = text (props, "card.profile.device"); ! profileDevice.empty())
        node.profileDevice = std::atoi (profileDevice.c_str());

    // Sinks need no wait, because nothing is restored for them.
    if (node.mediaClass == "Audio/Sink")
    {
        node.settled = true;
        router.unsettledSince.erase (b.id);
    }
    else if (router.linkedStreams.count (b.id) != 0)
    {
        // A stream already seen linked goes straight to a reread, if it was still waiting on the
        // timer or not yet settled.
        if (router.unsettledSince.erase (b.id) != 0 || ! node.settled)
            router.settleAfterRereading (b.id);
    }
    else if (! node.settled && router.unsettledSince.count (b.id) == 0)
    {
        // A stream seen for the first time starts its wait now, and the timer is armed for the
        // full settle time from this moment.
        router.unsettledSince[b.id] = nowNs();
        auto value = inNs (settleTimeNs);
        pw_loop_update_timer (pw_context_get_main_loop (pw_core_get_context (router.core)), router.settleTimer, &value, nullptr, false);
    }
    router.evaluate();
}

void OutputRouter::onDeviceInfo (void* data, const pw_device_info* info)
{
    auto& b = *static_cast<Bound*> (data);
    auto& router = *b.router;
    if (info == nullptr)
        return;

    auto& device = router.snapshot.devices[b.id];
    if ((info->change_mask & PW_DEVICE_CHANGE_MASK_PROPS) != 0)
    {
        device.name = text (info->props, PW_KEY_DEVICE_NAME);
        device.formFactor = text (info->props, PW_KEY_DEVICE_FORM_FACTOR);
        device.bus = text (info->props, PW_KEY_DEVICE_BUS);
        device.api = text (info->props, PW_KEY_DEVICE_API);
    }

    // The routes are read again whenever the device says its parameters changed (a jack
    // plugged in, a route chosen in the sound settings).
    if ((info->change_mask & PW_DEVICE_CHANGE_MASK_PARAMS) != 0)
    {
        // Only readable route params are asked for. Their answers arrive one by one in
        // onDeviceParam.
        for (uint32_t i = 0; i < info->n_params; ++i)
        {
            const auto id = info->params[i].id;
            if ((id != SPA_PARAM_EnumRoute && id != SPA_PARAM_Route) || (info->params[i].flags & SPA_PARAM_INFO_READ) == 0)
                continue;
            pw_device_enum_params ((pw_device*) b.proxy, 0, id, 0, UINT32_MAX, nullptr);
        }
    }
    router.evaluate();
}

void OutputRouter::onDeviceParam (void* data, int, uint32_t id, uint32_t, uint32_t, const spa_pod* param)
{
    auto& b = *static_cast<Bound*> (data);
    auto& router = *b.router;
    auto parsed = parseOutputRoute (param);
    if ((id != SPA_PARAM_Route && id != SPA_PARAM_EnumRoute) || ! parsed)
        return;

    // Updated in place, never cleared first: an enumeration in progress must not make the
    // speakers look absent for a moment. (The sequence numbers cannot tell enumerations apart:
    // a device exported by another client answers with the daemon's own numbers; the events
    // of one connection arrive in order, so the latest is the current state.)
    auto& device = router.snapshot.devices[b.id];
    if (id == SPA_PARAM_Route)
    {
        // A Route that is active on no profile device (activeOn below 0) is not recorded.
        if (parsed->activeOn >= 0)
            device.activeRoutes[parsed->activeOn] = parsed->route;
    }
    else
    {
        auto& routes = device.routes;
        // Routes are matched by name, so an enumeration repeated after a jack change updates each
        // entry in place.
        auto it = std::find_if (routes.begin(), routes.end(), [&] (auto& r) { return r.name == parsed->route.name; });
        if (it != routes.end())
            *it = parsed->route;
        else
            routes.push_back (parsed->route);
    }
    router.evaluate();
}

void OutputRouter::onGlobal (void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props)
{
    auto& router = *static_cast<OutputRouter*> (data);

    // Only the first "default" metadata is bound. Its id is kept for rereads and for recognising
    // its removal.
    if (strcmp (type, PW_TYPE_INTERFACE_Metadata) == 0 && text (props, PW_KEY_METADATA_NAME) == "default"
        && router.metadata == nullptr)
    {
        static const pw_metadata_events events = []
        {
            pw_metadata_events e {};
            e.version = PW_VERSION_METADATA_EVENTS;
            e.property = OutputRouter::onProperty;
            return e;
        }();
        router.metadata = (pw_metadata*) pw_registry_bind (router.registry, id, type, PW_VERSION_METADATA, 0);
        router.metadataId = id;
        if (router.metadata != nullptr)
            pw_metadata_add_listener (router.metadata, &router.metadataListener, &events, &router);
        return;
    }

    if (strcmp (type, PW_TYPE_INTERFACE_Link) == 0)
    {
        // A stream linked by the session manager: it has restored the app's output by now.
        const auto output = (uint32_t) std::strtoul (text (props, PW_KEY_LINK_OUTPUT_NODE).c_str(), nullptr, 10);
        auto it = router.snapshot.nodes.find (output);
        // Only links from known playback streams that are not yet settled matter.
        if (it == router.snapshot.nodes.end() || it->second.mediaClass != "Stream/Output/Audio" || it->second.settled)
            return;
        // Remembered, so that a stream whose info has not arrived yet is settled through a reread
        // once it does (see onNodeInfo).
        router.linkedStreams.insert (output);
        if (router.unsettledSince.erase (output) != 0)
            router.settleAfterRereading (output);
        return;
    }

    const bool isNode = strcmp (type, PW_TYPE_INTERFACE_Node) == 0;
    const bool isDevice = strcmp (type, PW_TYPE_INTERFACE_Device) == 0;
    const auto mediaClass = text (props, PW_KEY_MEDIA_CLASS);
    // Only sinks, playback streams and sound cards are followed; every other global is ignored.
    if (! (isNode && (mediaClass == "Audio/Sink" || mediaClass == "Stream/Output/Audio")) && ! (isDevice && mediaClass == "Audio/Device"))
        return;

    if (isNode)
    {
        auto& node = router.snapshot.nodes[id];
        node.id = id;
        node.name = text (props, PW_KEY_NODE_NAME);
        node.description = text (props, PW_KEY_NODE_DESCRIPTION);
        node.mediaClass = mediaClass;
        node.linkGroup = text (props, PW_KEY_NODE_LINK_GROUP);
        node.serial = text (props, PW_KEY_OBJECT_SERIAL);

        // Murvo's own nodes need nothing more.
        if (isMurvoNode (node, MurvoSink::sinkName))
        {
            // Murvo's own nodes are marked settled at once and are never bound.
            node.settled = true;
            router.evaluate();
            return;
        }
    }

    auto b = std::make_unique<Bound>();
    b->router = &router;
    b->id = id;
    b->proxy = (pw_proxy*) pw_registry_bind (router.registry, id, type, isNode ? PW_VERSION_NODE : PW_VERSION_DEVICE, 0);
    // If binding fails, the global is left out of the bound map.
    if (b->proxy == nullptr)
        return;

    if (isNode)
    {
        static const pw_node_events events = []
        {
            pw_node_events e {};
            e.version = PW_VERSION_NODE_EVENTS;
            e.info = OutputRouter::onNodeInfo;
            return e;
        }();
        pw_node_add_listener ((pw_node*) b->proxy, &b->listener, &events, b.get());
    }
    else
    {
        static const pw_device_events events = []
        {
            pw_device_events e {};
            e.version = PW_VERSION_DEVICE_EVENTS;
            e.info = OutputRouter::onDeviceInfo;
            e.param = OutputRouter::onDeviceParam;
            return e;
        }();
        // Creates an empty device entry now, so the device exists in the snapshot before its info
        // and routes come.
        router.snapshot.devices[id];
        pw_device_add_listener ((pw_device*) b->proxy, &b->listener, &events, b.get());
    }
    // The bound map owns the proxy and its listener until the global is removed.
    router.bound[id] = std::move (b);
    router.evaluate();
}

void OutputRouter::onGlobalRemove (void* data, uint32_t id)
{
    auto& router = *static_cast<OutputRouter*> (data);

    // Losing the metadata ends any reread. Every stream waiting for one settles on what is known,
    // and all entries and the default sink are forgotten.
    if (id == router.metadataId && router.metadata != nullptr)
    {
        spa_hook_remove (&router.metadataListener);
        pw_proxy_destroy ((pw_proxy*) router.metadata);
        router.metadata = nullptr;
        router.metadataId = SPA_ID_INVALID;
        // Nothing left to read: the streams waiting for it are decided on what is known.
        router.stopRereading();
        router.settleNow (router.awaitingRereading);
        router.settleNow (router.inRereading);
        router.snapshot.entries.clear();
        router.snapshot.defaultSink.clear();
    }

    // The id is erased from every table, whatever kind of global it was.
    router.bound.erase (id);
    router.snapshot.nodes.erase (id);
    router.snapshot.devices.erase (id);
    router.snapshot.entries.erase (id);
    router.unsettledSince.erase (id);
    router.linkedStreams.erase (id);
    router.awaitingRereading.erase (id);
    router.inRereading.erase (id);
    router.evaluate();
}

int OutputRouter::onProperty (void* data, uint32_t subject, const char* key, const char* type, const char* value)
{
    auto& router = *static_cast<OutputRouter*> (data);
    // Only kept properties trigger an evaluation.
    if (takeProperty (router.snapshot.entries, router.snapshot.defaultSink, subject, key, type, value))
        router.evaluate();
    return 0;
}

int OutputRouter::onRereadProperty (void* data, uint32_t subject, const char* key, const char* type, const char* value)
{
    auto& router = *static_cast<OutputRouter*> (data);
    // The fresh read's default sink is discarded. Only the live listener updates
    // snapshot.defaultSink.
    std::string defaultSink;
    takeProperty (router.reread, defaultSink, subject, key, type, value);
    return 0;
}

void OutputRouter::settleAfterRereading (uint32_t stream)
{
    // A stream queued while a reread is running waits for the next round, which onCoreDone starts.
    awaitingRereading.insert (stream);
    if (rereading == nullptr)
        startRereading();
}

void OutputRouter::startRereading()
{
    // Without metadata there is nothing to reread, so the queued streams settle right away.
    if (metadata == nullptr)
    {
        // No metadata to read (yet): the streams are decided on what is known.
        settleNow (awaitingRereading);
        evaluate();
        return;
    }

    static const pw_metadata_events events = []
    {
        pw_metadata_events e {};
        e.version = PW_VERSION_METADATA_EVENTS;
        e.property = OutputRouter::onRereadProperty;
        return e;
    }();
    rereading = (pw_metadata*) pw_registry_bind (registry, metadataId, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0);
    if (rereading == nullptr)
    {
        settleNow (awaitingRereading);
        evaluate();
        return;
    }
    // A new round starts from an empty fresh read and an empty list of written subjects.
    reread.clear();
    writtenWhileRereading.clear();
    // The round's streams move to inRereading. The clear then leaves awaitingRereading surely
    // empty for streams that arrive later.
    inRereading = std::move (awaitingRereading);
    awaitingRereading.clear();
    pw_metadata_add_listener (rereading, &rereadListener, &events, this);
    // Binding announces every entry; the daemon's answer to the sync comes after the last.
    rereadSeq = pw_core_sync (core, PW_ID_CORE, 0);
}

void OutputRouter::settleNow (std::set<uint32_t>& streams)
{
    for (auto stream : streams)
        if (auto node = snapshot.nodes.find (stream); node != snapshot.nodes.end())
            node->second.settled = true;
    streams.clear();
}

void OutputRouter::stopRereading()
{
    if (rereading == nullptr)
        return;
    spa_hook_remove (&rereadListener);
    pw_proxy_destroy ((pw_proxy*) rereading);
    rereading = nullptr;
    // Resetting the sequence stops any later done event from being taken as the end of this read.
    rereadSeq = -1;
}

void OutputRouter::onCoreDone (void* data, uint32_t id, int seq)
{
    auto& router = *static_cast<OutputRouter*> (data);
    // Only the done event that answers this reread's sync ends it.
    if (id != PW_ID_CORE || router.rereading == nullptr || seq != router.rereadSeq)
        return;

    // The fresh read is the metadata as it is now, including entries the daemon did not
    // announce to the live proxy; Murvo's own bookkeeping (what its entries replaced) stays,
    // and so do the entries it wrote meanwhile (their announcements are still on the way).
    auto& entries = router.snapshot.entries;
    for (auto& [subject, kept] : entries)
    {
        // Subjects without a fresh entry get their four fields cleared, as the metadata no longer
        // holds them.
        if (router.writtenWhileRereading.count (subject) != 0)
            continue;
        const auto it = router.reread.find (subject);
        const auto fresh = it != router.reread.end() ? it->second : GraphSnapshot::StreamEntries {};
        kept.targetObject = fresh.targetObject;
        kept.targetObjectType = fresh.targetObjectType;
        kept.targetNode = fresh.targetNode;
        kept.targetNodeType = fresh.targetNodeType;
    }
    // Subjects present only in the fresh read are added whole.
    for (auto& [subject, fresh] : router.reread)
        if (entries.count (subject) == 0)
            entries[subject] = fresh;

    router.stopRereading();
    router.settleNow (router.inRereading);

    // Streams queued during this round start the next one at once.
    if (! router.awaitingRereading.empty())
        router.startRereading();
    router.evaluate();
}
