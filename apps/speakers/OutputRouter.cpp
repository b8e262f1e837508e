#include "OutputRouter.h"

#include "MurvoSink.h"
#include "SpeakersSettings.h"

#include <cstring>
#include <spa/utils/json.h>

namespace
{
    std::string text (const spa_dict* props, const char* key)
    {
        const char* value = props != nullptr ? spa_dict_lookup (props, key) : nullptr;
        return value != nullptr ? value : "";
    }

    /** The "name" in a JSON object such as { "name": "alsa_output.pci-0000_00_1f.3.analog-stereo" }. */
    std::string nameInJson (const char* json)
    {
        if (json == nullptr)
            return {};

        spa_json it[2];
        spa_json_init (&it[0], json, strlen (json));
        if (spa_json_enter_object (&it[0], &it[1]) <= 0)
            return {};

        char key[64], value[512];
        while (spa_json_get_string (&it[1], key, sizeof (key)) > 0)
        {
            if (strcmp (key, "name") == 0)
                return spa_json_get_string (&it[1], value, sizeof (value)) > 0 ? value : "";

            const char* skipped;
            if (spa_json_next (&it[1], &skipped) <= 0)
                break;
        }

        return {};
    }
}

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
    registry = pw_core_get_registry (core, PW_VERSION_REGISTRY, 0);
    if (registry != nullptr)
        pw_registry_add_listener (registry, &registryListener, &events, this);
}

OutputRouter::~OutputRouter()
{
    // Streams that were moved to Murvo go back to the session manager's choice now, not only
    // when the sink disappears.
    if (metadata != nullptr)
        for (auto& [id, target] : streamTargets)
            if (target == MurvoSink::sinkName)
                pw_metadata_set_property (metadata, id, "target.object", nullptr, nullptr);

    for (auto& [id, node] : nodes)
        if (node.proxy != nullptr)
            pw_proxy_destroy (node.proxy);

    if (metadata != nullptr)
        pw_proxy_destroy ((pw_proxy*) metadata);
    if (registry != nullptr)
        pw_proxy_destroy ((pw_proxy*) registry);
}

void OutputRouter::configure (const std::string& device, bool shouldBeOn)
{
    wantedDevice = device;
    on = shouldBeOn;
    evaluate();
}

bool OutputRouter::isOurs (const Node& node) const
{
    return node.name == MurvoSink::sinkName || node.name == MurvoSink::outputName || node.linkGroup == "murvo-speakers";
}

std::string OutputRouter::getChosenDevice() const
{
    const Node* analog = nullptr;
    for (auto& [id, node] : nodes)
    {
        if (node.mediaClass != "Audio/Sink" || isOurs (node))
            continue;

        if (! wantedDevice.empty())
        {
            if (node.name == wantedDevice)
                return node.name;
            continue;
        }

        if (node.formFactor == "internal")
            return node.name;

        if (analog == nullptr && node.profile.rfind ("analog", 0) == 0)
            analog = &node;
    }

    return analog != nullptr ? analog->name : std::string();
}

std::string OutputRouter::getChosenDescription() const
{
    const auto chosen = getChosenDevice();
    for (auto& [id, node] : nodes)
        if (! chosen.empty() && node.name == chosen && ! node.description.empty())
            return node.description;
    return chosen;
}

std::string OutputRouter::describeDevices() const
{
    std::string list;
    for (auto& [id, node] : nodes)
        if (node.mediaClass == "Audio/Sink" && ! isOurs (node))
            list += SpeakersSettings::printable (node.name) + "\t" + SpeakersSettings::printable (node.description) + "\n";
    return list;
}

void OutputRouter::evaluate()
{
    const auto chosen = getChosenDevice();
    bool sinkPresent = false;
    for (auto& [id, node] : nodes)
        sinkPresent = sinkPresent || node.name == MurvoSink::sinkName;

    // Murvo's own sink chosen as the default output in the sound settings is as good as
    // the device it feeds.
    active = on && sinkPresent && ! chosen.empty() && (chosen == defaultSink || defaultSink == MurvoSink::sinkName);

    if (metadata != nullptr)
    {
        for (auto& [id, node] : nodes)
        {
            if (node.mediaClass != "Stream/Output/Audio" || isOurs (node))
                continue;

            // A stream someone sent to another output on purpose (a mixer's "move to") stays
            // there; one sent to the chosen device itself goes through Murvo like the rest.
            const auto it = streamTargets.find (id);
            const bool routedHere = it != streamTargets.end() && it->second == MurvoSink::sinkName;
            const bool free = it == streamTargets.end() || it->second == chosen;
            if (active && free)
                pw_metadata_set_property (metadata, id, "target.object", "Spa:String", MurvoSink::sinkName);
            else if (! active && routedHere)
                pw_metadata_set_property (metadata, id, "target.object", nullptr, nullptr);
        }
    }

    if (onChange)
        onChange();
}

void OutputRouter::onNodeInfo (void* data, const pw_node_info* info)
{
    auto& node = *static_cast<Node*> (data);
    if (info == nullptr || (info->change_mask & PW_NODE_CHANGE_MASK_PROPS) == 0)
        return;

    node.formFactor = text (info->props, PW_KEY_DEVICE_FORM_FACTOR);
    node.profile = text (info->props, "device.profile.name");
    if (auto description = text (info->props, PW_KEY_NODE_DESCRIPTION); ! description.empty())
        node.description = description;
    node.router->evaluate();
}

void OutputRouter::onGlobal (void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props)
{
    auto& router = *static_cast<OutputRouter*> (data);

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

    if (strcmp (type, PW_TYPE_INTERFACE_Node) != 0)
        return;

    auto& node = router.nodes[id];
    node.router = &router;
    node.name = text (props, PW_KEY_NODE_NAME);
    node.description = text (props, PW_KEY_NODE_DESCRIPTION);
    node.mediaClass = text (props, PW_KEY_MEDIA_CLASS);
    node.linkGroup = text (props, PW_KEY_NODE_LINK_GROUP);

    if (node.mediaClass == "Audio/Sink" && ! router.isOurs (node))
    {
        static const pw_node_events events = []
        {
            pw_node_events e {};
            e.version = PW_VERSION_NODE_EVENTS;
            e.info = OutputRouter::onNodeInfo;
            return e;
        }();
        node.proxy = (pw_proxy*) pw_registry_bind (router.registry, id, type, PW_VERSION_NODE, 0);
        if (node.proxy != nullptr)
            pw_node_add_listener ((pw_node*) node.proxy, &node.listener, &events, &node);
    }

    router.evaluate();
}

void OutputRouter::onGlobalRemove (void* data, uint32_t id)
{
    auto& router = *static_cast<OutputRouter*> (data);

    if (id == router.metadataId && router.metadata != nullptr)
    {
        spa_hook_remove (&router.metadataListener);
        pw_proxy_destroy ((pw_proxy*) router.metadata);
        router.metadata = nullptr;
        router.metadataId = SPA_ID_INVALID;
        router.streamTargets.clear();
        router.defaultSink.clear();
    }

    if (auto it = router.nodes.find (id); it != router.nodes.end())
    {
        if (it->second.proxy != nullptr)
        {
            spa_hook_remove (&it->second.listener);
            pw_proxy_destroy (it->second.proxy);
        }
        router.nodes.erase (it);
        router.streamTargets.erase (id);
    }

    router.evaluate();
}

int OutputRouter::onProperty (void* data, uint32_t subject, const char* key, const char*, const char* value)
{
    auto& router = *static_cast<OutputRouter*> (data);

    if (key == nullptr)
    {
        // Everything about subject was removed.
        router.streamTargets.erase (subject);
        if (subject == PW_ID_CORE)
            router.defaultSink.clear();
    }
    else if (subject == PW_ID_CORE && strcmp (key, "default.audio.sink") == 0)
    {
        router.defaultSink = nameInJson (value);
    }
    else if (strcmp (key, "target.object") == 0)
    {
        if (value != nullptr)
            router.streamTargets[subject] = value;
        else
            router.streamTargets.erase (subject);
    }
    else
    {
        return 0;
    }

    router.evaluate();
    return 0;
}
