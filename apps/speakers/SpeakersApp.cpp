/*
 * Holds the app's settings, the audio processing and the PipeWire engine in step, under one mutex.
 * Commands from handle, and the editor's knob as seen by tick, update settings; applyAndSave
 * pushes them to the processing and the engine and writes the file. tick also rebuilds the engine
 * when PipeWire breaks. getSummary and describe report state for the window and for status
 * queries.
 */
#include "SpeakersApp.h"

#include <cstdio>
#include <iostream>
#include <sstream>

SpeakersApp::SpeakersApp (std::string path)
    : settingsPath (std::move (path))
{
    // load reports a damaged file through warning; the constructor still goes on with whatever
    // settings load returned.
    std::string warning;
    settings = SpeakersSettings::load (settingsPath, &warning);
    if (! warning.empty())
        std::cerr << "murvo-speakers: " << warning << std::endl;

    processing.setBass (settings.bass);
    processing.setOn (settings.on);
}

// Resetting the engine first lets it take its routing back before the process exits; a knob change
// still waiting out its one-second rest is saved here so it is not lost.
SpeakersApp::~SpeakersApp()
{
    std::lock_guard<std::mutex> lock (mutex);
    engine.reset();
    if (knobMovedAt.has_value())
        save();
}

std::string SpeakersApp::start()
{
    std::lock_guard<std::mutex> lock (mutex);
    // If start fails, the engine is dropped so that tick sees no engine and keeps retrying the
    // connection.
    engine = std::make_unique<SpeakersEngine> (processing);
    auto error = engine->start();
    if (error.empty())
        engine->configure (settings.device, settings.on);
    else
        engine.reset();
    return error;
}

void SpeakersApp::tick()
{
    tick (std::chrono::steady_clock::now());
}

// The caller passes now, so the one-second rest can be checked against any chosen time. Example:
// the knob changes Bass at t=0 and rests; ticks at 0.2, 0.4 and so on find Bass unchanged, and the
// tick with now at 1.0 or later saves. Any further change resets knobMovedAt to that tick's time.
void SpeakersApp::tick (std::chrono::steady_clock::time_point now)
{
    std::lock_guard<std::mutex> lock (mutex);

    // The editor's knob sets Bass on the processor directly. While it moves, the file is left
    // alone; it is saved once the knob has rested for a second.
    const float bass = processing.getBass();
    // Bass set through handle is copied to the processing in applyAndSave, so it compares equal
    // here and does not start the knob timer.
    if (bass != settings.bass)
    {
        settings.bass = bass;
        knobMovedAt = now;
    }
    else if (knobMovedAt.has_value() && now - *knobMovedAt >= std::chrono::seconds (1))
    {
        knobMovedAt.reset();
        save();
    }

    if (engine != nullptr && ! engine->isBroken())
        return;

    // PipeWire went away: drop the old connection at once, then try again every second.
    engine.reset();
    // The counter runs on across broken ticks and is reset only after a try. With the windowless
    // loop's 200 ms ticks, every fifth tick, about once a second, makes an attempt.
    if (++ticksSinceConnectAttempt < 5)
        return;
    ticksSinceConnectAttempt = 0;

    // A new engine replaces the member only once it has started, so a failed try leaves engine
    // null for the next count.
    auto fresh = std::make_unique<SpeakersEngine> (processing);
    if (fresh->start().empty())
    {
        fresh->configure (settings.device, settings.on);
        engine = std::move (fresh);
        std::cerr << "murvo-speakers: connected to PipeWire again" << std::endl;
    }
}

void SpeakersApp::applyAndSave()
{
    processing.setBass (settings.bass);
    processing.setOn (settings.on);
    if (engine != nullptr)
        engine->configure (settings.device, settings.on);
    // Whatever the knob changed is written by this save, so the pending knob save is cancelled.
    knobMovedAt.reset();
    save();
}

void SpeakersApp::save()
{
    if (const auto error = settings.save (settingsPath); ! error.empty())
        std::cerr << "murvo-speakers: " << error << std::endl;
}

std::vector<std::pair<std::string, std::string>> SpeakersApp::outputsOf (const std::string& devices)
{
    std::vector<std::pair<std::string, std::string>> outputs;
    std::istringstream lines (devices);
    std::string line;
    // Lines without a tab are skipped. Everything after the first tab is the description, so
    // "a\tb\tc" gives the name "a" and the description "b\tc" before printable is applied.
    while (std::getline (lines, line))
        if (const auto tab = line.find ('\t'); tab != std::string::npos)
            outputs.emplace_back (SpeakersSettings::printable (line.substr (0, tab)), SpeakersSettings::printable (line.substr (tab + 1)));
    return outputs;
}

bool SpeakersApp::hasOutput (const std::string& devices, const std::string& name)
{
    for (const auto& output : outputsOf (devices))
        if (output.first == name)
            return true;
    return false;
}

std::string SpeakersApp::describeSaved (const SpeakersSettings& s)
{
    char bass[32];
    // Bass is written with three decimals, so 0.4 prints as "0.400".
    std::snprintf (bass, sizeof (bass), "%.3f", (double) s.bass);
    return std::string ("on: ") + (s.on ? "yes" : "no") + "\nbass: " + bass
         + "\ndevice: " + (s.device.empty() ? "(the built-in speakers)" : s.device) + "\n";
}

// Called only from handle, which already holds the mutex.
std::string SpeakersApp::describe()
{
    auto text = "running: yes\n" + describeSaved (settings);
    if (engine == nullptr)
        return text + "pipewire: not connected (waiting for it)\nactive: no\n";

    const auto chosen = engine->getChosenDevice();
    const auto state = engine->describeState();
    const bool noSpeakers = state.rfind ("no built-in speakers", 0) == 0;
    // When the engine's state begins with "no built-in speakers", that state itself stands in for
    // the missing device.
    text += "applies to: " + (! chosen.empty() ? chosen : noSpeakers ? state : std::string ("(not present; waiting)")) + "\n";
    text += std::string ("active: ") + (engine->isActive() ? "yes" : "no") + "\n";
    if (! state.empty())
        text += "why not: " + state + "\n";
    text += "outputs:\n";
    for (const auto& [name, description] : outputsOf (engine->describeDevices()))
        text += "  " + name + "\t" + description + "\n";
    return text;
}

std::string SpeakersApp::handle (const std::string& command)
{
    std::lock_guard<std::mutex> lock (mutex);

    // The command splits at the first space only, so "device A B" gives the argument "A B". A verb
    // that must stand alone but comes with an argument, such as "on x", falls through to "unknown
    // command".
    const auto space = command.find (' ');
    const auto verb = command.substr (0, space);
    const auto argument = space == std::string::npos ? std::string() : command.substr (space + 1);

    if (verb == "status" && argument.empty())
        return describe();

    if (verb == "show" && argument.empty())
    {
        if (! windowAvailable.load())
            return "error: it runs without a window (no display was available when it started)\n";
        showRequested.store (true);
        return "ok\n";
    }

    if (verb == "on" && argument.empty())
        settings.on = true;
    else if (verb == "off" && argument.empty())
        settings.on = false;
    else if (verb == "bass")
    {
        if (! SpeakersSettings::parseBass (argument, settings.bass))
            return "error: Bass must be a number from 0 to 1\n";
    }
    else if (verb == "device")
    {
        // An empty name is accepted and means the built-in speakers.
        if (! argument.empty() && ! SpeakersSettings::isValidDeviceName (argument))
            return "error: not a device name\n";
        settings.device = argument;
    }
    else
    {
        return "error: unknown command\n";
    }

    applyAndSave();

    // Kept all the same: a USB device plugged in later gets Murvo then.
    if (verb == "device" && ! argument.empty() && engine != nullptr && ! hasOutput (engine->describeDevices(), argument))
        return "note: there is no output named " + argument + " now; Murvo applies to it once it appears\n";
    return "ok\n";
}

SpeakersApp::Summary SpeakersApp::getSummary()
{
    std::lock_guard<std::mutex> lock (mutex);
    Summary summary;
    summary.on = settings.on;
    summary.connected = engine != nullptr;
    summary.device = engine != nullptr ? SpeakersSettings::printable (engine->getChosenDescription()) : std::string();
    summary.active = engine != nullptr && engine->isActive();
    summary.reason = engine != nullptr ? SpeakersSettings::printable (engine->describeState()) : std::string();
    summary.wantedDevice = settings.device;
    if (engine != nullptr)
        summary.outputs = outputsOf (engine->describeDevices());
    return summary;
}

// The checks run in order, so a disconnected or switched-off state wins over any reason the engine
// gives.
std::string SpeakersApp::explain (const Summary& summary)
{
    if (! summary.connected)
        return "PipeWire is not running";
    if (! summary.on)
        return "switched off";
    if (summary.active)
        return "active";
    if (! summary.reason.empty())
        return summary.reason;
    if (summary.device.empty())
        return summary.wantedDevice.empty() ? "no built-in speakers found \xe2\x80\x94 choose an output"
                                            : "the output is not there";
    return "starting";
}
