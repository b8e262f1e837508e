// murvo-speakers: Murvo on the computer's own speakers, for everything played there.
//
//   murvo-speakers [--background]           runs the app (a window, or none with --background)
//   murvo-speakers --bass X | --on | --off | --device NAME | --status
//                                           acts on the running app, or on the saved settings
//                                           when none runs
//   murvo-speakers --autostart on|off       starts it in the background at login, or not

#include "Autostart.h"
#include "ControlChannel.h"
#include "SpeakersApp.h"
#include "SpeakersWindow.h"

#include <pipewire/pipewire.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
    std::atomic<bool> quitRequested { false };

    void requestQuit (int)
    {
        quitRequested.store (true);
    }

    void printUsage (std::ostream& out)
    {
        out       << "usage: murvo-speakers [--background]\n"
                  << "       murvo-speakers [--bass X] [--on | --off] [--device NAME] [--status]\n"
                  << "       murvo-speakers --autostart on|off\n"
                  << "  --background     start with the window hidden (closing the window does the same;\n"
                  << "                   starting murvo-speakers again shows it)\n"
                  << "  --bass X         Bass, from 0 to 1\n"
                  << "  --on, --off      switch Murvo on or off\n"
                  << "  --device NAME    the output Murvo applies to (a PipeWire node name, as --status\n"
                  << "                   lists them); \"\" for the built-in speakers\n"
                  << "  --status         what is set, where Murvo applies and whether it is active now\n"
                  << "  --autostart on|off  start in the background at login, or not\n"
                  << "  --help           this text\n";
    }

    int usage (const std::string& problem)
    {
        std::cerr << "murvo-speakers: " << problem << "\n";
        printUsage (std::cerr);
        return 2;
    }

    /** True when a PipeWire daemon answers (for the message when no app runs). */
    bool pipewireAnswers()
    {
        pw_init (nullptr, nullptr);
        auto* loop = pw_main_loop_new (nullptr);
        auto* context = loop != nullptr ? pw_context_new (pw_main_loop_get_loop (loop), nullptr, 0) : nullptr;
        auto* core = context != nullptr ? pw_context_connect (context, nullptr, 0) : nullptr;
        const bool answers = core != nullptr;
        if (core != nullptr)
            pw_core_disconnect (core);
        if (context != nullptr)
            pw_context_destroy (context);
        if (loop != nullptr)
            pw_main_loop_destroy (loop);
        return answers;
    }

    /** Sends the commands to the running app, or applies them to the saved settings. */
    int runCommands (const std::vector<std::string>& commands)
    {
        int status = 0;
        bool anyAnswered = false;
        for (const auto& command : commands)
        {
            std::string answer;
            const auto reply = ControlChannel::request (command, answer);
            if (reply == ControlChannel::Reply::failed)
            {
                std::cerr << "murvo-speakers: " << (answer.empty() ? std::string ("the running app did not answer") : answer) << "\n";
                return 1;
            }
            if (reply == ControlChannel::Reply::nobodyListening)
            {
                if (anyAnswered)
                {
                    std::cerr << "murvo-speakers: the running app stopped\n";
                    return 1;
                }
                break;
            }
            anyAnswered = true;
            if (answer.rfind ("error:", 0) == 0)
            {
                std::cerr << "murvo-speakers: " << answer.substr (7);
                status = 1;
            }
            else if (answer.rfind ("note: ", 0) == 0)
            {
                std::cerr << "murvo-speakers: " << answer.substr (6);
            }
            else if (answer != "ok\n")
            {
                std::cout << answer;
            }
        }
        if (anyAnswered)
            return status;

        // No app runs: the commands change what it will start with.
        const auto path = SpeakersSettings::defaultPath();
        std::string warning;
        auto settings = SpeakersSettings::load (path, &warning);
        if (! warning.empty())
            std::cerr << "murvo-speakers: " << warning << "\n";

        bool changed = false;
        for (const auto& command : commands)
        {
            const auto space = command.find (' ');
            const auto verb = command.substr (0, space);
            const auto argument = space == std::string::npos ? std::string() : command.substr (space + 1);
            if (verb == "bass")
                SpeakersSettings::parseBass (argument, settings.bass);
            else if (verb == "on" || verb == "off")
                settings.on = verb == "on";
            else if (verb == "device")
                settings.device = argument;
            changed = changed || verb != "status";
            if (verb == "status")
                std::cout << "running: no\n" << SpeakersApp::describeSaved (settings)
                          << "pipewire: " << (pipewireAnswers() ? "running" : "not running") << "\n";
        }

        if (changed)
        {
            if (const auto error = settings.save (path); ! error.empty())
            {
                std::cerr << "murvo-speakers: " << error << "\n";
                return 1;
            }
            std::cerr << "murvo-speakers: not running; saved for its next start"
                      << (pipewireAnswers() ? "" : " (PipeWire is not running either)") << "\n";
        }
        return 0;
    }

    /** Asks the running instance to show its window: 0 when it does, 1 (and why) when it
        cannot or does not answer. */
    int handOver (ControlChannel::Reply reply, const std::string& answer)
    {
        if (reply == ControlChannel::Reply::answered && answer == "ok\n")
            return 0;
        if (reply == ControlChannel::Reply::answered)
            std::cerr << "murvo-speakers: already running; " << (answer.rfind ("error: ", 0) == 0 ? answer.substr (7) : answer);
        else
            std::cerr << "murvo-speakers: already running, but " << (answer.empty() ? std::string ("it does not answer") : answer) << "\n";
        return 1;
    }

    /** A second start while the first is still starting: waits (at most 10 s) for the first
        one's control channel, then hands over to it. */
    int handOverWhenAnswering()
    {
        std::string answer;
        auto reply = ControlChannel::Reply::nobodyListening;
        for (int attempt = 0; attempt < 100 && reply == ControlChannel::Reply::nobodyListening; ++attempt)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            reply = ControlChannel::request ("show", answer);
        }
        return handOver (reply, answer);
    }

    /** The app itself: PipeWire, the control channel, and the window unless background. */
    int runApp (bool background)
    {
        // In the background the window exists hidden, so that starting the app again (its
        // menu entry) can show it; with no display at all the app runs without one.
        const bool display = isDisplayAvailable();
        if (! background && ! display)
        {
            std::cerr << "murvo-speakers: no display for the window (DISPLAY is not set or does not answer); use --background\n";
            return 1;
        }

        SpeakersApp app (SpeakersSettings::defaultPath());
        ControlChannel control;
        if (const auto error = control.start ([&app] (const std::string& command) { return app.handle (command); }); ! error.empty())
        {
            if (error == ControlChannel::alreadyRunning)
                return handOverWhenAnswering();
            std::cerr << "murvo-speakers: " << error << "\n";
            return 1;
        }

        // Started before the sound server (autostart racing it at login): the app waits for
        // it and connects when it appears.
        if (const auto error = app.start(); ! error.empty())
            std::cerr << "murvo-speakers: " << error << "; waiting for it" << std::endl;

        std::signal (SIGINT, requestQuit);
        std::signal (SIGTERM, requestQuit);

        if (! display)
        {
            while (! quitRequested.load())
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (200));
                app.tick();
            }
            return 0;
        }

        return runWindow (app, quitRequested, background);
    }
}

int main (int argc, char** argv)
{
    std::vector<std::string> commands;
    bool background = false;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--background")
            background = true;
        else if (arg == "--on" || arg == "--off" || arg == "--status")
            commands.push_back (arg.substr (2));
        else if (arg == "--bass" || arg == "--device")
        {
            if (i + 1 >= argc)
                return usage (arg + " needs a value");
            const std::string value = argv[++i];
            float bass;
            if (arg == "--bass" && ! SpeakersSettings::parseBass (value, bass))
                return usage ("--bass takes a number from 0 to 1, not '" + value.substr (0, 32) + "'");
            if (arg == "--device" && ! value.empty() && ! SpeakersSettings::isValidDeviceName (value))
                return usage ("--device takes an output's node name (murvo-speakers --status lists them)");
            commands.push_back (arg.substr (2) + " " + value);
        }
        else if (arg == "--autostart")
        {
            const std::string value = i + 1 < argc ? argv[++i] : "";
            if (value != "on" && value != "off")
                return usage ("--autostart takes on or off");
            char program[4096];
            const auto length = ::readlink ("/proc/self/exe", program, sizeof (program) - 1);
            const auto error = Autostart::set (value == "on", length > 0 ? Autostart::programPath (std::string (program, (size_t) length)) : std::string());
            if (! error.empty())
            {
                std::cerr << "murvo-speakers: " << error << "\n";
                return 1;
            }
            std::cout << (value == "on" ? "murvo-speakers will start at login (" + Autostart::entryPath() + ")\n"
                                        : std::string ("murvo-speakers will not start at login\n"));
            return 0;
        }
        else if (arg == "--help" || arg == "-h")
        {
            std::cout << "murvo-speakers: Murvo on the computer's own speakers\n";
            printUsage (std::cout);
            return 0;
        }
        else
            return usage ("unknown option '" + arg.substr (0, 64) + "'");
    }

    if (! commands.empty())
    {
        if (background)
            return usage ("--background starts the app; it takes no other option");
        return runCommands (commands);
    }

    // Already running: starting it again brings its window back.
    std::string answer;
    if (const auto reply = ControlChannel::request ("show", answer); reply != ControlChannel::Reply::nobodyListening)
        return handOver (reply, answer);

    return runApp (background);
}
