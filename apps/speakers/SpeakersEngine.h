#pragma once

#include "SpeakersProcessing.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct spa_source;
class MurvoSink;
class OutputRouter;

//==============================================================================
/**
    The app's connection to PipeWire: a thread loop with its context and core, Murvo's sink
    feeding the chosen device, and the router that sends streams through it.

    The sink is made for the device the router chooses and made again when that changes; while
    no device is chosen (unplugged, or not there yet) there is no sink and nothing is routed.
    When the daemon goes away (it quit or restarted), isBroken turns true; the owner then makes
    a new engine, which connects again. Destroying the engine removes what the router wrote in
    the session manager's metadata and waits (at most 2 s) for the daemon to confirm it before
    it disconnects.

    Threads: construction, configure, the getters and destruction from one controlling thread
    (the app's main thread); they lock the thread loop where they touch PipeWire objects.
    Audio runs on PipeWire's data thread through SpeakersProcessing.
*/
class SpeakersEngine
{
public:
    explicit SpeakersEngine (SpeakersProcessing& processing);
    ~SpeakersEngine();

    /** Connects to the daemon; an empty string on success, otherwise why not. */
    std::string start();

    /** Applies the settings' device (empty: the built-in speakers) and on/off (off, the
        streams stay routed through the sink, and the processing passes them on untouched). */
    void configure (const std::string& device, bool on);

    bool isBroken() const noexcept            { return broken.load(); }
    /** True while Murvo is on, streams are routed through it and its output is linked. */
    bool isActive() const;
    /** The device Murvo applies to, or empty when it is not there. */
    std::string getChosenDevice() const;
    /** The chosen device's description, for people. */
    std::string getChosenDescription() const;
    std::string describeDevices() const;
    /** Why Murvo does not process now ("switched off", "no built-in speakers found — choose
        an output"...), or empty while it does. */
    std::string describeState() const;

private:
    SpeakersProcessing& processing;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    struct CoreListener;
    std::unique_ptr<CoreListener> coreListener;
    std::unique_ptr<OutputRouter> router;
    std::unique_ptr<MurvoSink> sink;
    std::atomic<bool> broken { false };
    /** The sync sent when closing, and whether the daemon answered it. */
    std::atomic<int> syncSeq { -1 };
    std::atomic<bool> synced { false };
    bool inRouterChange = false;
    /** What configure asked for (loop thread, or with the loop locked). */
    std::string wantedDevice;
    bool wantedOn = true;
    /** True from the moment the sink's output is sent to a device until it is linked there. */
    bool outputMoving = false;
    /** Connects a lost output again (loop thread), after reconnectDelayMs, which doubles with
        every try that does not reach a link and starts again at its first value once one does. */
    spa_source* reconnectTimer = nullptr;
    int reconnectDelayMs = firstReconnectDelayMs;
    static constexpr int firstReconnectDelayMs = 20, longestReconnectDelayMs = 2000;
    /** Lets the streams go when a lost output is not linked again within letGoAfterMs: a quick
        reconnection keeps them on the sink (moving them away and back costs more silence than
        it saves), one that fails does not leave them playing nowhere. While the output stays
        unlinked it then tries again after every pause. */
    spa_source* letGoTimer = nullptr;
    bool outputLostNow = false;
    static constexpr int letGoAfterMs = 250;

    void applyToRouter();
    /** Called on the loop thread when a link from the sink's output appears. */
    void outputLinked();
    /** Called on the loop thread when the sink's output failed or was disconnected: it is
        connected again, and the streams are let go (they play on the device directly) if that
        takes longer than letGoAfterMs, until it is linked again. */
    void outputLost();
    void reconnectOutput();
    void letStreamsGo();

    /** Called on the loop thread whenever the router re-evaluated: follows the chosen device. */
    void followDevice();
};
