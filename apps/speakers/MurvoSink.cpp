/*
 * Puts a PipeWire sink in front of one output device and runs SpeakersProcessing between them. The
 * constructor builds both streams with the same planar float layout and connects them. On the data
 * thread, the sink's process callback triggers the output stream. The output's callback then
 * processes the sink's buffer into its own, all in one graph cycle. When the format is fixed,
 * onParamChanged prepares the processing for that rate. setDevice and reconnectOutput reconnect
 * only the output stream, and disconnectingOutput keeps those self-made disconnects from being
 * reported through onOutputLost.
 */
#include "MurvoSink.h"

#include "SpeakersProcessing.h"

#include <spa/param/audio/raw-types.h>

#include <algorithm>
#include <cstring>

namespace
{
    /** The SPA channel for a position name such as "FL" or "LFE". */
    uint32_t channelFor (const std::string& name, size_t index)
    {
        // spa_type_audio_channel is walked until its entry with a null name. Each type name is
        // matched on the part after its last ':'.
        for (auto* info = spa_type_audio_channel; info->name != nullptr; ++info)
        {
            const char* shortName = strrchr (info->name, ':');
            if (shortName != nullptr && name == shortName + 1)
                return info->type;
        }
        // No known channel has this name, so it gets an AUX channel numbered by its place in the
        // layout: an unknown name at index 2 gives SPA_AUDIO_CHANNEL_AUX0 + 2.
        return SPA_AUDIO_CHANNEL_AUX0 + (uint32_t) index;
    }

    /** Planar float at the device's layout and whatever rate the graph runs at (no rate
        given: the stream's converter offers the graph's). */
    const spa_pod* deviceFormat (spa_pod_builder& builder, const std::vector<std::string>& positions)
    {
        // Only format, channel count and positions are filled. The rate stays 0, so the pod
        // carries no rate and the graph's rate is taken.
        spa_audio_info_raw info {};
        info.format = SPA_AUDIO_FORMAT_F32P;
        info.channels = (uint32_t) positions.size();
        for (size_t c = 0; c < positions.size(); ++c)
            info.position[c] = channelFor (positions[c], c);
        return spa_format_audio_raw_build (&builder, SPA_PARAM_EnumFormat, &info);
    }

    // Joins the names with commas for the "audio.position" property: { "FL", "FR", "LFE" } gives
    // "FL,FR,LFE".
    std::string positionProperty (const std::vector<std::string>& positions)
    {
        std::string text;
        for (auto& p : positions)
            text += (text.empty() ? "" : ",") + p;
        return text;
    }
}

// Built once by an immediately called lambda, because pw_stream_add_listener keeps a pointer to
// the table for as long as the listener lives.
static const pw_stream_events captureEvents = []
{
    pw_stream_events events {};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.process = MurvoSink::onCaptureProcess;
    events.param_changed = MurvoSink::onParamChanged;
    return events;
}();

// The output stream needs no param_changed handler: the sink's format already prepares the
// processing, and both streams use the same layout.
static const pw_stream_events playbackEvents = []
{
    pw_stream_events events {};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.process = MurvoSink::onPlaybackProcess;
    events.state_changed = MurvoSink::onPlaybackStateChanged;
    return events;
}();

MurvoSink::MurvoSink (pw_core* core, SpeakersProcessing& processingToUse, const std::string& deviceName,
                      const std::vector<std::string>& devicePositions, std::function<void()> onOutputLostToCall)
    : processing (processingToUse), device (deviceName), positions (devicePositions), onOutputLost (std::move (onOutputLostToCall))
{
    // Too few or too many positions fall back to stereo, so channels always stays between 1 and
    // SpeakersProcessing::maxChannels. The fixed-size pointer arrays in onPlaybackProcess rely on
    // that limit.
    if (positions.empty() || positions.size() > (size_t) SpeakersProcessing::maxChannels)
        positions = { "FL", "FR" };
    // Set before any stream exists, because the data thread reads it as soon as the streams run.
    channels = (int) positions.size();
    const auto layout = positionProperty (positions);

    const char* group = "murvo-speakers";
    auto* captureProps = pw_properties_new (PW_KEY_MEDIA_CLASS, "Audio/Sink",
                                            PW_KEY_NODE_NAME, sinkName,
                                            PW_KEY_NODE_DESCRIPTION, "Murvo (speakers)",
                                            PW_KEY_NODE_LINK_GROUP, group,
                                            PW_KEY_NODE_VIRTUAL, "true",
                                            PW_KEY_PRIORITY_SESSION, "0",
                                            PW_KEY_PRIORITY_DRIVER, "0",
                                            "audio.position", layout.c_str(),
                                            // WirePlumber suspends a sink idle for 5 s; the
                                            // first streams sent to it again then played
                                            // to silence until it was set up anew (about
                                            // 0.1 s here). A virtual sink saves nothing by
                                            // suspending; the device still does.
                                            "session.suspend-timeout-seconds", "0",
                                            nullptr);
    // This stream has no media class of its own. Its target is the device name, and it carries the
    // same link group as the sink.
    auto* playbackProps = pw_properties_new (PW_KEY_NODE_NAME, outputName,
                                             PW_KEY_NODE_DESCRIPTION, "Murvo (speakers) output",
                                             PW_KEY_MEDIA_TYPE, "Audio",
                                             PW_KEY_MEDIA_CATEGORY, "Playback",
                                             PW_KEY_NODE_LINK_GROUP, group,
                                             PW_KEY_NODE_PASSIVE, "true",
                                             PW_KEY_TARGET_OBJECT, device.c_str(),
                                             "audio.position", layout.c_str(),
                                             nullptr);

    capture = pw_stream_new (core, "Murvo (speakers)", captureProps);
    playback = pw_stream_new (core, "Murvo (speakers) output", playbackProps);
    // If either stream could not be made, neither gets listeners or connects.
    if (capture == nullptr || playback == nullptr)
        return;

    pw_stream_add_listener (capture, &captureListener, &captureEvents, this);
    pw_stream_add_listener (playback, &playbackListener, &playbackEvents, this);

    // The sink is an input stream because it consumes what programs play to it. The output is an
    // output stream that feeds the device.
    connect (capture, PW_DIRECTION_INPUT);
    connect (playback, PW_DIRECTION_OUTPUT);
}

void MurvoSink::connect (pw_stream* stream, pw_direction direction)
{
    uint8_t buffer[1024];
    // The format pod is built into this stack buffer on each connect, from the current positions.
    auto builder = SPA_POD_BUILDER_INIT (buffer, sizeof (buffer));
    const spa_pod* params[1] = { deviceFormat (builder, positions) };

    // MAP_BUFFERS gives the callbacks mapped data pointers, and RT_PROCESS runs process on the
    // data thread. TRIGGER makes the output stream run only when onCaptureProcess triggers it.
    auto flags = (pw_stream_flags) (PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    if (direction == PW_DIRECTION_OUTPUT)
        flags = (pw_stream_flags) (flags | PW_STREAM_FLAG_TRIGGER);
    pw_stream_connect (stream, direction, PW_ID_ANY, flags, params, 1);
}

void MurvoSink::setDevice (const std::string& newDevice)
{
    // Asking for the device already in use, or having no output stream, changes nothing.
    if (playback == nullptr || newDevice == device)
        return;

    // Only the output stream moves: the sink, and every stream linked to it, stays as it is.
    device = newDevice;
    connectOutputAgain();
}

void MurvoSink::reconnectOutput()
{
    if (playback != nullptr)
        connectOutputAgain();
}

void MurvoSink::connectOutputAgain()
{
    // The flag covers only the disconnect call. Any UNCONNECTED state reported while it is set is
    // not treated as a lost output.
    disconnectingOutput = true;
    pw_stream_disconnect (playback);
    disconnectingOutput = false;
    // target.object is replaced on the stream before connecting, because connect targets PW_ID_ANY
    // and the link follows the property.
    const spa_dict_item item = SPA_DICT_ITEM_INIT (PW_KEY_TARGET_OBJECT, device.c_str());
    const spa_dict target = SPA_DICT_INIT (&item, 1);
    pw_stream_update_properties (playback, &target);
    connect (playback, PW_DIRECTION_OUTPUT);
}

void MurvoSink::onPlaybackStateChanged (void* data, pw_stream_state, pw_stream_state state, const char*)
{
    auto& sink = *static_cast<MurvoSink*> (data);
    // Only an error or an unconnected state counts, and only when it did not come from
    // connectOutputAgain and somebody asked to hear of it.
    if ((state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) && ! sink.disconnectingOutput && sink.onOutputLost)
        sink.onOutputLost();
}

MurvoSink::~MurvoSink()
{
    // Destroying the output disconnects it: no loss to report.
    onOutputLost = nullptr;
    // Each stream pointer may be null if the constructor could not make it.
    if (capture != nullptr)
        pw_stream_destroy (capture);
    if (playback != nullptr)
        pw_stream_destroy (playback);
}

void MurvoSink::onParamChanged (void* data, uint32_t id, const spa_pod* param)
{
    // Only a newly fixed Format matters; a cleared format (null param) is ignored.
    if (id != SPA_PARAM_Format || param == nullptr)
        return;

    spa_audio_info_raw info {};
    // A parse failure or a rate of 0 leaves the processing as it was. Otherwise it is prepared for
    // the negotiated rate and the fixed channel count.
    if (spa_format_audio_raw_parse (param, &info) >= 0 && info.rate > 0)
    {
        auto& sink = *static_cast<MurvoSink*> (data);
        sink.processing.prepare ((double) info.rate, sink.channels);
    }
}

void MurvoSink::onCaptureProcess (void* data)
{
    auto& sink = *static_cast<MurvoSink*> (data);

    // The output side runs now, in this cycle; if it cannot (not connected yet), the sink's
    // buffers are given back unused so that it never stalls the graph.
    if (pw_stream_trigger_process (sink.playback) < 0)
        while (auto* unused = pw_stream_dequeue_buffer (sink.capture))
            pw_stream_queue_buffer (sink.capture, unused);
}

void MurvoSink::onPlaybackProcess (void* data)
{
    auto& sink = *static_cast<MurvoSink*> (data);
    // Either buffer may be missing. The input is given back at the end in every case, and the
    // output is given back whenever one was dequeued.
    auto* in = pw_stream_dequeue_buffer (sink.capture);
    auto* out = pw_stream_dequeue_buffer (sink.playback);

    if (out != nullptr)
    {
        auto* outBuffer = out->buffer;
        const auto channels = (uint32_t) sink.channels;
        // Frames start at what the graph requested, or maxFrames when it asked for nothing. They
        // are then limited by each output plane: requested 1024 with a plane of 8192 bytes (2048
        // floats) stays 1024.
        uint32_t frames = out->requested > 0 ? (uint32_t) out->requested : (uint32_t) SpeakersProcessing::maxFrames;
        for (uint32_t c = 0; c < channels; ++c)
            frames = std::min (frames, c < outBuffer->n_datas ? outBuffer->datas[c].maxsize / (uint32_t) sizeof (float) : 0u);

        const float* inputs[SpeakersProcessing::maxChannels] {};
        // The input is usable only if it has a plane for every channel.
        bool haveInputs = in != nullptr && in->buffer->n_datas >= channels;
        for (uint32_t c = 0; haveInputs && c < channels; ++c)
        {
            const auto& d = in->buffer->datas[c];
            // The chunk's offset and size are clamped to the plane, so a bad chunk cannot reach
            // past it. A 2048-byte chunk limits frames to 512.
            const auto offset = std::min (d.chunk->offset, d.maxsize);
            frames = std::min (frames, std::min (d.chunk->size, d.maxsize - offset) / (uint32_t) sizeof (float));
            inputs[c] = d.data != nullptr ? SPA_PTROFF (d.data, offset, const float) : nullptr;
            haveInputs = inputs[c] != nullptr;
        }

        float* outputs[SpeakersProcessing::maxChannels] {};
        // Missing output planes or unmapped data leave the buffer untouched, and it is queued back
        // as it was.
        bool haveOutputs = outBuffer->n_datas >= channels;
        for (uint32_t c = 0; haveOutputs && c < channels; ++c)
        {
            outputs[c] = static_cast<float*> (outBuffer->datas[c].data);
            haveOutputs = outputs[c] != nullptr;
        }

        if (haveOutputs)
        {
            if (haveInputs)
            {
                sink.processing.process (inputs, outputs, (int) frames, (int) channels);
            }
            else
            {
                // Without usable input, the output plays silence for the computed frame count
                // rather than stale data.
                for (uint32_t c = 0; c < channels; ++c)
                    std::memset (outputs[c], 0, frames * sizeof (float));
            }

            for (uint32_t c = 0; c < channels; ++c)
            {
                // Each plane is declared as frames floats from offset 0, which is how much the
                // device side reads.
                auto& chunk = *outBuffer->datas[c].chunk;
                chunk.offset = 0;
                chunk.stride = sizeof (float);
                chunk.size = frames * (uint32_t) sizeof (float);
            }
        }

        pw_stream_queue_buffer (sink.playback, out);
    }

    if (in != nullptr)
        pw_stream_queue_buffer (sink.capture, in);
}
