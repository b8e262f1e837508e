#include "SpeakersApp.h"

#include <cstdio>
#include <iostream>

SpeakersApp::SpeakersApp (std::string path)
    : settingsPath (std::move (path))
{
    std::string warning;
    settings = SpeakersSettings::load (settingsPath, &warning);
    if (! warning.empty())
        std::cerr << "murvo-speakers: " << warning << std::endl;

    processing.setBass (settings.bass);
    processing.setOn (settings.on);
}

SpeakersApp::~SpeakersApp()
{
    std::lock_guard<std::mutex> lock (mutex);
    engine.reset();
}

std::string SpeakersApp::start()
{
    std::lock_guard<std::mutex> lock (mutex);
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
    std::lock_guard<std::mutex> lock (mutex);

    const float bass = processing.getBass();
    if (bass != settings.bass)
    {
        settings.bass = bass;
        applyAndSave();
    }

    if (engine != nullptr && ! engine->isBroken())
        return;

    // PipeWire went away: drop the old connection at once, then try again every second.
    engine.reset();
    if (++ticksSinceConnectAttempt < 5)
        return;
    ticksSinceConnectAttempt = 0;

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

    if (const auto error = settings.save (settingsPath); ! error.empty())
        std::cerr << "murvo-speakers: " << error << std::endl;
}

std::string SpeakersApp::describeSaved (const SpeakersSettings& s)
{
    char bass[32];
    std::snprintf (bass, sizeof (bass), "%.3f", (double) s.bass);
    return std::string ("on: ") + (s.on ? "yes" : "no") + "\nbass: " + bass
         + "\ndevice: " + (s.device.empty() ? "(the built-in speakers)" : s.device) + "\n";
}

std::string SpeakersApp::describe()
{
    auto text = "running: yes\n" + describeSaved (settings);
    if (engine == nullptr)
        return text + "pipewire: not connected (waiting for it)\nactive: no\n";

    const auto chosen = engine->getChosenDevice();
    const auto state = engine->describeState();
    const bool noSpeakers = state.rfind ("no built-in speakers", 0) == 0;
    text += "applies to: " + (! chosen.empty() ? chosen : noSpeakers ? state : std::string ("(not present; waiting)")) + "\n";
    text += std::string ("active: ") + (engine->isActive() ? "yes" : "no") + "\n";
    if (! state.empty())
        text += "why not: " + state + "\n";
    text += "outputs:\n";
    const auto devices = engine->describeDevices();
    size_t start = 0;
    while (start < devices.size())
    {
        const auto end = devices.find ('\n', start);
        text += "  " + devices.substr (start, end - start) + "\n";
        start = end + 1;
    }
    return text;
}

std::string SpeakersApp::handle (const std::string& command)
{
    std::lock_guard<std::mutex> lock (mutex);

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
        if (! argument.empty() && ! SpeakersSettings::isValidDeviceName (argument))
            return "error: not a device name\n";
        settings.device = argument;
    }
    else
    {
        return "error: unknown command\n";
    }

    applyAndSave();
    return "ok\n";
}

SpeakersApp::Summary SpeakersApp::getSummary()
{
    std::lock_guard<std::mutex> lock (mutex);
    Summary summary;
    summary.on = settings.on;
    summary.connected = engine != nullptr;
    summary.device = engine != nullptr ? engine->getChosenDescription() : std::string();
    summary.active = engine != nullptr && engine->isActive();
    return summary;
}
