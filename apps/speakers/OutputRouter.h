#pragma once

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>

#include <functional>
#include <map>
#include <string>

//==============================================================================
/**
    Follows PipeWire's graph and decides where Murvo applies.

    It watches the output devices (Audio/Sink nodes), the playback streams, and the session
    manager's "default" metadata. The chosen device is the one named in the settings or, when
    none is named, the built-in speakers: the first sink whose node properties say
    device.form-factor "internal" (or, failing that, whose device.profile.name is an analog
    one, as for a laptop's own sound card).

    Murvo is active while it is on, the chosen device exists, and the effective default sink
    is that device. Then every playback stream gets a "target.object" entry in the default
    metadata naming Murvo's sink, so the session manager moves it there (except a stream with
    an entry naming another output: someone moved it there on purpose); otherwise the entries
    naming Murvo's sink are removed and the streams go back where the session manager puts
    them. The user's configured default is never written. If the app dies, its sink vanishes
    with its connection; the session manager finds no node of that name and plays the streams
    to the default device unprocessed.

    Threads: everything runs on the PipeWire thread loop (made, used and destroyed with it
    locked). onChange is called there after every evaluation.
*/
class OutputRouter
{
public:
    OutputRouter (pw_core* core, std::function<void()> onChange);
    ~OutputRouter();

    /** What the settings say (an empty device means the built-in speakers) and whether Murvo
        is switched on; re-evaluates at once. */
    void configure (const std::string& device, bool on);

    /** The device Murvo applies to now, or empty when it is not there. */
    std::string getChosenDevice() const;
    /** The chosen device's description ("Built-in Audio Analog Stereo"), or its name when it
        has none, or empty when it is not there. */
    std::string getChosenDescription() const;
    /** True while streams are routed through Murvo. */
    bool isActive() const noexcept  { return active; }
    /** The output devices seen, as "name<TAB>description" lines. */
    std::string describeDevices() const;

private:
    struct Node
    {
        std::string name, description, mediaClass, formFactor, profile, linkGroup;
        /** Sinks are bound to read all their properties (the registry shows only a few). */
        pw_proxy* proxy = nullptr;
        spa_hook listener {};
        OutputRouter* router = nullptr;
    };

    pw_core* core;
    std::function<void()> onChange;
    pw_registry* registry = nullptr;
    spa_hook registryListener {};
    pw_metadata* metadata = nullptr;
    spa_hook metadataListener {};
    uint32_t metadataId = SPA_ID_INVALID;

    std::map<uint32_t, Node> nodes;
    std::map<uint32_t, std::string> streamTargets;
    std::string defaultSink, wantedDevice;
    bool on = true, active = false;

    void evaluate();
    bool isOurs (const Node& node) const;

    static void onGlobal (void* data, uint32_t id, uint32_t permissions, const char* type, uint32_t version, const spa_dict* props);
    static void onGlobalRemove (void* data, uint32_t id);
    static void onNodeInfo (void* data, const pw_node_info* info);
    static int onProperty (void* data, uint32_t subject, const char* key, const char* type, const char* value);
};
