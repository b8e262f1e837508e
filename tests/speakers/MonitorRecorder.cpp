// Records what a sink plays (its monitor), as the silence hunt needs it:
//
//   speakers-monitor-recorder SINK NODE_NAME FILE
//
// records the monitor of the sink named SINK as a stream named NODE_NAME, 48 kHz stereo, into
// memory until SIGINT or SIGTERM (at most 10 minutes), then writes FILE (32-bit float WAV).
//
// pw-record writes its file from its real-time callback: on a machine whose disk is busy with
// other builds, one write was seen to hold the callback for a second, and the recording then
// held a second of zeros the speakers never played. Here the callback only copies into memory
// allocated beforehand, under real-time scheduling (client-rt.conf).

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
    constexpr uint32_t rate = 48000, channels = 2;
    constexpr size_t capacityFrames = (size_t) rate * 600;

    struct Recorder
    {
        pw_main_loop* loop = nullptr;
        pw_stream* stream = nullptr;
        std::vector<float> samples = std::vector<float> (capacityFrames * channels);
        std::atomic<size_t> frames { 0 };
    };

    void onProcess (void* data)
    {
        auto& r = *static_cast<Recorder*> (data);
        auto* b = pw_stream_dequeue_buffer (r.stream);
        if (b == nullptr)
            return;

        const auto& d = b->buffer->datas[0];
        if (d.data != nullptr && d.chunk != nullptr)
        {
            const auto offset = std::min (d.chunk->offset, d.maxsize);
            const auto bytes = std::min (d.chunk->size, d.maxsize - offset);
            const auto have = r.frames.load (std::memory_order_relaxed);
            const auto take = std::min ((size_t) bytes / (sizeof (float) * channels), capacityFrames - have);
            std::memcpy (r.samples.data() + have * channels, SPA_PTROFF (d.data, offset, const float), take * channels * sizeof (float));
            r.frames.store (have + take, std::memory_order_release);
        }
        pw_stream_queue_buffer (r.stream, b);
    }

    void put32 (FILE* f, uint32_t v) { std::fwrite (&v, 4, 1, f); }
    void put16 (FILE* f, uint16_t v) { std::fwrite (&v, 2, 1, f); }

    bool writeWav (const char* path, const float* samples, size_t frames)
    {
        FILE* f = std::fopen (path, "wb");
        if (f == nullptr)
            return false;
        const auto bytes = (uint32_t) (frames * channels * sizeof (float));
        std::fwrite ("RIFF", 1, 4, f); put32 (f, 36 + bytes); std::fwrite ("WAVEfmt ", 1, 8, f);
        put32 (f, 16); put16 (f, 3); put16 (f, channels); put32 (f, rate); put32 (f, rate * channels * 4);
        put16 (f, channels * 4); put16 (f, 32); std::fwrite ("data", 1, 4, f); put32 (f, bytes);
        std::fwrite (samples, sizeof (float), frames * channels, f);
        return std::fclose (f) == 0;
    }
}

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: speakers-monitor-recorder SINK NODE_NAME FILE\n");
        return 2;
    }

    pw_init (&argc, &argv);
    Recorder r;
    r.loop = pw_main_loop_new (nullptr);
    const auto quit = [] (void* data, int) { pw_main_loop_quit (static_cast<pw_main_loop*> (data)); };
    pw_loop_add_signal (pw_main_loop_get_loop (r.loop), SIGINT, quit, r.loop);
    pw_loop_add_signal (pw_main_loop_get_loop (r.loop), SIGTERM, quit, r.loop);

    pw_stream_events events {};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.process = onProcess;
    r.stream = pw_stream_new_simple (pw_main_loop_get_loop (r.loop), argv[2],
                                     pw_properties_new (PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                        PW_KEY_NODE_NAME, argv[2], PW_KEY_TARGET_OBJECT, argv[1],
                                                        PW_KEY_STREAM_CAPTURE_SINK, "true", PW_KEY_CONFIG_NAME, "client-rt.conf",
                                                        nullptr),
                                     &events, &r);

    uint8_t buffer[1024];
    auto builder = SPA_POD_BUILDER_INIT (buffer, sizeof (buffer));
    spa_audio_info_raw info {};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = rate;
    info.channels = channels;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    const spa_pod* params[1] = { spa_format_audio_raw_build (&builder, SPA_PARAM_EnumFormat, &info) };
    pw_stream_connect (r.stream, PW_DIRECTION_INPUT, PW_ID_ANY,
                       (pw_stream_flags) (PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS),
                       params, 1);

    pw_main_loop_run (r.loop);
    pw_stream_destroy (r.stream);
    pw_main_loop_destroy (r.loop);

    const bool written = writeWav (argv[3], r.samples.data(), r.frames.load (std::memory_order_acquire));
    pw_deinit();
    if (! written)
        std::fprintf (stderr, "cannot write %s\n", argv[3]);
    return written ? 0 : 1;
}
