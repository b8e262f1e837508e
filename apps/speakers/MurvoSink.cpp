#include "MurvoSink.h"

#include "SpeakersProcessing.h"

#include <algorithm>
#include <cstring>

namespace
{
    /** Planar float stereo at whatever rate the graph runs at (no rate given: the stream's
        converter offers the graph's). */
    const spa_pod* stereoFormat (spa_pod_builder& builder)
    {
        spa_audio_info_raw info {};
        info.format = SPA_AUDIO_FORMAT_F32P;
        info.channels = 2;
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
        return spa_format_audio_raw_build (&builder, SPA_PARAM_EnumFormat, &info);
    }
}

static const pw_stream_events captureEvents = []
{
    pw_stream_events events {};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.process = MurvoSink::onCaptureProcess;
    events.param_changed = MurvoSink::onParamChanged;
    return events;
}();

static const pw_stream_events playbackEvents = []
{
    pw_stream_events events {};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.process = MurvoSink::onPlaybackProcess;
    return events;
}();

MurvoSink::MurvoSink (pw_core* core, SpeakersProcessing& processingToUse, const std::string& deviceName)
    : processing (processingToUse), device (deviceName)
{
    const char* group = "murvo-speakers";
    auto* captureProps = pw_properties_new (PW_KEY_MEDIA_CLASS, "Audio/Sink",
                                            PW_KEY_NODE_NAME, sinkName,
                                            PW_KEY_NODE_DESCRIPTION, "Murvo (speakers)",
                                            PW_KEY_NODE_LINK_GROUP, group,
                                            PW_KEY_NODE_VIRTUAL, "true",
                                            PW_KEY_PRIORITY_SESSION, "0",
                                            PW_KEY_PRIORITY_DRIVER, "0",
                                            "audio.position", "[ FL FR ]",
                                            // WirePlumber suspends a sink idle for 5 s; the
                                            // first streams sent to it again then played
                                            // to silence until it was set up anew (about
                                            // 0.1 s here). A virtual sink saves nothing by
                                            // suspending; the device still does.
                                            "session.suspend-timeout-seconds", "0",
                                            nullptr);
    auto* playbackProps = pw_properties_new (PW_KEY_NODE_NAME, outputName,
                                             PW_KEY_NODE_DESCRIPTION, "Murvo (speakers) output",
                                             PW_KEY_MEDIA_TYPE, "Audio",
                                             PW_KEY_MEDIA_CATEGORY, "Playback",
                                             PW_KEY_NODE_LINK_GROUP, group,
                                             PW_KEY_NODE_PASSIVE, "true",
                                             PW_KEY_TARGET_OBJECT, device.c_str(),
                                             "audio.position", "[ FL FR ]",
                                             nullptr);

    capture = pw_stream_new (core, "Murvo (speakers)", captureProps);
    playback = pw_stream_new (core, "Murvo (speakers) output", playbackProps);
    if (capture == nullptr || playback == nullptr)
        return;

    pw_stream_add_listener (capture, &captureListener, &captureEvents, this);
    pw_stream_add_listener (playback, &playbackListener, &playbackEvents, this);

    connect (capture, PW_DIRECTION_INPUT);
    connect (playback, PW_DIRECTION_OUTPUT);
}

void MurvoSink::connect (pw_stream* stream, pw_direction direction)
{
    uint8_t buffer[1024];
    auto builder = SPA_POD_BUILDER_INIT (buffer, sizeof (buffer));
    const spa_pod* params[1] = { stereoFormat (builder) };

    auto flags = (pw_stream_flags) (PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    if (direction == PW_DIRECTION_OUTPUT)
        flags = (pw_stream_flags) (flags | PW_STREAM_FLAG_TRIGGER);
    pw_stream_connect (stream, direction, PW_ID_ANY, flags, params, 1);
}

void MurvoSink::setDevice (const std::string& newDevice)
{
    if (playback == nullptr || newDevice == device)
        return;

    // Only the output stream moves: the sink, and every stream linked to it, stays as it is.
    device = newDevice;
    pw_stream_disconnect (playback);
    const spa_dict_item item = SPA_DICT_ITEM_INIT (PW_KEY_TARGET_OBJECT, device.c_str());
    const spa_dict target = SPA_DICT_INIT (&item, 1);
    pw_stream_update_properties (playback, &target);
    connect (playback, PW_DIRECTION_OUTPUT);
}

MurvoSink::~MurvoSink()
{
    if (capture != nullptr)
        pw_stream_destroy (capture);
    if (playback != nullptr)
        pw_stream_destroy (playback);
}

void MurvoSink::onParamChanged (void* data, uint32_t id, const spa_pod* param)
{
    if (id != SPA_PARAM_Format || param == nullptr)
        return;

    spa_audio_info_raw info {};
    if (spa_format_audio_raw_parse (param, &info) >= 0 && info.rate > 0)
        static_cast<MurvoSink*> (data)->processing.prepare ((double) info.rate);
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
    auto* in = pw_stream_dequeue_buffer (sink.capture);
    auto* out = pw_stream_dequeue_buffer (sink.playback);

    if (out != nullptr)
    {
        auto* outBuffer = out->buffer;
        uint32_t frames = out->requested > 0 ? (uint32_t) out->requested : (uint32_t) SpeakersProcessing::maxFrames;
        for (uint32_t c = 0; c < 2; ++c)
            frames = std::min (frames, c < outBuffer->n_datas ? outBuffer->datas[c].maxsize / (uint32_t) sizeof (float) : 0u);

        const float* inputs[2] = { nullptr, nullptr };
        if (in != nullptr && in->buffer->n_datas >= 2)
        {
            for (uint32_t c = 0; c < 2; ++c)
            {
                const auto& d = in->buffer->datas[c];
                const auto offset = std::min (d.chunk->offset, d.maxsize);
                frames = std::min (frames, std::min (d.chunk->size, d.maxsize - offset) / (uint32_t) sizeof (float));
                inputs[c] = d.data != nullptr ? SPA_PTROFF (d.data, offset, const float) : nullptr;
            }
        }

        float* outputs[2] = { nullptr, nullptr };
        for (uint32_t c = 0; c < 2 && c < outBuffer->n_datas; ++c)
            outputs[c] = static_cast<float*> (outBuffer->datas[c].data);

        if (outputs[0] != nullptr && outputs[1] != nullptr)
        {
            if (inputs[0] != nullptr && inputs[1] != nullptr)
            {
                sink.processing.process (inputs, outputs, (int) frames);
            }
            else
            {
                for (auto* o : outputs)
                    std::memset (o, 0, frames * sizeof (float));
            }

            for (uint32_t c = 0; c < 2; ++c)
            {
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
