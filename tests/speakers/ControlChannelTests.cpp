// The control channel: a private socket that answers the user's commands one by one.

#include "ControlChannel.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    /** XDG_RUNTIME_DIR pointed at a fresh folder for one test. */
    struct PrivateRuntimeFolder
    {
        // A unique temporary path, made into a folder by the constructor.
        juce::TemporaryFile folder;
        // The earlier XDG_RUNTIME_DIR; empty when it was unset.
        std::string saved;

        // The folder is set to 0700 because ControlChannel refuses a runtime folder that others
        // can reach, as the test further down shows for 0755, 0770 and 0701.
        PrivateRuntimeFolder()
        {
            folder.getFile().createDirectory();
            ::chmod (folder.getFile().getFullPathName().toRawUTF8(), 0700);
            if (const char* old = std::getenv ("XDG_RUNTIME_DIR"))
                saved = old;
            ::setenv ("XDG_RUNTIME_DIR", folder.getFile().getFullPathName().toRawUTF8(), 1);
        }

        // An empty saved value unsets the variable, so a variable that was set but empty comes
        // back unset.
        ~PrivateRuntimeFolder()
        {
            if (saved.empty())
                ::unsetenv ("XDG_RUNTIME_DIR");
            else
                ::setenv ("XDG_RUNTIME_DIR", saved.c_str(), 1);
        }
    };
}

TEST (ControlChannel, CommandsAreAnsweredOnASocketOnlyTheUserCanOpen)
{
    PrivateRuntimeFolder runtime;
    ControlChannel server;
    std::vector<std::string> received;
    // The handler records each command and answers it; start() returns an empty string on success.
    ASSERT_EQ (server.start ([&received] (const std::string& command) { received.push_back (command); return "answer to " + command + "\n"; }), "");

    struct stat socketStat {};
    ASSERT_EQ (::stat (ControlChannel::socketPath().c_str(), &socketStat), 0);
    EXPECT_TRUE (S_ISSOCK (socketStat.st_mode));
    // Only the owner may read or write the socket.
    EXPECT_EQ (socketStat.st_mode & 0777, 0600u);

    std::string answer;
    EXPECT_EQ (ControlChannel::request ("bass 0.4", answer), ControlChannel::Reply::answered);
    EXPECT_EQ (answer, "answer to bass 0.4\n");

    // A second instance finds the first one running and does not take its socket.
    ControlChannel second;
    // The refused second channel leaves the first one serving, as the next request shows.
    EXPECT_EQ (second.start ([] (const std::string&) { return std::string(); }), "murvo-speakers is already running");
    EXPECT_EQ (ControlChannel::request ("on", answer), ControlChannel::Reply::answered);
    EXPECT_EQ (answer, "answer to on\n");

    server.stop();
    // The handler saw each command once and in the order sent; the refused second channel's
    // handler got none.
    EXPECT_EQ (received, (std::vector<std::string> { "bass 0.4", "on" }));
    EXPECT_EQ (ControlChannel::request ("status", answer), ControlChannel::Reply::nobodyListening);
    // stop() removes the socket file as well as stopping the answers.
    EXPECT_FALSE (juce::File (ControlChannel::socketPath()).exists());
}

TEST (ControlChannel, ASocketLeftByAKilledInstanceIsReplaced)
{
    PrivateRuntimeFolder runtime;

    // A bound socket nobody listens on, as a killed instance leaves it.
    const int stale = ::socket (AF_UNIX, SOCK_STREAM, 0);
    // Binding creates the socket file; closing it without listen() leaves a file that refuses
    // connections.
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, ControlChannel::socketPath().c_str(), sizeof (address.sun_path) - 1);
    ASSERT_EQ (::bind (stale, (sockaddr*) &address, sizeof (address)), 0);
    ::close (stale);

    ControlChannel server;
    // start() succeeds although a file already sits at the socket path.
    ASSERT_EQ (server.start ([] (const std::string&) { return std::string ("ok\n"); }), "");
    std::string answer;
    EXPECT_EQ (ControlChannel::request ("on", answer), ControlChannel::Reply::answered);
    EXPECT_EQ (answer, "ok\n");
}

TEST (ControlChannel, AnOverlongCommandIsRefusedWithoutReachingTheHandler)
{
    PrivateRuntimeFolder runtime;
    ControlChannel server;
    int calls = 0;
    ASSERT_EQ (server.start ([&calls] (const std::string&) { ++calls; return std::string ("ok\n"); }), "");

    std::string answer;
    // A command of 10007 characters still gets an answer, but an error one.
    EXPECT_EQ (ControlChannel::request ("device " + std::string (10000, 'x'), answer), ControlChannel::Reply::answered);
    // rfind at position 0 tests only whether the answer begins with "error:".
    EXPECT_EQ (answer.rfind ("error:", 0), 0u) << answer;
    server.stop();
    EXPECT_EQ (calls, 0);
}

TEST (ControlChannel, WithoutARuntimeFolderThereIsNoSocket)
{
    // The variable is overwritten after the guard saved it, so the guard's destructor still puts
    // back the value from before the test.
    PrivateRuntimeFolder runtime;
    ::setenv ("XDG_RUNTIME_DIR", "relative", 1);
    ControlChannel server;
    EXPECT_EQ (server.start ([] (const std::string&) { return std::string(); }), "XDG_RUNTIME_DIR is not set to a usable folder");
    std::string answer;
    // With no usable folder the client reports nobody listening, not a failure; contrast the
    // permission case below, which fails.
    EXPECT_EQ (ControlChannel::request ("status", answer), ControlChannel::Reply::nobodyListening);
}

TEST (ControlChannel, AnInstanceThatIsBusyOrStillStartingKeepsItsPlace)
{
    // The first instance holds the lock but does not answer yet (starting, or busy): a second
    // one must neither take over its socket nor run beside it.
    PrivateRuntimeFolder runtime;
    // Drops the socket path's last five characters and adds ".lock"; this test relies on the
    // socket path ending in a five-character suffix.
    const auto lockPath = ControlChannel::socketPath().substr (0, ControlChannel::socketPath().size() - 5) + ".lock";
    const int first = ::open (lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE (first, 0);
    // LOCK_NB makes flock fail at once rather than wait; the test holds the exclusive lock as a
    // running first instance would.
    ASSERT_EQ (::flock (first, LOCK_EX | LOCK_NB), 0);

    ControlChannel second;
    // No socket exists, and the second channel does not create one while the lock is held.
    EXPECT_EQ (second.start ([] (const std::string&) { return std::string ("ok\n"); }), ControlChannel::alreadyRunning);
    std::string answer;
    EXPECT_EQ (ControlChannel::request ("status", answer), ControlChannel::Reply::nobodyListening);

    // Once the first one has gone, the next start runs.
    ::close (first);
    // Closing the descriptor releases the flock, so this start takes the lock.
    ControlChannel third;
    EXPECT_EQ (third.start ([] (const std::string&) { return std::string ("ok\n"); }), "");
}

TEST (ControlChannel, ACommandEndsAtItsNewlineWithoutTheSenderClosing)
{
    PrivateRuntimeFolder runtime;
    ControlChannel server;
    ASSERT_EQ (server.start ([] (const std::string& command) { return "answer to " + command + "\n"; }), "");

    // A client that sends one line and waits for the answer with its side still open.
    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, ControlChannel::socketPath().c_str(), sizeof (address.sun_path) - 1);
    ASSERT_EQ (::connect (fd, (sockaddr*) &address, sizeof (address)), 0);
    // Sends 7 bytes: the command and its newline, without a terminating zero. MSG_NOSIGNAL keeps a
    // closed server from raising SIGPIPE.
    ASSERT_EQ (::send (fd, "status\n", 7, MSG_NOSIGNAL), 7);

    pollfd p { fd, POLLIN, 0 };
    // The client's write side stays open, so an answer within the second shows the server ends a
    // command at the newline rather than at end of input.
    ASSERT_EQ (::poll (&p, 1, 1000), 1) << "no answer within a second";
    char buffer[64] {};
    const auto n = ::recv (fd, buffer, sizeof (buffer) - 1, 0);
    // A failed or empty recv yields an empty string rather than a negative length.
    EXPECT_EQ (std::string (buffer, n > 0 ? (size_t) n : 0), "answer to status\n");
    ::close (fd);
}

TEST (ControlChannel, ARuntimeFolderOthersCanReachIsRefusedOnBothSides)
{
    PrivateRuntimeFolder runtime;
    const auto folder = runtime.folder.getFile().getFullPathName().toStdString();
    // Each mode gives someone besides the owner some access: others read and enter, the group
    // everything, and others enter.
    for (const mode_t mode : { 0755, 0770, 0701 })
    {
        SCOPED_TRACE (mode);
        ::chmod (folder.c_str(), mode);
        const auto problem = ControlChannel::checkRuntimeFolder();
        EXPECT_NE (problem.find ("must belong to this user"), std::string::npos) << problem;

        ControlChannel server;
        // start() refuses with the same message that checkRuntimeFolder() returned.
        EXPECT_EQ (server.start ([] (const std::string&) { return std::string ("ok\n"); }), problem);
        std::string answer;
        // The client refuses as well and passes the same message back in answer.
        EXPECT_EQ (ControlChannel::request ("status", answer), ControlChannel::Reply::failed);
        EXPECT_EQ (answer, problem);
    }

    ::chmod (folder.c_str(), 0700);
    EXPECT_EQ (ControlChannel::checkRuntimeFolder(), "");
}

TEST (ControlChannel, TheClientTellsNothingToASocketOfAnotherUsers)
{
    // Only root can make a socket that another user listens on (the kernel records the
    // listener's uid at listen()).
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to listen as another user";

    PrivateRuntimeFolder runtime;
    const int server = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, ControlChannel::socketPath().c_str(), sizeof (address.sun_path) - 1);
    // Bound by the test's own uid; the child only listens after changing its uid.
    ASSERT_EQ (::bind (server, (sockaddr*) &address, sizeof (address)), 0);

    // The pipe carries back to the parent whatever the child's connection received.
    int received[2];
    ASSERT_EQ (::pipe (received), 0);
    const pid_t child = ::fork();
    if (child == 0)
    {
        // As nobody: listen, and report whatever a client sends.
        if (::setuid (65534) != 0 || ::listen (server, 1) != 0)
            ::_exit (1);
        const int connection = ::accept (server, nullptr, nullptr);
        char buffer[64];
        const auto n = connection >= 0 ? ::recv (connection, buffer, sizeof (buffer), 0) : -1;
        // Writes nothing when recv got nothing; exiting then closes the child's end of the pipe.
        [[maybe_unused]] const auto w = ::write (received[1], buffer, n > 0 ? (size_t) n : 0);
        ::_exit (0);
    }
    ::close (received[1]);

    std::string answer;
    ControlChannel::Reply reply = ControlChannel::Reply::nobodyListening;
    // Until the child listens, connect is refused and request reports nobody listening; up to 100
    // tries 10 ms apart, about a second, wait for it.
    for (int attempt = 0; attempt < 100 && reply == ControlChannel::Reply::nobodyListening; ++attempt)
    {
        reply = ControlChannel::request ("device secret", answer);
        if (reply == ControlChannel::Reply::nobodyListening)
            ::usleep (10000);
    }
    EXPECT_EQ (reply, ControlChannel::Reply::failed);
    EXPECT_NE (answer.find ("belongs to another user"), std::string::npos) << answer;

    char buffer[64];
    // The parent closed its own write end, so read returns 0 only when the child exited having
    // written no bytes, meaning the command never reached its connection.
    EXPECT_EQ (::read (received[0], buffer, sizeof (buffer)), 0) << "the command reached the other user's socket";
    ::close (received[0]);
    ::close (server);
    int status = 0;
    ::waitpid (child, &status, 0);
}
