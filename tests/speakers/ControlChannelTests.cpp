// The control channel: a private socket that answers the user's commands one by one.

#include "ControlChannel.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
    /** XDG_RUNTIME_DIR pointed at a fresh folder for one test. */
    struct PrivateRuntimeFolder
    {
        juce::TemporaryFile folder;
        std::string saved;

        PrivateRuntimeFolder()
        {
            folder.getFile().createDirectory();
            if (const char* old = std::getenv ("XDG_RUNTIME_DIR"))
                saved = old;
            ::setenv ("XDG_RUNTIME_DIR", folder.getFile().getFullPathName().toRawUTF8(), 1);
        }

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
    ASSERT_EQ (server.start ([&received] (const std::string& command) { received.push_back (command); return "answer to " + command + "\n"; }), "");

    struct stat socketStat {};
    ASSERT_EQ (::stat (ControlChannel::socketPath().c_str(), &socketStat), 0);
    EXPECT_TRUE (S_ISSOCK (socketStat.st_mode));
    EXPECT_EQ (socketStat.st_mode & 0777, 0600u);

    std::string answer;
    EXPECT_EQ (ControlChannel::request ("bass 0.4", answer), ControlChannel::Reply::answered);
    EXPECT_EQ (answer, "answer to bass 0.4\n");

    // A second instance finds the first one answering and does not take its socket.
    ControlChannel second;
    EXPECT_EQ (second.start ([] (const std::string&) { return std::string(); }), "murvo-speakers is already running");

    server.stop();
    EXPECT_EQ (received, (std::vector<std::string> { "bass 0.4", "status" }));
    EXPECT_EQ (ControlChannel::request ("status", answer), ControlChannel::Reply::nobodyListening);
    EXPECT_FALSE (juce::File (ControlChannel::socketPath()).exists());
}

TEST (ControlChannel, ASocketLeftByAKilledInstanceIsReplaced)
{
    PrivateRuntimeFolder runtime;

    // A bound socket nobody listens on, as a killed instance leaves it.
    const int stale = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, ControlChannel::socketPath().c_str(), sizeof (address.sun_path) - 1);
    ASSERT_EQ (::bind (stale, (sockaddr*) &address, sizeof (address)), 0);
    ::close (stale);

    ControlChannel server;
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
    EXPECT_EQ (ControlChannel::request ("device " + std::string (10000, 'x'), answer), ControlChannel::Reply::answered);
    EXPECT_EQ (answer.rfind ("error:", 0), 0u) << answer;
    server.stop();
    EXPECT_EQ (calls, 0);
}

TEST (ControlChannel, WithoutARuntimeFolderThereIsNoSocket)
{
    PrivateRuntimeFolder runtime;
    ::setenv ("XDG_RUNTIME_DIR", "relative", 1);
    ControlChannel server;
    EXPECT_EQ (server.start ([] (const std::string&) { return std::string(); }), "XDG_RUNTIME_DIR is not set to a usable folder");
    std::string answer;
    EXPECT_EQ (ControlChannel::request ("status", answer), ControlChannel::Reply::nobodyListening);
}
