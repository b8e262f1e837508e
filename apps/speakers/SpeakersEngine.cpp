#include "SpeakersEngine.h"

#include "MurvoSink.h"
#include "OutputRouter.h"

#include <pipewire/pipewire.h>

#include <cerrno>
#include <cstring>

struct SpeakersEngine::CoreListener
{
    spa_hook hook {};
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
            router.reset();
            sink.reset();
            if (core != nullptr)
            {
                // Let the daemon see the routing entries removed before the connection goes.
                pw_core_sync (core, PW_ID_CORE, 0);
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

    context = pw_context_new (pw_thread_loop_get_loop (loop), nullptr, 0);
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
        e.error = [] (void* data, uint32_t id, int, int res, const char*)
        {
            // The connection itself failed: the daemon quit or restarted.
            if (id == PW_ID_CORE && res == -EPIPE)
                static_cast<SpeakersEngine*> (data)->broken.store (true);
        };
        return e;
    }();
    pw_core_add_listener (core, &coreListener->hook, &events, this);

    router = std::make_unique<OutputRouter> (core, [this] { followDevice(); });
    return {};
}

void SpeakersEngine::configure (const std::string& device, bool on)
{
    LoopLock lock (loop);
    if (router != nullptr)
        router->configure (device, on);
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
    sink.reset();
    if (! device.empty())
        sink = std::make_unique<MurvoSink> (core, processing, device, positions);
    inRouterChange = false;
}

bool SpeakersEngine::isActive() const
{
    LoopLock lock (loop);
    return router != nullptr && router->isActive();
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
    return router != nullptr ? router->describeState() : std::string();
}

std::string SpeakersEngine::describeDevices() const
{
    LoopLock lock (loop);
    return router != nullptr ? router->describeDevices() : std::string();
}
