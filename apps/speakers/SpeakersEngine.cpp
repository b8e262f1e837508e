#include "SpeakersEngine.h"

#include "MurvoSink.h"
#include "OutputRouter.h"

#include <pipewire/pipewire.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

struct SpeakersEngine::CoreListener
{
    spa_hook hook {};
    pw_registry* registry = nullptr;
    spa_hook registryHook {};
    /** The links in the graph: their id and the node they feed. */
    std::map<uint32_t, uint32_t> linkInputs;
};

namespace
{
    /** Holds the thread loop locked for a scope. */
    struct LoopLock
    {
        explicit LoopLock (pw_thread_loop* l) : loop (l)  { if (loop != nullptr) pw_thread_loop_lock (loop); }
        ~LoopLock()                                       { if (loop != nullptr) pw_thread_loop_unlock (loop); }
        pw_thread_loop* loop;
    };
}

SpeakersEngine::SpeakersEngine (SpeakersProcessing& processingToUse)
    : processing (processingToUse), coreListener (std::make_unique<CoreListener>())
{
    pw_init (nullptr, nullptr);
}

SpeakersEngine::~SpeakersEngine()
{
    if (loop != nullptr)
    {
        {
            LoopLock lock (loop);
            // The router removes its routing entries; the session manager then moves the
            // streams off Murvo's sink. The sink goes only once they have left it (or after
            // two seconds), so that no stream loses its output, and the connection only once
            // the daemon has confirmed everything sent (messages still queued would be lost).
            router.reset();
            timespec deadline {};
            pw_thread_loop_get_time (loop, &deadline, 2 * SPA_NSEC_PER_SEC);
            const auto sinkId = sink != nullptr ? sink->getSinkNodeId() : SPA_ID_INVALID;
            const auto sinkHasInputs = [this, sinkId]
            {
                for (const auto& [link, input] : coreListener->linkInputs)
                    if (input == sinkId)
                        return true;
                return false;
            };
            while (sinkId != SPA_ID_INVALID && sinkHasInputs() && ! broken.load())
                if (pw_thread_loop_timed_wait_full (loop, &deadline) != 0)
                    break;

            sink.reset();
            for (auto* timer : { reconnectTimer, letGoTimer })
                if (timer != nullptr)
                    pw_loop_destroy_source (pw_thread_loop_get_loop (loop), timer);
            if (coreListener->registry != nullptr)
            {
                spa_hook_remove (&coreListener->registryHook);
                pw_proxy_destroy ((pw_proxy*) coreListener->registry);
            }
            if (core != nullptr)
            {
                syncSeq.store (pw_core_sync (core, PW_ID_CORE, 0));
                while (! synced.load() && ! broken.load())
                    if (pw_thread_loop_timed_wait_full (loop, &deadline) != 0)
                        break;
                pw_core_disconnect (core);
            }
        }
        pw_thread_loop_stop (loop);
        if (context != nullptr)
            pw_context_destroy (context);
        pw_thread_loop_destroy (loop);
    }
}

std::string SpeakersEngine::start()
{
    loop = pw_thread_loop_new ("murvo-speakers", nullptr);
    if (loop == nullptr)
        return "cannot start PipeWire's thread loop";

    // Murvo's process callbacks are part of every cycle of the speakers: like any audio
    // client (pw-play, JACK programs), the app's data thread asks for real-time scheduling
    // (client-rt.conf loads PipeWire's rt module), or a busy machine makes the speakers miss
    // whole quanta.
    context = pw_context_new (pw_thread_loop_get_loop (loop), pw_properties_new (PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    if (context == nullptr)
        return "cannot create a PipeWire context";

    if (pw_thread_loop_start (loop) != 0)
        return "cannot start PipeWire's thread loop";

    LoopLock lock (loop);
    core = pw_context_connect (context, nullptr, 0);
    if (core == nullptr)
        return std::string ("PipeWire is not running (") + std::strerror (errno) + ")";

    static const pw_core_events events = []
    {
        pw_core_events e {};
        e.version = PW_VERSION_CORE_EVENTS;
        e.done = [] (void* data, uint32_t id, int seq)
        {
            auto& engine = *static_cast<SpeakersEngine*> (data);
            if (id == PW_ID_CORE && seq == engine.syncSeq.load())
            {
                engine.synced.store (true);
                pw_thread_loop_signal (engine.loop, false);
            }
        };
        e.error = [] (void* data, uint32_t id, int, int res, const char*)
        {
            // The connection itself failed: the daemon quit or restarted.
            if (id == PW_ID_CORE && res == -EPIPE)
            {
                auto& engine = *static_cast<SpeakersEngine*> (data);
                engine.broken.store (true);
                pw_thread_loop_signal (engine.loop, false);
            }
        };
        return e;
    }();
    pw_core_add_listener (core, &coreListener->hook, &events, this);

    // The links, so that closing can wait for the streams to leave Murvo's sink.
    static const pw_registry_events registryEvents = []
    {
        pw_registry_events e {};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global = [] (void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props)
        {
            auto& engine = *static_cast<SpeakersEngine*> (data);
            const char* input = props != nullptr ? spa_dict_lookup (props, PW_KEY_LINK_INPUT_NODE) : nullptr;
            const char* output = props != nullptr ? spa_dict_lookup (props, PW_KEY_LINK_OUTPUT_NODE) : nullptr;
            if (std::strcmp (type, PW_TYPE_INTERFACE_Link) != 0 || input == nullptr || output == nullptr)
                return;
            engine.coreListener->linkInputs[id] = (uint32_t) std::strtoul (input, nullptr, 10);
            if (engine.sink != nullptr && (uint32_t) std::strtoul (output, nullptr, 10) == engine.sink->getOutputNodeId())
                engine.outputLinked();
        };
        e.global_remove = [] (void* data, uint32_t id)
        {
            auto& engine = *static_cast<SpeakersEngine*> (data);
            if (engine.coreListener->linkInputs.erase (id) > 0)
                pw_thread_loop_signal (engine.loop, false);
        };
        return e;
    }();
    coreListener->registry = pw_core_get_registry (core, PW_VERSION_REGISTRY, 0);
    if (coreListener->registry != nullptr)
        pw_registry_add_listener (coreListener->registry, &coreListener->registryHook, &registryEvents, this);

    reconnectTimer = pw_loop_add_timer (pw_thread_loop_get_loop (loop),
                                        [] (void* data, uint64_t) { static_cast<SpeakersEngine*> (data)->reconnectOutput(); }, this);
    letGoTimer = pw_loop_add_timer (pw_thread_loop_get_loop (loop),
                                    [] (void* data, uint64_t) { static_cast<SpeakersEngine*> (data)->letStreamsGo(); }, this);
    router = std::make_unique<OutputRouter> (core, [this] { followDevice(); });
    return {};
}

void SpeakersEngine::configure (const std::string& device, bool on)
{
    LoopLock lock (loop);
    wantedDevice = device;
    wantedOn = on;
    applyToRouter();
}

void SpeakersEngine::applyToRouter()
{
    // Streams go to Murvo's sink only while its output is linked to the device: sent there
    // earlier (the sink just made, or its output moving to another device), they would play
    // nowhere until it is. Switched off, they stay on the sink, which then passes them on
    // untouched: moving streams costs a few quanta of silence, a switch of the processing none.
    if (router != nullptr)
        router->configure (wantedDevice, ! outputMoving);
}

void SpeakersEngine::followDevice()
{
    if (inRouterChange || router == nullptr)
        return;

    // The headphone jack on the speakers' own device: the sound passes through, no stream moves.
    processing.setOnSpeakers (router->getDecision().processing);

    const auto device = router->getChosenDevice();
    const auto& positions = router->getDecision().positions;
    if (sink != nullptr && sink->getDevice() == device && sink->getPositions() == positions)
        return;

    // Destroying or making the sink changes the graph, which calls back into the router.
    inRouterChange = true;
    outputMoving = ! device.empty();
    outputLostNow = false;
    applyToRouter();
    if (sink != nullptr && ! device.empty() && sink->getPositions() == positions)
    {
        // Another device of the same layout: the same sink feeds it. With the sink destroyed
        // and made again at once (two nodes of its name for a moment), WirePlumber 0.4's links
        // of the streams to the new one were seen to fail to activate and never be tried
        // again: the streams played nowhere. Streams that may not be moved would be destroyed
        // with the old sink.
        sink->setDevice (device);
    }
    else
    {
        // No sink yet, no device, or a device with another channel layout (the sink's own
        // ports follow the device's): the sink is made anew.
        sink.reset();
        if (! device.empty())
            sink = std::make_unique<MurvoSink> (core, processing, device, positions, [this] { outputLost(); });
    }
    inRouterChange = false;
}

namespace
{
    void startTimer (pw_thread_loop* loop, spa_source* timer, int ms)
    {
        timespec delay {};
        delay.tv_sec = ms / 1000;
        delay.tv_nsec = (long) (ms % 1000) * 1000000L;
        pw_loop_update_timer (pw_thread_loop_get_loop (loop), timer, &delay, nullptr, false);
    }
}

void SpeakersEngine::outputLost()
{
    // Called inside the output stream's own callback: the stream is touched again only from
    // the timer.
    if (! outputLostNow)
    {
        outputLostNow = true;
        startTimer (loop, letGoTimer, letGoAfterMs);
    }
    startTimer (loop, reconnectTimer, reconnectDelayMs);
    reconnectDelayMs = std::min (2 * reconnectDelayMs, longestReconnectDelayMs);
}

void SpeakersEngine::reconnectOutput()
{
    if (sink != nullptr && outputLostNow)
        sink->reconnectOutput();
}

void SpeakersEngine::letStreamsGo()
{
    if (! outputLostNow)
        return;
    if (! outputMoving)
    {
        outputMoving = true;
        inRouterChange = true;
        applyToRouter();
        inRouterChange = false;
    }
    // Still not linked, whether or not the stream reported an error: try again, and check
    // again after the next pause.
    startTimer (loop, reconnectTimer, reconnectDelayMs);
    startTimer (loop, letGoTimer, reconnectDelayMs + letGoAfterMs);
    reconnectDelayMs = std::min (2 * reconnectDelayMs, longestReconnectDelayMs);
}

void SpeakersEngine::outputLinked()
{
    reconnectDelayMs = firstReconnectDelayMs;
    outputLostNow = false;
    if (! outputMoving)
        return;
    outputMoving = false;
    inRouterChange = true;
    applyToRouter();
    inRouterChange = false;
}

bool SpeakersEngine::isActive() const
{
    LoopLock lock (loop);
    return wantedOn && router != nullptr && router->isActive() && ! outputMoving;
}

std::string SpeakersEngine::getChosenDevice() const
{
    LoopLock lock (loop);
    return router != nullptr ? router->getChosenDevice() : std::string();
}

std::string SpeakersEngine::getChosenDescription() const
{
    LoopLock lock (loop);
    return router != nullptr ? router->getChosenDescription() : std::string();
}

std::string SpeakersEngine::describeState() const
{
    LoopLock lock (loop);
    // Switched off, the router still takes the streams (the sink passes them on untouched).
    if (! wantedOn)
        return "switched off";
    if (router != nullptr && router->isActive() && outputMoving)
        return "connecting Murvo's output to the device";
    return router != nullptr ? router->describeState() : std::string();
}

std::string SpeakersEngine::describeDevices() const
{
    LoopLock lock (loop);
    return router != nullptr ? router->describeDevices() : std::string();
}
