#pragma once

// One Zorvik per user. The first process to hold the lock "instance.lock" in the user's private
// temporary folder (base/private_folder.h) is the primary; every later launch hands its
// arguments to it over the local socket "instance.sock" beside the lock and exits. Forwarding
// needs neither a display nor Qt: it runs before the application object exists. The primary's
// side is one pollable descriptor that the application's event loop watches
// (instance_watcher_qt.h); nothing here blocks on a client.
//
// The primary answers twice: one byte at once when it took the arguments, then, once it has done
// what they ask (the windows asked for are on screen, or cannot get there), their outcome, and
// closes. A primary of an earlier build closes after the first byte: its launcher hears the end
// of the stream instead of an outcome, which counts as handed over, as it always did.
//
// Only the same user reaches the channel: the folder is 0700, the user's own and never a link;
// the server reads the peer's credentials before any byte and closes another user's connection
// unread; the client refuses a server run by another user. The lock dies with its process, so a
// killed primary leaves nothing in the way of the next launch, and two launches at once can never
// both become primary.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/private_folder.h"

namespace zorvik {

// The wire form of one launch's arguments: "ZVI1", a little-endian 32-bit count, then each
// argument as a little-endian 32-bit length and its UTF-8 bytes.
namespace InstanceMessage {
inline constexpr std::size_t maxArguments = 64;
inline constexpr std::size_t maxArgumentBytes = 8 * 1024;
inline constexpr std::size_t maxMessageBytes = 64 * 1024;  // the whole message, header included

// None when the arguments break a limit or are not UTF-8.
std::optional<std::string> encode(const std::vector<std::string>& arguments);

struct Reading {
    enum class State { incomplete, complete, invalid };
    State state = State::incomplete;
    std::vector<std::string> arguments;  // complete only
};
// Reads the bytes received so far. Invalid: a wrong magic, a limit broken, text that is not
// UTF-8, or bytes after the message's end.
Reading decode(std::string_view bytes);
}  // namespace InstanceMessage

// The primary's outcome for one launch, sent after its acknowledgement. Copies answer the same
// launch; the first answer is sent and the connection closed, later ones do nothing, and so does
// an answer after the server's reply deadline (when the launcher already heard that none came).
class InstanceReply {
public:
    static constexpr std::size_t maxTextBytes = 512;

    InstanceReply() = default;
    // Everything the launch asked for was done.
    void done() const;
    // What could not be shown ("the gallery"), in UTF-8; cut to maxTextBytes.
    void failed(const std::string& what) const;

private:
    friend class InstanceServer;
    struct Waiting;
    explicit InstanceReply(std::weak_ptr<Waiting> waiting) : waiting_(std::move(waiting)) {}
    void send(const std::string& bytes) const;

    std::weak_ptr<Waiting> waiting_;
};

// The primary's end of the channel: the lock, the listening socket and the connections being read.
class InstanceServer {
public:
    // A connection has this long to deliver its whole message.
    static constexpr double connectionDeadline = 2.0;
    // More simultaneous connections than this are closed at once.
    static constexpr std::size_t maxConnections = 32;

    ~InstanceServer();
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

    // How long a launch's outcome is waited for after its acknowledgement; then the launcher
    // hears that none came. Longer than the application needs to name what it could not show.
    double replyDeadline = 25.0;

    // Readable whenever handleEvents() has something to do (a connection, bytes, a deadline).
    int fd() const { return poll_.get(); }
    // Accepts, reads, acknowledges and drops what is ready, then closes connections past their
    // deadline and answers the launches whose outcome is late. Never blocks. Each accepted
    // message's arguments go to onArguments, in arrival order, after its sender got its
    // acknowledgement, with the reply that sends the outcome (done at once without a handler).
    void handleEvents();
    std::function<void(std::vector<std::string>, InstanceReply)> onArguments;

    std::size_t connectionCount() const { return connections_.size(); }

private:
    friend class InstanceChannel;
    struct Connection {
        FileDescriptor socket;
        std::string received;
        double deadline = 0;
    };
    InstanceServer(FileDescriptor lock, FileDescriptor listener);
    void acceptAll();
    // True when the connection is finished (answered or dropped).
    bool read(Connection& connection);
    void armTimer();

    // Keeps an acknowledged connection for its outcome.
    InstanceReply await(FileDescriptor socket);

    FileDescriptor lock_, listener_, poll_, timer_;
    std::map<int, Connection> connections_;
    std::vector<std::shared_ptr<InstanceReply::Waiting>> waiting_;
};

// Starts a launch: becomes the primary, or hands the arguments to the running one.
class InstanceChannel {
public:
    static constexpr const char* lockName = "instance.lock";
    static constexpr const char* socketName = "instance.sock";
    // How long a later launch keeps trying to reach the primary, and then to hear its answer. The
    // primary answers from its event loop, which preparing a theme or compiling shaders on a
    // loaded machine can hold for seconds; a link should not be lost to that.
    static constexpr double connectTimeout = 2.0;
    static constexpr double answerTimeout = 10.0;
    // How long a later launch waits, after the acknowledgement, for the outcome: past the
    // server's reply deadline, so that only a primary whose loop stopped runs it out.
    static constexpr double outcomeTimeout = 30.0;

    struct Launch {
        enum class Role {
            primary,      // `server` is this process's end of the channel
            forwarded,    // the primary took the arguments and did what they ask (or, of an
                          // earlier build, did not say)
            notShown,     // the primary took them but could not show a window they ask for
            unconfirmed,  // the primary took them but gave no outcome in time
            noAnswer,     // another process holds the lock but did not take the arguments
            unusable,     // the folder or the socket could not be had safely; run without a channel
            tooLong,      // the arguments break the message's limits
            vacant,       // the channel's folder does not exist, so no primary runs; nothing was made
        };
        Role role = Role::unusable;
        std::unique_ptr<InstanceServer> server;
        std::string detail;  // why the channel is unusable; what was not shown
        std::string notice;  // for the log: where the channel is when it could not be in the runtime folder
    };

    // In the user's private temporary folder (userTemporaryFolder()); when $XDG_RUNTIME_DIR is
    // not trusted that lies in the cache folder, and the launch's notice says why and where.
    // Without `create` a missing folder is left missing and the launch is vacant: a launch that
    // may still end before it runs (for want of a display) leaves nothing behind, and starts
    // again with `create` once it is sure to run.
    static Launch start(const std::vector<std::string>& arguments, bool create = true);
    // In the folder open as `folder` (already checked as private).
    static Launch start(int folder, const std::vector<std::string>& arguments);

    // What a server made of one message.
    struct Answer {
        enum class Kind {
            none,          // no server, one of another user, or no acknowledgement in time
            acknowledged,  // taken, and the connection closed without an outcome (an earlier build)
            done,          // taken and done
            failed,        // taken; `failed` names what could not be shown
            unanswered,    // taken; no outcome came in time
        };
        Kind kind = Kind::none;
        std::string failed;
        // The server took the arguments, whatever it made of them.
        bool taken() const { return kind != Kind::none; }
    };
    // Sends one message to the server at `socketPath`, waits up to `timeout` for its
    // acknowledgement and then up to `outcomeWait` for its outcome.
    static Answer send(const std::string& socketPath, const std::string& message, double timeout,
                       double outcomeWait = outcomeTimeout);

    // What the program's entry does with a launch that is not primary: prints the reason and
    // returns the exit status (0 forwarded); none for a primary, a vacant launch or an unusable
    // channel.
    static std::optional<int> exitStatus(const Launch& launch);
};

}  // namespace zorvik
