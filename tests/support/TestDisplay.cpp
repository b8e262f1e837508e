#include "TestDisplay.h"

#include <csignal>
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

        if (! display.empty())
            useNoDisplay();
    }
}
