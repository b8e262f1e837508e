#pragma once

#include "SpeakersEngine.h"
#include "SpeakersProcessing.h"
#include "SpeakersSettings.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

//==============================================================================
/**
    A running murvo-speakers: its settings, the processing, and the PipeWire engine, kept in
    step. Commands from the control channel and the window change the settings, apply them at
    once and save them.

    Threads: handle may be called from the control channel's thread and tick from the main
    thread; a mutex serialises them (neither is called from PipeWire's threads, which never
    take it). The processing is shared with PipeWire's data thread through its atomics.
*/
class SpeakersApp
{
public:
    /** Loads the settings from settingsPath (a warning for a damaged file goes to stderr). */
    explicit SpeakersApp (std::string settingsPath);
    ~SpeakersApp();

    /** Connects to PipeWire; an empty string on success, otherwise why not. */
    std::string start();

    /** Runs one control command ("bass 0.4", "on", "off", "device NAME", "status", "show")
        and returns the answer: "ok\n", the status, "note: ...\n" (done, but the listener
        should know something: the device named is not there now), or "error: ...\n". "show" asks the window
        to come back (see takeShowRequest); without a window it is an error. */
    std::string handle (const std::string& command);

    /** Called a few times a second: reconnects after PipeWire went away, and saves a Bass
        that the editor's knob changed once the knob has rested for a second (never while
        it moves). now is the time of the call. */
    void tick();
    void tick (std::chrono::steady_clock::time_point now);

    SpeakersProcessing& getProcessing() noexcept  { return processing; }

    /** Whether a window exists that "show" can bring back (set by the window's owner). */
    void setWindowAvailable (bool available) noexcept  { windowAvailable.store (available); }
    /** True once after a "show" command (polled by the window on the main thread). */
    bool takeShowRequest() noexcept                   { return showRequested.exchange (false); }

    /** What the window's strip shows. */
    struct Summary
    {
        bool on = false, active = false, connected = false;
        /** The chosen device's description; empty while it is not there. */
        std::string device;
        /** The output named in the settings; empty for the built-in speakers. */
        std::string wantedDevice;
        /** Why the router does not apply Murvo now ("the device plays another output:
            Headphones", "another output is the default", ...); empty while it does. */
        std::string reason;
        /** The outputs there are, as (node name, description) pairs, printable. */
        std::vector<std::pair<std::string, std::string>> outputs;
    };
    Summary getSummary();

    /** Why Murvo is not active, in a few words for the window ("switched off", ...), or
        "active" when it is. */
    static std::string explain (const Summary& summary);

    /** What --status prints for settings when no instance runs. */
    static std::string describeSaved (const SpeakersSettings& settings);

private:
    std::mutex mutex;
    std::string settingsPath;
    SpeakersSettings settings;
    SpeakersProcessing processing;
    std::unique_ptr<SpeakersEngine> engine;
    int ticksSinceConnectAttempt = 0;
    /** When the knob last changed Bass, while that change is not saved yet. */
    std::optional<std::chrono::steady_clock::time_point> knobMovedAt;
    std::atomic<bool> windowAvailable { false }, showRequested { false };

    void applyAndSave();
    void save();
    /** The (name, description) pairs of describeDevices' lines, printable. */
    static std::vector<std::pair<std::string, std::string>> outputsOf (const std::string& devices);
    /** True when devices (describeDevices' lines) lists an output named name. */
    static bool hasOutput (const std::string& devices, const std::string& name);
    std::string describe();
};
