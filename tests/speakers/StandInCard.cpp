// A stand-in laptop sound card for the daemon tests, exported to PipeWire the way session
// managers export ALSA cards: a SPA device of this process (pw_core_export) with two output
// routes on one card profile device, "analog-output-speaker" and "analog-output-headphones"
// (EnumRoute, and the active one as Route, which anyone may set: pw-cli set-param ID Route
// '{ index: 1, device: 0 }' is what choosing "Headphones" in the sound settings does), and one
// sink node for that profile device (a null sink carrying device.id and card.profile.device).
//
//   speakers-standin-card NODE_NAME [POSITIONS]
//
// POSITIONS is the sink's layout (default FL,FR). The card is "Built-in Audio", form factor
// internal on the pci bus; the node carries no form factor of its own, as on real systems.
// Prints "ready DEVICE_ID" once the sink exists; runs until killed.
#include <pipewire/pipewire.h>
#include <spa/monitor/device.h>
#include <spa/monitor/utils.h>
#include <spa/param/param.h>
#include <spa/param/route.h>
#include <spa/pod/builder.h>
#include <spa/pod/parser.h>
#include <spa/utils/hook.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
    struct RouteInfo
    {
        const char* name;
        const char* description;
        const char* portType;
        int priority;
    };

    // Index 0 is speakers and index 1 is headphones. enumParams reports exactly two EnumRoute
    // entries and setParam accepts only index 0 or 1, so adding a route means changing both.
    // Headphones outrank speakers by priority (200 over 100).
    const RouteInfo routes[] = {
        { "analog-output-speaker", "Speakers", "speaker", 100 },
        { "analog-output-headphones", "Headphones", "headphones", 200 },
    };

    struct Card
    {
        spa_device device {};
        spa_hook_list hooks {};
        // setParam changes params[1], so Route must stay second. Bumping its user field and
        // toggling SPA_PARAM_INFO_SERIAL is how listeners learn that Route changed and should be
        // re-read.
        spa_param_info params[2] = { SPA_PARAM_INFO (SPA_PARAM_EnumRoute, SPA_PARAM_INFO_READ),
                                     SPA_PARAM_INFO (SPA_PARAM_Route, SPA_PARAM_INFO_READWRITE) };
        // The same dictionary goes to pw_core_export as the global's properties and into every
        // info event.
        spa_dict_item propItems[5] = { { "device.name", "alsa_card.murvo-standin" },
                                       { "device.description", "Built-in Audio" },
                                       { "media.class", "Audio/Device" },
                                       { "device.form-factor", "internal" },
                                       { "device.bus", "pci" } };
        spa_dict props = SPA_DICT_INIT_ARRAY (propItems);
        // Index into routes. It is 0 (speakers) at start, and only setParam changes it, always to
        // 0 or 1.
        int activeRoute = 0;

        // Sends the card properties and both param infos to every hook in hooks. changes tells
        // listeners which of those fields to treat as new.
        void emitInfo (uint64_t changes)
        {
            spa_device_info info = SPA_DEVICE_INFO_INIT();
            info.change_mask = changes;
            info.props = &props;
            info.params = params;
            info.n_params = 2;
            spa_device_emit_info (&hooks, &info);
        }
    };

    // Writes one ParamRoute object into b and returns it, so b's buffer must outlive the result.
    // The route belongs to profile 1 and lists profile device 0 as its only device.
    spa_pod* buildRoute (spa_pod_builder& b, uint32_t paramId, int index, bool active)
    {
        const auto& r = routes[index];
        spa_pod_frame object, inner;
        spa_pod_builder_push_object (&b, &object, SPA_TYPE_OBJECT_ParamRoute, paramId);
        spa_pod_builder_add (&b,
                             SPA_PARAM_ROUTE_index, SPA_POD_Int (index),
                             SPA_PARAM_ROUTE_direction, SPA_POD_Id (SPA_DIRECTION_OUTPUT),
                             SPA_PARAM_ROUTE_name, SPA_POD_String (r.name),
                             SPA_PARAM_ROUTE_description, SPA_POD_String (r.description),
                             SPA_PARAM_ROUTE_priority, SPA_POD_Int (r.priority),
                             SPA_PARAM_ROUTE_available, SPA_POD_Id (SPA_PARAM_AVAILABILITY_yes),
                             0);
        // info is a struct holding a pair count followed by that many key/value strings; here
        // there is one pair, port.type set to the route's port type.
        spa_pod_builder_prop (&b, SPA_PARAM_ROUTE_info, 0);
        spa_pod_builder_push_struct (&b, &inner);
        spa_pod_builder_int (&b, 1);
        spa_pod_builder_string (&b, "port.type");
        spa_pod_builder_string (&b, r.portType);
        spa_pod_builder_pop (&b, &inner);
        spa_pod_builder_prop (&b, SPA_PARAM_ROUTE_profiles, 0);
        spa_pod_builder_push_array (&b, &inner);
        spa_pod_builder_int (&b, 1);
        spa_pod_builder_pop (&b, &inner);
        spa_pod_builder_prop (&b, SPA_PARAM_ROUTE_devices, 0);
        spa_pod_builder_push_array (&b, &inner);
        spa_pod_builder_int (&b, 0);
        spa_pod_builder_pop (&b, &inner);
        // Only the Route form names the device and profile it is applied on; EnumRoute entries
        // list only the possible ones.
        if (active)
            spa_pod_builder_add (&b, SPA_PARAM_ROUTE_device, SPA_POD_Int (0), SPA_PARAM_ROUTE_profile, SPA_POD_Int (1),
                                 SPA_PARAM_ROUTE_save, SPA_POD_Bool (false), 0);
        return (spa_pod*) spa_pod_builder_pop (&b, &object);
    }

    // Isolating the hook list means only the new listener receives the full initial info; without
    // it every existing listener would get it again. Joining afterwards restores the list with the
    // new listener included.
    int addListener (void* object, spa_hook* listener, const spa_device_events* events, void* data)
    {
        auto& card = *static_cast<Card*> (object);
        spa_hook_list save;
        spa_hook_list_isolate (&card.hooks, &save, listener, events, data);
        card.emitInfo (SPA_DEVICE_CHANGE_MASK_FLAGS | SPA_DEVICE_CHANGE_MASK_PROPS | SPA_DEVICE_CHANGE_MASK_PARAMS);
        spa_hook_list_join (&card.hooks, &save);
        return 0;
    }

    // Every call here finishes synchronously, so the sync can be answered at once with the same
    // seq.
    int sync (void* object, int seq)
    {
        spa_device_emit_result (&static_cast<Card*> (object)->hooks, seq, 0, 0, nullptr);
        return 0;
    }

    // EnumRoute yields two results, Route yields one, and any other id yields none. start skips
    // entries and num caps how many are sent. For example, EnumRoute with start 1 and num 10 sends
    // only headphones, with next 2; Route with start 1 sends nothing.
    int enumParams (void* object, int seq, uint32_t id, uint32_t start, uint32_t num, const spa_pod*)
    {
        auto& card = *static_cast<Card*> (object);
        const uint32_t count = id == SPA_PARAM_EnumRoute ? 2 : id == SPA_PARAM_Route ? 1 : 0;
        for (uint32_t index = start, sent = 0; index < count && sent < num; ++index, ++sent)
        {
            // The pod lives in this stack buffer only until spa_device_emit_result returns, so a
            // listener that keeps it must copy it.
            uint8_t buffer[2048];
            auto b = SPA_POD_BUILDER_INIT (buffer, sizeof (buffer));
            const bool active = id == SPA_PARAM_Route;
            spa_result_device_params result {};
            result.id = id;
            result.index = index;
            result.next = index + 1;
            // For Route, the index only counts results; the route built is always activeRoute,
            // marked active.
            result.param = buildRoute (b, id, active ? card.activeRoute : (int) index, active);
            spa_device_emit_result (&card.hooks, seq, 0, SPA_RESULT_TYPE_DEVICE_PARAMS, &result);
        }
        return 0;
    }

    int setParam (void* object, uint32_t id, uint32_t, const spa_pod* param)
    {
        auto& card = *static_cast<Card*> (object);
        if (id != SPA_PARAM_Route || param == nullptr)
            return -ENOTSUP;

        // Both fields start at -1, so a Route missing either one fails the range check. Only
        // profile device 0 exists.
        int32_t index = -1, device = -1;
        if (spa_pod_parse_object (param, SPA_TYPE_OBJECT_ParamRoute, nullptr, SPA_PARAM_ROUTE_index, SPA_POD_Int (&index),
                                  SPA_PARAM_ROUTE_device, SPA_POD_Int (&device)) < 0
            || index < 0 || index > 1 || device != 0)
            return -EINVAL;

        card.activeRoute = index;
        card.params[1].user++;
        card.params[1].flags ^= SPA_PARAM_INFO_SERIAL;
        // Announcing a params change is what lets the daemon under test notice the switch, for
        // example from speakers to headphones.
        card.emitInfo (SPA_DEVICE_CHANGE_MASK_PARAMS);
        // The test reads stdout through a pipe, where output is block-buffered, so each line is
        // flushed at once.
        std::printf ("route %s\n", routes[index].name);
        std::fflush (stdout);
        return 0;
    }

    // Fields follow spa_device_methods order: add_listener, sync, enum_params, set_param.
    const spa_device_methods methods = { SPA_VERSION_DEVICE_METHODS, addListener, sync, enumParams, setParam };

    // State shared between main and onBound, which receives it as the proxy listener's data.
    struct Tool
    {
        pw_main_loop* loop = nullptr;
        pw_core* core = nullptr;
        pw_proxy* exported = nullptr;
        // Null until the first bound event. Afterwards it stops a repeated bound event from
        // creating a second sink.
        pw_proxy* sink = nullptr;
        spa_hook exportedListener {};
        std::string nodeName, positions;
    };

    // Runs when the server gives the exported card a global id. That id becomes the sink's
    // device.id, which ties the sink to the card alongside card.profile.device 0.
    void onBound (void* data, uint32_t globalId)
    {
        auto& tool = *static_cast<Tool*> (data);
        if (tool.sink != nullptr)
            return;

        const auto deviceId = std::to_string (globalId);
        // The default "FL,FR" becomes "[ FL,FR ]", the array form audio.position is given in.
        const auto position = "[ " + tool.positions + " ]";
        auto* props = pw_properties_new ("factory.name", "support.null-audio-sink",
                                         PW_KEY_NODE_NAME, tool.nodeName.c_str(),
                                         PW_KEY_NODE_DESCRIPTION, "Built-in Audio Analog Stereo",
                                         PW_KEY_MEDIA_CLASS, "Audio/Sink",
                                         PW_KEY_DEVICE_ID, deviceId.c_str(),
                                         "card.profile.device", "0",
                                         "device.profile.name", "analog-stereo",
                                         "audio.position", position.c_str(),
                                         "audio.rate", "48000",
                                         PW_KEY_PRIORITY_SESSION, "1100",
                                         PW_KEY_PRIORITY_DRIVER, "1100",
                                         nullptr);
        tool.sink = (pw_proxy*) pw_core_create_object (tool.core, "adapter", PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, &props->dict, 0);
        pw_properties_free (props);
        // This is the line the test waits for, carrying the card's global id.
        std::printf ("ready %u\n", globalId);
        std::fflush (stdout);
    }
}

int main (int argc, char** argv)
{
    // The exit code is 2 for bad usage and 1 when the daemon or the export fails.
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s NODE_NAME [POSITIONS]\n", argv[0]);
        return 2;
    }

    pw_init (&argc, &argv);
    Tool tool;
    tool.nodeName = argv[1];
    tool.positions = argc > 2 ? argv[2] : "FL,FR";

    // card lives on main's stack and is used by the server's calls for as long as the loop runs.
    Card card;
    spa_hook_list_init (&card.hooks);
    // Binds methods to card, so each callback receives &card as its object.
    card.device.iface = SPA_INTERFACE_INIT (SPA_TYPE_INTERFACE_Device, SPA_VERSION_DEVICE, &methods, &card);

    tool.loop = pw_main_loop_new (nullptr);
    auto* context = pw_context_new (pw_main_loop_get_loop (tool.loop), nullptr, 0);
    tool.core = pw_context_connect (context, nullptr, 0);
    if (tool.core == nullptr)
    {
        std::fprintf (stderr, "no PipeWire daemon\n");
        return 1;
    }

    tool.exported = (pw_proxy*) pw_core_export (tool.core, SPA_TYPE_INTERFACE_Device, &card.props, &card.device, 0);
    if (tool.exported == nullptr)
    {
        std::fprintf (stderr, "cannot export the device\n");
        return 1;
    }
    pw_proxy_events events {};
    events.version = PW_VERSION_PROXY_EVENTS;
    events.bound = onBound;
    // tool and its exportedListener must stay alive while the proxy exists; both live until main
    // returns.
    pw_proxy_add_listener (tool.exported, &tool.exportedListener, &events, &tool);

    // Nothing quits the loop, so the process runs until it is killed.
    pw_main_loop_run (tool.loop);
    return 0;
}
