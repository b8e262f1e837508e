// The routing decision on tables of graph snapshots: which output is "the built-in speakers",
// when Murvo processes, and which playback streams it takes, with the property sets that
// WirePlumber 0.4 (Debian 12) and 0.5 (Fedora, Arch, Debian 13) give the same situations.
#include "RoutingDecision.h"

#include <gtest/gtest.h>

namespace
{
    // The sink name handed to decideRouting as the app's own output; Graph's constructor always
    // creates a node of this name, and only that node gets a linkGroup from the sink helper.
    const std::string murvo = "murvo-speakers";
    using Route = GraphSnapshot::Route;
    using State = RoutingDecision::State;

    // The last braced value of each route matches the profileDevice the sinks below are given: 0
    // for the analog node and 1 for HDMI on the HDA laptop, and 3 for HDMI on the UCM card.
    const Route speaker { "analog-output-speaker", "Speakers", "speaker", { 0 } };
    const Route headphones { "analog-output-headphones", "Headphones", "headphones", { 0 } };
    const Route lineOut { "analog-output-lineout", "Line Out", "line", { 0 } };
    // The UCM routes leave the third field empty and use "[Out]" names. The tests expect them to
    // be told apart the same way as the HDA routes above.
    const Route ucmSpeaker { "[Out] Speaker", "Speaker", "", { 0 } };
    const Route ucmHeadphones { "[Out] Headphones", "Headphones", "", { 0 } };
    const Route ucmHdmi { "[Out] HDMI1", "HDMI / DisplayPort 1 Output", "", { 3 } };
    const Route hdmi { "hdmi-output-0", "HDMI / DisplayPort", "hdmi", { 1 } };

    /** A graph built up case by case: devices from 1, nodes from 40, Murvo's sink always there. */
    struct Graph
    {
        // The snapshot passed to decideRouting. Tests change its devices, nodes, entries and
        // defaultSink directly between decisions.
        GraphSnapshot s;
        // Node ids start at 40 while device ids count up from 1, so in these graphs a node id and
        // a device id never share a value.
        uint32_t nextId = 40;

        Graph()
        {
            // The murvo sink is created first in every graph, so it takes id 40 and serial "1040".
            sink ("murvo-speakers", "Murvo (speakers)");
            // Each case then sets its own default. A case that never sets one is decided with an
            // empty default.
            s.defaultSink = "";
        }

        uint32_t card (const std::string& name, const std::string& formFactor, const std::string& bus, std::vector<Route> routes,
                       std::map<int, Route> active, const std::string& api = "alsa")
        {
            // Devices are only ever added here, so the first card gets id 1, the second 2, and so
            // on.
            const auto id = (uint32_t) s.devices.size() + 1;
            s.devices[id] = { name, formFactor, bus, api, routes, active };
            return id;
        }

        // Every node starts as a settled Audio/Sink with no device and profileDevice -1. It is
        // returned by reference into a std::map, and such references stay valid when later nodes
        // are inserted.
        GraphSnapshot::Node& sink (const std::string& name, const std::string& description, std::optional<uint32_t> device = {},
                                   int profileDevice = -1, const std::string& profile = {})
        {
            const auto id = nextId++;
            auto& n = s.nodes[id];
            n.id = id;
            // The serial is 1000 plus the id, as text: node 41 has serial "1041" and id string
            // "41". This lets the stream cases tell serial-based metadata apart from id-based
            // metadata.
            n.serial = std::to_string (1000 + id);
            n.name = name;
            n.description = description;
            n.mediaClass = "Audio/Sink";
            n.deviceId = device;
            n.profileDevice = profileDevice;
            n.profile = profile;
            // Settled by default. The "node info has not arrived yet" case clears this flag to
            // make a node wait.
            n.settled = true;
            if (name == murvo)
                n.linkGroup = murvo;
            return n;
        }

        // Streams reuse the sink setup (id, serial, settled) and differ only in media class, with
        // no device.
        GraphSnapshot::Node& stream (const std::string& name)
        {
            auto& n = sink (name, name);
            n.mediaClass = "Stream/Output/Audio";
            return n;
        }

        /** A laptop's HDA card: speakers and the jack on one node, HDMI on another. */
        uint32_t laptop (const Route& activeRoute)
        {
            // The card lists speaker, headphones and HDMI routes. Only profile device 0 has an
            // active route, the one passed in.
            const auto card = this->card ("alsa_card.pci-0000_00_1f.3", "internal", "pci", { speaker, headphones, hdmi },
                                          { { 0, activeRoute } });
            // The HDMI node is added before the analog one, so it has the lower id. The tests
            // still expect the analog node to be chosen.
            sink ("alsa_output.pci-0000_00_1f.3.hdmi-stereo", "HDMI", card, 1, "hdmi-stereo");
            sink ("alsa_output.pci-0000_00_1f.3.analog-stereo", "Built-in Audio Analog Stereo", card, 0, "analog-stereo");
            s.defaultSink = "alsa_output.pci-0000_00_1f.3.analog-stereo";
            return card;
        }

        // Lookup is a linear search by name. It throws when the name is absent, so a misspelled
        // name fails the test instead of yielding a wrong node.
        const GraphSnapshot::Node& node (const std::string& name) const
        {
            for (auto& [id, n] : s.nodes)
                if (n.name == name)
                    return n;
            throw std::runtime_error ("no node " + name);
        }
    };

    // The three options are the --device name, whether the app is on, and the previously chosen
    // device. They default to none, on and none.
    RoutingDecision decide (const Graph& g, const std::string& device = {}, bool on = true, const std::string& previous = {})
    {
        return decideRouting (g.s, { device, on, previous }, murvo);
    }

    // The analog node that laptop() creates and makes the default.
    const std::string hdaSpeakers = "alsa_output.pci-0000_00_1f.3.analog-stereo";
}

//==============================================================================
// Which output is the built-in speakers, and when Murvo processes.
TEST (RoutingDecision, ChoosesTheBuiltInSpeakersFromTheDeviceNeverAnotherKindOfOutput)
{
    struct Case
    {
        const char* what;
        std::function<void (Graph&)> build;
        std::string device;          // --device, or empty
        std::string expected;        // chosen node, or empty
        // Compared as an int, because the loop casts both sides before comparing.
        State state;
    };

    // Each case builds on a fresh Graph, which already holds the murvo sink.
    const Case cases[] = {
        { "HDA laptop, speakers route active", [] (Graph& g) { g.laptop (speaker); }, "", hdaSpeakers, State::active },
        { "HDA laptop, headphones plugged in: same node, passed through",
          [] (Graph& g) { g.laptop (headphones); }, "", hdaSpeakers, State::otherRoute },
        { "UCM laptop (HiFi profile): the node with the [Out] Speaker route, not the HDMI one",
          [] (Graph& g)
          {
              // A UCM card with active routes on profile devices 0 (speaker) and 3 (HDMI). Its
              // HDMI sink is added first with profileDevice 3.
              auto c = g.card ("alsa_card.pci-0000_00_1f.3-platform-skl_hda_dsp_generic", "internal", "pci",
                               { ucmSpeaker, ucmHeadphones, ucmHdmi }, { { 0, ucmSpeaker }, { 3, ucmHdmi } });
              g.sink ("alsa_output.pci-0000_00_1f.3-platform-skl_hda_dsp_generic.HiFi__hw_sofhdadsp_3__sink", "HDMI", c, 3, "HiFi");
              g.sink ("alsa_output.pci-0000_00_1f.3-platform-skl_hda_dsp_generic.HiFi__hw_sofhdadsp__sink", "Speaker", c, 0, "HiFi");
              g.s.defaultSink = "alsa_output.pci-0000_00_1f.3-platform-skl_hda_dsp_generic.HiFi__hw_sofhdadsp__sink";
          },
          "", "alsa_output.pci-0000_00_1f.3-platform-skl_hda_dsp_generic.HiFi__hw_sofhdadsp__sink", State::active },
        { "USB headset (analog-stereo, lower id and name) beside the laptop's speakers",
          [] (Graph& g)
          {
              // The headset is created before the laptop and its sink name sorts before the HDA
              // one, so it wins on both id and name. The HDA speakers are still expected.
              auto usb = g.card ("alsa_card.usb-Headset", "headset", "usb", { { "analog-output", "Analog Output", "", {} } }, {});
              g.sink ("alsa_output.a-usb-Headset.analog-stereo", "Headset", usb, 0, "analog-stereo");
              g.laptop (speaker);
          },
          "", hdaSpeakers, State::active },
        { "USB headset alone: no built-in speakers",
          [] (Graph& g)
          {
              auto usb = g.card ("alsa_card.usb-Headset", "", "usb", {}, {});
              // Only the node claims an internal form factor; its card reports none and sits on
              // usb. The expected result is still no built-in speakers.
              g.sink ("alsa_output.usb-Headset.analog-stereo", "Headset", usb, 0, "analog-stereo").formFactor = "internal";
              g.s.defaultSink = "alsa_output.usb-Headset.analog-stereo";
          },
          "", "", State::noBuiltInSpeakers },
        { "HDMI on the internal card alone (routes not told): not the speakers",
          [] (Graph& g)
          {
              // With no routes and profileDevice -1, only the HDMI profile name and node name
              // describe this output.
              auto c = g.card ("alsa_card.pci-0000_00_03.0", "internal", "pci", {}, {});
              g.sink ("alsa_output.pci-0000_00_03.0.hdmi-stereo", "HDMI", c, -1, "hdmi-stereo");
              g.s.defaultSink = "alsa_output.pci-0000_00_03.0.hdmi-stereo";
          },
          "", "", State::noBuiltInSpeakers },
        { "Bluetooth speaker (form factor internal on the node, as some report): not built in",
          [] (Graph& g)
          {
              // The card uses the bluez5 api rather than the default "alsa".
              auto bt = g.card ("bluez_card.00_11_22", "speaker", "bluetooth", {}, {}, "bluez5");
              g.sink ("bluez_output.00_11_22.1", "Speaker", bt).formFactor = "internal";
              g.s.defaultSink = "bluez_output.00_11_22.1";
          },
          "", "", State::noBuiltInSpeakers },
        { "Bluetooth chosen with --device",
          [] (Graph& g)
          {
              // The same Bluetooth node becomes active once --device names it.
              auto bt = g.card ("bluez_card.00_11_22", "speaker", "bluetooth", {}, {}, "bluez5");
              g.sink ("bluez_output.00_11_22.1", "Speaker", bt);
              g.s.defaultSink = "bluez_output.00_11_22.1";
          },
          "bluez_output.00_11_22.1", "bluez_output.00_11_22.1", State::active },
        { "desktop: internal card with line out and a jack, no speaker route",
          [] (Graph& g)
          {
              // Line out is the active route and neither listed route is a speaker, so nothing
              // qualifies.
              auto c = g.card ("alsa_card.pci-0000_00_1f.3", "internal", "pci", { lineOut, headphones }, { { 0, lineOut } });
              g.sink ("alsa_output.pci-0000_00_1f.3.analog-stereo", "Built-in Audio", c, 0, "analog-stereo");
              g.s.defaultSink = "alsa_output.pci-0000_00_1f.3.analog-stereo";
          },
          "", "", State::noBuiltInSpeakers },
        { "virtual speaker sink of its own (a DSP filter-chain): not found, the listener chooses",
          [] (Graph& g)
          {
              // A virtual node claiming an internal form factor is not picked automatically.
              auto& n = g.sink ("effect_input.speakers", "Speakers");
              n.isVirtual = true;
              n.formFactor = "internal";
              g.s.defaultSink = "effect_input.speakers";
          },
          "", "", State::noBuiltInSpeakers },
        { "virtual speaker sink chosen with --device", [] (Graph& g) { g.sink ("effect_input.speakers", "Speakers").isVirtual = true;
                                                                       // The same virtual node is accepted when --device
                                                                       // names it.
                                                                       g.s.defaultSink = "effect_input.speakers"; },
          "effect_input.speakers", "effect_input.speakers", State::active },
        { "a null sink with form factor internal and no card (the daemon tests' stand-in)",
          [] (Graph& g) { g.sink ("speakers", "Built-in speakers").formFactor = "internal"; g.s.defaultSink = "speakers"; },
          "", "speakers", State::active },
        { "--device names an output that is not there", [] (Graph& g) { g.laptop (speaker); }, "usb-dac", "", State::deviceMissing },
        { "the headphones are the default: Murvo waits", [] (Graph& g)
          {
              g.laptop (speaker);
              // The speakers are still found, but with another sink as the default the state is
              // otherDefault, which neither routes nor processes.
              g.sink ("headphones", "Headphones").formFactor = "headphone";
              g.s.defaultSink = "headphones";
          },
          "", hdaSpeakers, State::otherDefault },
        { "Murvo itself chosen as the default in the desktop's settings",
          [] (Graph& g) { g.laptop (speaker); g.s.defaultSink = murvo; }, "", hdaSpeakers, State::active },
        { "the speakers' node info has not arrived yet", [] (Graph& g)
          {
              g.laptop (speaker);
              // Only the murvo sink stays settled. With the laptop's nodes unsettled, the state is
              // noBuiltInSpeakers, not deviceMissing.
              for (auto& [id, n] : g.s.nodes)
                  n.settled = n.name == murvo;
          },
          "", "", State::noBuiltInSpeakers },
    };

    for (auto& c : cases)
    {
        // Names the failing case in gtest's output.
        SCOPED_TRACE (c.what);
        Graph g;
        c.build (g);
        const auto d = decide (g, c.device);
        EXPECT_EQ (d.device, c.expected);
        // The casts let a failure print the state's number.
        EXPECT_EQ ((int) d.state, (int) c.state);
        // Routing holds for active and otherRoute, but processing only for active, so a plugged-in
        // jack passes audio through the murvo sink unprocessed.
        EXPECT_EQ (d.routing, c.state == State::active || c.state == State::otherRoute);
        EXPECT_EQ (d.processing, c.state == State::active);
    }
}

TEST (RoutingDecision, TheChoiceStaysAcrossProfileSwitchesAndIdOrder)
{
    // Two qualifying sinks; after a profile switch the chosen one comes back with a higher id.
    Graph g;
    // "speakers-b" is created first and gets the lower id; "speakers-a" is the default.
    g.sink ("speakers-b", "B").formFactor = "internal";
    g.sink ("speakers-a", "A").formFactor = "internal";
    g.s.defaultSink = "speakers-a";
    EXPECT_EQ (decide (g).device, "speakers-a");                     // by name, not id
    EXPECT_EQ (decide (g, {}, true, "speakers-b").device, "speakers-b");  // the earlier choice stays

    // ...unless a better kind appears: a card's routes arrive after the app chose a null sink.
    g.laptop (speaker);
    // The earlier choice of "speakers-b" gives way to the HDA node, whose card has an active
    // speaker route.
    EXPECT_EQ (decide (g, {}, true, "speakers-b").device, hdaSpeakers);

    // Gone (the profile switch removed it): waiting for it, not "no speakers".
    Graph gone;
    // This graph holds only a headphone sink beside the murvo sink.
    gone.sink ("headphones", "Headphones").formFactor = "headphone";
    // The previous choice "speakers-a" is absent here, so the state is deviceMissing. Without a
    // previous choice the same graph gives noBuiltInSpeakers.
    const auto d = decide (gone, {}, true, "speakers-a");
    EXPECT_EQ ((int) d.state, (int) State::deviceMissing);
    EXPECT_EQ ((int) decide (gone).state, (int) State::noBuiltInSpeakers);
}

TEST (RoutingDecision, HeadphonesPluggedInPassThroughWithoutMovingAStream)
{
    Graph g;
    g.laptop (speaker);
    // The stream is settled and has no target of its own, so the first decision takes it.
    const auto player = g.stream ("player").id;

    auto d = decide (g);
    // Taking a stream is a single metadata write: target.object set to the murvo name as a
    // Spa:String.
    ASSERT_EQ (d.writes, (std::vector<RoutingDecision::Write> { { player, "target.object", "Spa:String", murvo } }));
    // Mirrors that write into the snapshot's entries, as the metadata would show it after the
    // write. Later decisions therefore see the stream as already taken and write nothing.
    g.s.entries[player].targetObject = murvo;

    // The jack: the device's active route changes; the stream stays on Murvo, unprocessed.
    g.s.devices.begin()->second.activeRoutes[0] = headphones;
    // The headphones route is active on profile device 0. otherRouteName carries that route's
    // description, "Headphones".
    d = decide (g);
    EXPECT_TRUE (d.routing);
    EXPECT_FALSE (d.processing);
    EXPECT_EQ (d.otherRouteName, "Headphones");
    EXPECT_TRUE (d.writes.empty());

    g.s.devices.begin()->second.activeRoutes[0] = speaker;
    // With the speaker route active again, processing resumes without any write.
    d = decide (g);
    EXPECT_TRUE (d.processing);
    EXPECT_TRUE (d.writes.empty());

    // UCM names the same routes differently.
    Graph u;
    // UCM card whose active route on profile device 0 is the "[Out] Headphones" route.
    auto c = u.card ("card", "internal", "pci", { ucmSpeaker, ucmHeadphones }, { { 0, ucmHeadphones } });
    u.sink ("alsa_output.HiFi__hw_sofhdadsp__sink", "Speaker", c, 0, "HiFi");
    u.s.defaultSink = "alsa_output.HiFi__hw_sofhdadsp__sink";
    EXPECT_EQ ((int) decide (u).state, (int) State::otherRoute);
}

//==============================================================================
// Which streams Murvo takes: only those that would otherwise play on the chosen device.
TEST (RoutingDecision, TakesOnlyStreamsThatWouldPlayOnTheSpeakers)
{
    struct Case
    {
        const char* what;
        std::function<void (Graph&, GraphSnapshot::Node&)> build;
        bool taken;
    };

    // Serial and id differ for the same node ("1041" against "41"), so the cases check both forms
    // of target.
    auto serialOf = [] (Graph& g, const std::string& name) { return g.node (name).serial; };
    auto idOf = [] (Graph& g, const std::string& name) { return std::to_string (g.node (name).id); };

    // Each case starts from the laptop, a "headphones" sink on usb and one stream. The build
    // function then changes the stream or its metadata entry.
    const Case cases[] = {
        { "no output of its own: plays on the default, the speakers", [] (Graph&, auto&) {}, true },
        { "its own target.object elsewhere (pw-play --target, a player's output picker)",
          [] (Graph&, auto& n) { n.ownTargetObject = "headphones"; }, false },
        { "its own node.target elsewhere, as an id", [=] (Graph& g, auto& n) { n.ownNodeTarget = idOf (g, "headphones"); }, false },
        { "its own target is the speakers themselves", [] (Graph&, auto& n) { n.ownTargetObject = hdaSpeakers; }, true },
        { "its own target is not present (a USB device unplugged): left alone",
          [] (Graph&, auto& n) { n.ownTargetObject = "alsa_output.usb-dac"; }, false },
        { "WirePlumber 0.4 restored a remembered output elsewhere (target.node, an id)",
          [=] (Graph& g, auto& n) { g.s.entries[n.id].targetNode = idOf (g, "headphones"); g.s.entries[n.id].targetNodeType = "Spa:Id"; }, false },
        { "WirePlumber 0.4 restored the speakers (target.node)",
          [=] (Graph& g, auto& n) { g.s.entries[n.id].targetNode = idOf (g, hdaSpeakers); }, true },
        { "WirePlumber 0.5 restored a remembered output elsewhere (target.object, a serial)",
          [=] (Graph& g, auto& n) { g.s.entries[n.id].targetObject = serialOf (g, "headphones"); g.s.entries[n.id].targetObjectType = "Spa:Id"; }, false },
        { "pipewire-pulse move to the headphones (target.object serial, target.node id)",
          [=] (Graph& g, auto& n)
          {
              g.s.entries[n.id].targetObject = serialOf (g, "headphones");
              // Both keys are set at once: the serial in target.object and the id in target.node.
              g.s.entries[n.id].targetNode = idOf (g, "headphones");
          },
          false },
        { "pipewire-pulse move to the speakers (serial)", [=] (Graph& g, auto& n) { g.s.entries[n.id].targetObject = serialOf (g, hdaSpeakers); }, true },
        { "a metadata target.object beats the stream's own target",
          [=] (Graph& g, auto& n) { n.ownTargetObject = hdaSpeakers; g.s.entries[n.id].targetObject = "headphones"; }, false },
        { "node.dont-move", [] (Graph&, auto& n) { n.dontMove = true; }, false },
        { "node.dont-reconnect (WirePlumber destroys it when its target goes)", [] (Graph&, auto& n) { n.dontReconnect = true; }, false },
        { "just appeared: the session manager may still restore its output", [] (Graph&, auto& n) { n.settled = false; }, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Graph g;
        g.laptop (speaker);
        // A second sink with no device, named "headphones", which the targets in the cases point
        // at.
        g.sink ("headphones", "USB headphones").bus = "usb";
        // A reference into the node map, which build changes before the decision.
        auto& stream = g.stream ("player");
        c.build (g, stream);
        const auto d = decide (g);
        // The one write expected when the stream is taken.
        const std::vector<RoutingDecision::Write> taken { { stream.id, "target.object", "Spa:String", murvo } };
        EXPECT_EQ (d.writes, c.taken ? taken : std::vector<RoutingDecision::Write>());

        // Nothing is taken while Murvo is off or another output is the default.
        EXPECT_TRUE (decide (g, {}, false).writes.empty());
        // With the headphones as the default, even the streams that would otherwise be taken get
        // no write.
        g.s.defaultSink = "headphones";
        EXPECT_TRUE (decide (g).writes.empty());
    }
}

TEST (RoutingDecision, LettingAStreamGoGivesBackWhatTheAppRemembered)
{
    Graph g;
    g.laptop (speaker);
    // The speakers' id and serial are what the app remembered for streams a and b.
    const auto& speakers = g.node (hdaSpeakers);
    auto& a = g.stream ("restored-0.4");       // target.node that restore-stream wrote
    auto& b = g.stream ("moved-by-pulse");     // a target.object Murvo replaced
    auto& c = g.stream ("plain");
    auto& d = g.stream ("dont-move-with-an-old-entry");
    d.dontMove = true;
    // Stream a: target.object holds murvo as a Spa:String, and target.node still holds the
    // speakers' id as a Spa:Id.
    g.s.entries[a.id] = { murvo, "Spa:String", std::to_string (speakers.id), "Spa:Id", {}, {} };
    // Stream b: the fifth and sixth values hold the speakers' serial as a Spa:Id, which the
    // release below writes back into target.object.
    g.s.entries[b.id] = { murvo, "Spa:String", {}, {}, speakers.serial, "Spa:Id" };
    g.s.entries[c.id].targetObject = murvo;
    g.s.entries[d.id].targetObject = murvo;

    using W = RoutingDecision::Write;
    // Expected in stream order a, b, c, d. A clear is a write with an empty type and no value. For
    // a, target.node is cleared and then written back as the speakers' id.
    const std::vector<W> released {
        { a.id, "target.object", "", std::nullopt },
        { a.id, "target.node", "", std::nullopt }, { a.id, "target.node", "Spa:Id", std::to_string (speakers.id) },
        { b.id, "target.object", "Spa:Id", speakers.serial },
        { c.id, "target.object", "", std::nullopt },
        { d.id, "target.object", "", std::nullopt },
    };
    // With the app off, every stream is released, the dont-move one included.
    EXPECT_EQ (decide (g, {}, false).writes, released);

    // On, the same snapshot needs nothing written but the dont-move stream's release; Murvo's
    // entry written as its serial is recognised too.
    g.s.entries[c.id].targetObject = g.node (murvo).serial;
    // With the app on, a, b and c stay taken. Only the dont-move stream d is released.
    EXPECT_EQ (decide (g).writes, (std::vector<W> { { d.id, "target.object", "", std::nullopt } }));
}

TEST (RoutingDecision, RunsAtTheDevicesOwnChannelLayout)
{
    // Positions can be written comma-separated or as a bracketed, space-separated list. Empty text
    // gives stereo.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        { "MONO", { "MONO" } },
        { "FL,FR,LFE", { "FL", "FR", "LFE" } },
        { "[ FL FR RL RR ]", { "FL", "FR", "RL", "RR" } },
        { "", { "FL", "FR" } },
        { "FL,FR,FC,LFE,SL,SR,RL,RR,TFL", { "FL", "FR" } },   // more than Murvo runs: stereo
    };
    for (auto& [text, expected] : cases)
    {
        SCOPED_TRACE (text);
        Graph g;
        auto& n = g.sink ("speakers", "Speakers");
        n.formFactor = "internal";
        // The parsed positions go onto the node, and the decision is expected to report them, or
        // stereo past the channel count noted above.
        n.positions = parseChannelPositions (text);
        g.s.defaultSink = "speakers";
        EXPECT_EQ (decide (g).positions, expected);
    }
}
