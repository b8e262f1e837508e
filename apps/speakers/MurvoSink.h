#pragma once

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <functional>
#include <string>
#include <vector>

class SpeakersProcessing;

//==============================================================================
/**
    Murvo's virtual sink in PipeWire's graph: a sink stream named "murvo-speakers" ("Murvo
    (speakers)") that programs can play to, and a playback stream that feeds what Murvo makes
    of it to one output device. Both run at that device's own channel layout (mono, 2.1,
    4.0...), so nothing is up- or down-mixed after Murvo and every speaker gets its harmonics. Both stream nodes share a link group, so the session manager
    never links the output back into the sink.

    The playback stream is a trigger stream: the sink's process callback, when the graph has
    given it a buffer, triggers it, and the playback callback takes the sink's buffer and its
    own, runs SpeakersProcessing on them and gives both back, all within one graph cycle.

    Threads: made, changed and destroyed with the PipeWire thread loop locked (its callbacks
    run on that loop's thread); the process callbacks run on PipeWire's data thread.
*/
class MurvoSink
{
public:
    /** Creates both streams on core. device is the node name the playback stream goes to,
        positions its channel positions ("FL", "FR", "LFE"...; 1 to SpeakersProcessing::maxChannels,
        unknown names count as "AUX0"...). onOutputLost is called (loop thread) when the output
        stream fails or is disconnected by anyone but this class: its node destroyed, its
        target refused, the daemon dropping it. Until reconnectOutput, the sink's input plays
        nowhere. */
    MurvoSink (pw_core* core, SpeakersProcessing& processing, const std::string& device, const std::vector<std::string>& positions,
               std::function<void()> onOutputLost = {});
    ~MurvoSink();

    /** The device this sink feeds, and the layout it runs at. */
    const std::string& getDevice() const noexcept                    { return device; }
    const std::vector<std::string>& getPositions() const noexcept    { return positions; }

    /** Sends the output to another device, keeping the sink (the streams playing to Murvo
        stay linked to it; the session manager would destroy those that may not be moved if
        the sink went away). Loop thread, or with the loop locked. */
    void setDevice (const std::string& newDevice);

    /** Connects the output stream again, to the same device, as a new node (after
        onOutputLost). The sink and the streams linked to it stay. Loop thread. */
    void reconnectOutput();

    /** The sink's node id in the graph, or SPA_ID_INVALID until the daemon gave it one. */
    uint32_t getSinkNodeId() const  { return capture != nullptr ? pw_stream_get_node_id (capture) : SPA_ID_INVALID; }
    /** The same for the output stream's node (a new one after setDevice). */
    uint32_t getOutputNodeId() const  { return playback != nullptr ? pw_stream_get_node_id (playback) : SPA_ID_INVALID; }

    /** The sink's node name, which streams are moved to. */
    static constexpr const char* sinkName = "murvo-speakers";
    /** The playback stream's node name. */
    static constexpr const char* outputName = "murvo-speakers.output";

    /** PipeWire's callbacks (data thread for the process ones, loop thread otherwise). */
    static void onCaptureProcess (void* data);
    static void onPlaybackProcess (void* data);
    static void onParamChanged (void* data, uint32_t id, const spa_pod* param);
    static void onPlaybackStateChanged (void* data, pw_stream_state old, pw_stream_state state, const char* error);

private:
    void connect (pw_stream* stream, pw_direction direction);
    /** Disconnects the output stream and connects it again with the current target. */
    void connectOutputAgain();

    SpeakersProcessing& processing;
    std::string device;
    std::vector<std::string> positions;
    std::function<void()> onOutputLost;
    /** True while this class itself disconnects the output (that is no loss). */
    bool disconnectingOutput = false;
    /** The channel count (positions' size), read on the data thread. */
    int channels = 2;
    pw_stream* capture = nullptr;
    pw_stream* playback = nullptr;
    spa_hook captureListener {}, playbackListener {};
};
