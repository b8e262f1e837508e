#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

//==============================================================================
/**
    The local control channel of a running murvo-speakers: a Unix socket at
    $XDG_RUNTIME_DIR/murvo-speakers.sock, readable and writable by the user only (0600), that
    takes one command line per connection ("bass 0.4", "on", "off", "device NAME", "status";
    it ends at its newline) and answers with text. A connection from any other user is closed
    unanswered (the peer's uid is checked), and no command is longer than 512 bytes. The
    client checks the server's uid the same way.

    XDG_RUNTIME_DIR must be the user's own folder with mode 0700, or neither side uses it.
    The server holds an flock on $XDG_RUNTIME_DIR/murvo-speakers.lock for as long as it
    exists, so only one instance runs, however close together two start.

    Threads: the server answers on a thread of its own and calls the handler there; stop (or
    the destructor) ends that thread. request is a plain blocking client call.
*/
class ControlChannel
{
public:
    using Handler = std::function<std::string (const std::string& command)>;

    ControlChannel() = default;
    ~ControlChannel();

    /** The socket's path, or empty when XDG_RUNTIME_DIR is unset or not an absolute path. */
    static std::string socketPath();

    /** Why XDG_RUNTIME_DIR cannot hold the socket (unset, not absolute, not a folder, another
        user's, or open to others), or empty when it can. */
    static std::string checkRuntimeFolder();

    /** Starts answering on the socket. An empty string on success, otherwise why not:
        alreadyRunning while another instance holds the lock, or why the socket cannot be
        made. */
    std::string start (Handler handler);
    static constexpr const char* alreadyRunning = "murvo-speakers is already running";
    void stop();

    enum class Reply { answered, nobodyListening, failed };
    /** Sends command to a running instance; its answer goes to answer. failed leaves why in
        answer when the channel itself is unsafe (see checkRuntimeFolder, or a socket of
        another user's). */
    static Reply request (const std::string& command, std::string& answer);

private:
    int listening = -1, lockFile = -1;
    int wakePipe[2] { -1, -1 };
    std::string path;
    std::thread thread;
    Handler handler;

    void serve();
    void answer (int connection);
};
