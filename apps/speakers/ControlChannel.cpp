/*
 * Runs a local command socket, one instance per user. start takes a lock file, binds a private
 * Unix socket in XDG_RUNTIME_DIR and starts a thread whose serve loop accepts one connection at a
 * time. answer reads one line from a same-user peer and sends back what the handler returns. stop
 * wakes that thread through a pipe, joins it and removes the socket, and the destructor calls it.
 * request is the client side.
 */
#include "ControlChannel.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
    constexpr size_t maxCommand = 512;

    bool makeAddress (const std::string& path, sockaddr_un& address)
    {
        address = {};
        address.sun_family = AF_UNIX;
        // The path and its terminating zero must fit in sun_path, which the memcpy copies with
        // size + 1. An empty path, as socketPath gives for an unusable variable, also fails.
        if (path.empty() || path.size() >= sizeof (address.sun_path))
            return false;
        std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
        return true;
    }

    bool writeAll (int fd, const std::string& text)
    {
        size_t done = 0;
        while (done < text.size())
        {
            // MSG_NOSIGNAL makes a peer that already closed give an error instead of a SIGPIPE
            // that would end the process.
            const auto n = ::send (fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += (size_t) n;
        }
        return true;
    }

    /** Reads until the peer closes its side (or, with untilNewline, until a line end came)
        or more than limit bytes came, waiting at most timeoutMs for each piece. */
    bool readAll (int fd, std::string& text, size_t limit, int timeoutMs, bool untilNewline)
    {
        char buffer[4096];
        for (;;)
        {
            pollfd p { fd, POLLIN, 0 };
            // The timeout holds for each wait, not for the whole read; a quiet peer or a poll
            // error ends the read as failed.
            if (::poll (&p, 1, timeoutMs) <= 0)
                return false;
            const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
            if (n < 0 && errno == EINTR)
                continue;
            // A server that refuses an overlong command closes with it unread, which resets
            // the connection after its answer.
            if (n < 0)
                return errno == ECONNRESET && ! text.empty();
            if (n == 0)
                return true;
            text.append (buffer, (size_t) n);
            if (text.size() > limit)
                return false;
            if (untilNewline && text.find ('\n') != std::string::npos)
                return true;
        }
    }
}

ControlChannel::~ControlChannel()
{
    stop();
    // stop runs first, so the lock is released only after the server thread has ended and the
    // socket is gone.
    if (lockFile >= 0)
        ::close (lockFile);
}

std::string ControlChannel::checkRuntimeFolder()
{
    const char* runtime = std::getenv ("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/')
        return "XDG_RUNTIME_DIR is not set to a usable folder";

    // Whoever else could write there could put a socket of their own in Murvo's place.
    struct stat info {};
    if (::stat (runtime, &info) != 0 || ! S_ISDIR (info.st_mode))
        return "XDG_RUNTIME_DIR (" + std::string (runtime) + ") is not a folder";
    // Any permission for group or others fails: a folder at 0755 is reported as "0755", with its
    // owner's uid beside this user's.
    if (info.st_uid != ::getuid() || (info.st_mode & 0077) != 0)
    {
        char mode[8];
        std::snprintf (mode, sizeof (mode), "%04o", (unsigned) (info.st_mode & 07777));
        return "XDG_RUNTIME_DIR (" + std::string (runtime) + ") must belong to this user (uid " + std::to_string (::getuid())
             + ") with mode 0700; it belongs to uid " + std::to_string (info.st_uid) + " with mode " + mode;
    }
    return {};
}

std::string ControlChannel::socketPath()
{
    const char* runtime = std::getenv ("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/')
        return {};
    return std::string (runtime) + "/murvo-speakers.sock";
}

std::string ControlChannel::start (Handler handlerToUse)
{
    if (auto problem = checkRuntimeFolder(); ! problem.empty())
        return problem;

    path = socketPath();
    sockaddr_un address;
    if (! makeAddress (path, address))
        return "XDG_RUNTIME_DIR is not set to a usable folder";

    // One instance at a time: the lock is held until this object goes (the process ends), so
    // a second start fails here even while the first is still busy starting or answering.
    if (lockFile < 0)
    {
        // The last five characters are ".sock", so the lock is "murvo-speakers.lock" in the same
        // folder.
        const auto lockPath = path.substr (0, path.size() - 5) + ".lock";
        lockFile = ::open (lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lockFile < 0)
            return "cannot open " + lockPath + ": " + std::strerror (errno);
        if (::flock (lockFile, LOCK_EX | LOCK_NB) != 0)
        {
            ::close (lockFile);
            lockFile = -1;
            return alreadyRunning;
        }
    }

    // Holding the lock, a socket there is one a killed instance left behind.
    ::unlink (path.c_str());

    listening = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listening < 0)
        return std::string ("cannot make the control socket: ") + std::strerror (errno);

    // The socket is made private before anyone can connect to it.
    const auto oldMask = ::umask (0177);
    const int bound = ::bind (listening, (sockaddr*) &address, sizeof (address));
    ::umask (oldMask);
    // The chmod repeats the 0600 that the umask gave the file bind made; the wake pipe is what
    // lets stop interrupt serve's poll.
    if (bound != 0 || ::chmod (path.c_str(), 0600) != 0 || ::listen (listening, 8) != 0 || ::pipe2 (wakePipe, O_CLOEXEC) != 0)
    {
        const auto why = std::string (std::strerror (errno));
        ::close (listening);
        listening = -1;
        return "cannot listen on " + path + ": " + why;
    }

    // The handler is in place before the thread starts, and it runs on that thread, not the
    // caller's.
    handler = std::move (handlerToUse);
    thread = std::thread ([this] { serve(); });
    return {};
}

void ControlChannel::stop()
{
    if (thread.joinable())
    {
        const char wake = 1;
        [[maybe_unused]] const auto written = ::write (wakePipe[1], &wake, 1);
        thread.join();
    }

    // Each descriptor is set to -1 after closing, so a second stop, as from the destructor, closes
    // nothing twice.
    for (int* fd : { &listening, &wakePipe[0], &wakePipe[1] })
    {
        if (*fd >= 0)
            ::close (*fd);
        *fd = -1;
    }

    if (! path.empty())
        ::unlink (path.c_str());
    path.clear();
}

void ControlChannel::serve()
{
    for (;;)
    {
        pollfd fds[2] = { { listening, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
        if (::poll (fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }

        // The wake pipe is checked before accepting, so stop ends the loop even with connections
        // waiting.
        if (fds[1].revents != 0)
            return;

        const int connection = ::accept4 (listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0)
        {
            answer (connection);
            ::close (connection);
        }
    }
}

void ControlChannel::answer (int connection)
{
    ucred peer {};
    socklen_t size = sizeof (peer);
    // Connections from another user are closed without any reply.
    if (::getsockopt (connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid())
        return;

    std::string command;
    if (! readAll (connection, command, maxCommand, 2000, true))
    {
        writeAll (connection, "error: the command is too long or incomplete\n");
        return;
    }

    // One command, up to its line end.
    command.erase (std::min (command.find ('\n'), command.size()));

    writeAll (connection, handler (command));
}

ControlChannel::Reply ControlChannel::request (const std::string& command, std::string& answer)
{
    answer.clear();
    sockaddr_un address;
    // This is checked before the folder, so an unset XDG_RUNTIME_DIR reads as no instance running
    // rather than as a failure.
    if (! makeAddress (socketPath(), address))
        return Reply::nobodyListening;

    if (auto problem = checkRuntimeFolder(); ! problem.empty())
    {
        answer = problem;
        return Reply::failed;
    }

    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Reply::failed;

    if (::connect (fd, (sockaddr*) &address, sizeof (address)) != 0)
    {
        ::close (fd);
        // A refused connection, as to a socket file with no server behind it, means no instance is
        // running.
        return Reply::nobodyListening;
    }

    // Only an instance of this user's may be told anything.
    ucred peer {};
    socklen_t size = sizeof (peer);
    if (::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid())
    {
        ::close (fd);
        answer = "the control socket " + socketPath() + " belongs to another user";
        return Reply::failed;
    }

    // Shutting the write side tells the server the command is complete. The reply is then read
    // until the server closes, up to 64 KiB, with five seconds for each piece; on failure, answer
    // may hold part of it.
    const bool ok = writeAll (fd, command + "\n") && ::shutdown (fd, SHUT_WR) == 0 && readAll (fd, answer, 65536, 5000, false);
    ::close (fd);
    return ok ? Reply::answered : Reply::failed;
}
