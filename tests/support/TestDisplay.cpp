/*
 * Keeps each test program's windows off shared X servers: useNoDisplay aims DISPLAY at a name no
 * server answers, PrivateXServer starts Xvfb and exports the display number that Xvfb reports
 * through a pipe, and DesktopScaleSetting publishes an XSETTINGS scale on whatever server DISPLAY
 * names when it is made, so it belongs after any PrivateXServer.
 */
#include "TestDisplay.h"

#include <X11/Xlib.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <vector>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport
{
    void useNoDisplay()
    {
        setenv ("DISPLAY", ":-1", 1);
    }

    PrivateXServer::PrivateXServer (int width, int height)
    {
        int fds[2];

        // Without a pipe nothing starts: pid stays -1 and display stays empty, so isRunning() is
        // false and the destructor does nothing.
        if (pipe (fds) != 0)
            return;

        const auto screen = std::to_string (width) + "x" + std::to_string (height) + "x24";
        pid = fork();

        if (pid == 0)
        {
            close (fds[0]);
            const auto fd = std::to_string (fds[1]);
            execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                    "-nolisten", "tcp", (char*) nullptr);
            _exit (127);
        }

        // The parent drops its own write end, or the read below would never reach end-of-file if
        // Xvfb died before writing.
        close (fds[1]);

        if (pid < 0)
        {
            close (fds[0]);
            return;
        }

        // Xvfb writes its display number once it accepts connections.
        std::string number;
        char c;

        while (read (fds[0], &c, 1) == 1 && c != '\n')
            number += c;

        close (fds[0]);

        if (! number.empty())
        {
            display = ":" + number;
            setenv ("DISPLAY", display.c_str(), 1);
        }
    }

    PrivateXServer::~PrivateXServer()
    {
        if (pid > 0)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }

        // DISPLAY goes back to the impossible name, not to what it was before, so nothing that
        // runs later reaches :0.
        if (! display.empty())
            useNoDisplay();
    }

    //==============================================================================
    namespace
    {
        /** The XSETTINGS property holding one integer setting, in this machine's byte order:
            a header (byte order, serial, count), then the setting (type 0 for integer, name
            length, name padded to four bytes, last-change serial, value). */
        std::vector<unsigned char> integerSettings (const char* name, std::int32_t value)
        {
            std::vector<unsigned char> bytes;
            const auto put = [&bytes] (const void* data, std::size_t size)
            {
                const auto* p = static_cast<const unsigned char*> (data);
                bytes.insert (bytes.end(), p, p + size);
            };

            const std::uint32_t one = 1;
            // A uint32 holding 1 has 1 in its first byte only on a little-endian machine, which
            // XSETTINGS marks as LSBFirst.
            const unsigned char byteOrder = *reinterpret_cast<const unsigned char*> (&one) == 1 ? LSBFirst : MSBFirst;
            const unsigned char padding[3] = {};
            const std::uint32_t serial = 0, count = 1, lastChange = 0;
            const std::uint16_t nameLength = (std::uint16_t) std::strlen (name);
            const unsigned char type = 0, unused = 0;

            put (&byteOrder, 1);
            put (padding, 3);
            put (&serial, 4);
            put (&count, 4);
            put (&type, 1);
            put (&unused, 1);
            put (&nameLength, 2);
            put (name, nameLength);
            // Pads the name to a multiple of four bytes: Gdk/WindowScalingFactor has 23
            // characters, so (4 - 3) % 4 = 1 zero byte follows, 24 in all; a name of length 24
            // gets (4 - 0) % 4 = 0.
            bytes.resize (bytes.size() + ((4 - nameLength % 4) % 4), 0);
            put (&lastChange, 4);
            put (&value, 4);
            return bytes;
        }
    }

    DesktopScaleSetting::DesktopScaleSetting (int scalingFactor)
    {
        auto* display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return;

        connection = display;
        // An unmapped 1x1 window whose only jobs are to hold the property and to own the
        // selection.
        const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), -10, -10, 1, 1, 0, 0, 0);
        const auto settingsAtom = XInternAtom (display, "_XSETTINGS_SETTINGS", False);
        const auto selection = XInternAtom (display, "_XSETTINGS_S0", False);

        const auto bytes = integerSettings ("Gdk/WindowScalingFactor", scalingFactor);
        XChangeProperty (display, window, settingsAtom, settingsAtom, 8, PropModeReplace,
                         bytes.data(), (int) bytes.size());
        XSetSelectionOwner (display, selection, window, CurrentTime);
        XSync (display, False);

        // Checked against the server's answer, so set is true only once the server reports this
        // window as the owner.
        set = XGetSelectionOwner (display, selection) == window;
    }

    // Closing the connection destroys its window, which gives up the selection and withdraws the
    // setting.
    DesktopScaleSetting::~DesktopScaleSetting()
    {
        if (connection != nullptr)
            XCloseDisplay (static_cast<Display*> (connection));
    }
}
