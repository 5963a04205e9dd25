#include "platform/system/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "base/display_text.h"
#include "base/host_time.h"
#include "base/utf8.h"

namespace zorvik {
namespace {

constexpr std::string_view kMagic = "ZVI1";
// The primary's bytes: the acknowledgement, then one outcome (a failure followed by its text).
constexpr char kAcknowledgement = 1;
constexpr char kDone = 2;
constexpr char kFailed = 3;
constexpr char kUnanswered = 4;

void appendLength(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

std::uint32_t readLength(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int k = 3; k >= 0; --k) value = (value << 8) | static_cast<unsigned char>(bytes[at + k]);
    return value;
}

// A path naming `name` inside the folder open as `folder`, reached through the descriptor, so the
// socket is bound and found in the very folder whose owner and mode were checked, whatever happens
// to the path leading to it; short enough for any sockaddr_un.
std::string pathIn(int folder, const char* name) {
    return "/proc/self/fd/" + std::to_string(folder) + "/" + name;
}

std::optional<sockaddr_un> socketAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

std::optional<uid_t> peerUser(int socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
    return credentials.uid;
}

// Waits for `events` on the socket until `deadline` (host time); false on timeout or error.
bool waitFor(int socket, short events, double deadline) {
    for (;;) {
        const double left = deadline - hostTime();
        if (left <= 0) return false;
        pollfd entry{socket, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::ceil(left * 1000)));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Takes the lock without waiting; none when another process holds it.
std::optional<FileDescriptor> tryLock(int folder) {
    FileDescriptor lock(::openat(folder, InstanceChannel::lockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock) throwErrno("could not open the instance lock");
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno != EWOULDBLOCK) throwErrno("could not take the instance lock");
    return std::nullopt;
}

// The lock is ours: a socket left by a primary that died is replaced.
FileDescriptor listenIn(int folder) {
    if (::unlinkat(folder, InstanceChannel::socketName, 0) != 0 && errno != ENOENT)
        throwErrno("could not remove the old instance socket");
    FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener) throwErrno("could not create the instance socket");
    const auto address = socketAddress(pathIn(folder, InstanceChannel::socketName));
    if (!address) throw std::system_error(ENAMETOOLONG, std::generic_category(), "instance socket path");
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        throwErrno("could not bind the instance socket");
    if (::listen(listener.get(), 16) != 0) throwErrno("could not listen on the instance socket");
    return listener;
}

}  // namespace

// ---- Message ----

std::optional<std::string> InstanceMessage::encode(const std::vector<std::string>& arguments) {
    if (arguments.size() > maxArguments) return std::nullopt;
    std::string out(kMagic);
    appendLength(out, static_cast<std::uint32_t>(arguments.size()));
    for (const auto& argument : arguments) {
        if (argument.size() > maxArgumentBytes || !isValidUTF8(argument)) return std::nullopt;
        appendLength(out, static_cast<std::uint32_t>(argument.size()));
        out += argument;
    }
    if (out.size() > maxMessageBytes) return std::nullopt;
    return out;
}

InstanceMessage::Reading InstanceMessage::decode(std::string_view bytes) {
    using State = Reading::State;
    if (bytes.size() > maxMessageBytes) return {State::invalid, {}};
    if (bytes.substr(0, kMagic.size()) != kMagic.substr(0, std::min(bytes.size(), kMagic.size())))
        return {State::invalid, {}};
    if (bytes.size() < kMagic.size() + 4) return {};
    const std::uint32_t count = readLength(bytes, kMagic.size());
    if (count > maxArguments) return {State::invalid, {}};
    Reading reading;
    std::size_t at = kMagic.size() + 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (bytes.size() - at < 4) return {};
        const std::uint32_t length = readLength(bytes, at);
        if (length > maxArgumentBytes || at + 4 + length > maxMessageBytes) return {State::invalid, {}};
        at += 4;
        if (bytes.size() - at < length) return {};
        const auto argument = bytes.substr(at, length);
        if (!isValidUTF8(argument)) return {State::invalid, {}};
        reading.arguments.emplace_back(argument);
        at += length;
    }
    if (at != bytes.size()) return {State::invalid, {}};
    reading.state = State::complete;
    return reading;
}

// ---- Reply ----

struct InstanceReply::Waiting {
    FileDescriptor socket;  // closed once answered
    double deadline = 0;
};

void InstanceReply::send(const std::string& bytes) const {
    const auto waiting = waiting_.lock();
    if (!waiting || !waiting->socket) return;
    // A few bytes into an empty socket buffer go out without waiting; a launcher of an earlier
    // build has gone after the acknowledgement, which is no error.
    [[maybe_unused]] const auto sent =
        ::send(waiting->socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    waiting->socket.reset();
}

void InstanceReply::done() const {
    send(std::string(1, kDone));
}

void InstanceReply::failed(const std::string& what) const {
    std::string text = what.substr(0, maxTextBytes);
    // Not cut inside a character.
    while (!text.empty() && !isValidUTF8(text)) text.pop_back();
    send(std::string(1, kFailed) + text);
}

// ---- Server ----

InstanceServer::InstanceServer(FileDescriptor lock, FileDescriptor listener)
    : lock_(std::move(lock)), listener_(std::move(listener)) {
    poll_ = FileDescriptor(::epoll_create1(EPOLL_CLOEXEC));
    timer_ = FileDescriptor(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (!poll_ || !timer_) throwErrno("could not watch the instance socket");
    for (const int fd : {listener_.get(), timer_.get()}) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        if (::epoll_ctl(poll_.get(), EPOLL_CTL_ADD, fd, &event) != 0) throwErrno("could not watch the instance socket");
    }
}

InstanceServer::~InstanceServer() = default;

void InstanceServer::handleEvents() {
    epoll_event events[16];
    const int count = ::epoll_wait(poll_.get(), events, 16, 0);
    std::vector<std::pair<std::vector<std::string>, InstanceReply>> delivered;
    for (int i = 0; i < count; ++i) {
        const int fd = events[i].data.fd;
        if (fd == listener_.get()) {
            acceptAll();
        } else if (fd == timer_.get()) {
            std::uint64_t expirations = 0;
            [[maybe_unused]] const auto n = ::read(timer_.get(), &expirations, sizeof expirations);
        } else if (const auto found = connections_.find(fd); found != connections_.end()) {
            Connection& connection = found->second;
            if (read(connection)) {
                const auto reading = InstanceMessage::decode(connection.received);
                if (reading.state == InstanceMessage::Reading::State::complete) {
                    // The socket's buffer is empty, so the one byte goes out without waiting.
                    const bool answered = ::send(fd, &kAcknowledgement, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
                    if (answered) delivered.emplace_back(reading.arguments, await(std::move(connection.socket)));
                }
                connections_.erase(found);  // closes an unanswered one, which also leaves the poll set
            }
        }
    }
    const double now = hostTime();
    for (auto it = connections_.begin(); it != connections_.end();)
        it = it->second.deadline <= now ? connections_.erase(it) : std::next(it);
    for (const auto& waiting : waiting_)
        if (waiting->socket && waiting->deadline <= now) InstanceReply(waiting).send(std::string(1, kUnanswered));
    std::erase_if(waiting_, [](const auto& waiting) { return !waiting->socket; });
    armTimer();
    for (auto& [arguments, reply] : delivered) {
        if (onArguments)
            onArguments(std::move(arguments), reply);
        else
            reply.done();
    }
}

InstanceReply InstanceServer::await(FileDescriptor socket) {
    // Out of the poll set: what the launcher does now (reading, closing) needs nothing of us.
    ::epoll_ctl(poll_.get(), EPOLL_CTL_DEL, socket.get(), nullptr);
    auto waiting = std::make_shared<InstanceReply::Waiting>();
    waiting->socket = std::move(socket);
    waiting->deadline = hostTime() + replyDeadline;
    InstanceReply reply(waiting);
    // As many launches wait at most as connections are read; past that one is told at once that
    // no outcome will come.
    std::erase_if(waiting_, [](const auto& other) { return !other->socket; });
    if (waiting_.size() >= maxConnections)
        reply.send(std::string(1, kUnanswered));
    else
        waiting_.push_back(std::move(waiting));
    return reply;
}

void InstanceServer::acceptAll() {
    for (;;) {
        FileDescriptor socket(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!socket) return;  // EAGAIN, or a connection that went away
        // Another user's connection is closed before a byte of it is read.
        const auto user = peerUser(socket.get());
        if (!user || *user != ::geteuid() || connections_.size() >= maxConnections) continue;
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = socket.get();
        if (::epoll_ctl(poll_.get(), EPOLL_CTL_ADD, socket.get(), &event) != 0) continue;
        const int fd = socket.get();
        connections_.emplace(fd, Connection{std::move(socket), {}, hostTime() + connectionDeadline});
    }
}

bool InstanceServer::read(Connection& connection) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(connection.socket.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            connection.received.append(buffer, static_cast<std::size_t>(n));
            const auto state = InstanceMessage::decode(connection.received).state;
            if (state != InstanceMessage::Reading::State::incomplete) return true;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
        return true;  // the end of the stream or an error: what came is all there is
    }
}

void InstanceServer::armTimer() {
    double earliest = 0;
    for (const auto& [fd, connection] : connections_)
        if (earliest == 0 || connection.deadline < earliest) earliest = connection.deadline;
    for (const auto& waiting : waiting_)
        if (waiting->socket && (earliest == 0 || waiting->deadline < earliest)) earliest = waiting->deadline;
    itimerspec when{};
    if (earliest > 0) {
        const double left = std::max(earliest - hostTime(), 0.001);
        when.it_value.tv_sec = static_cast<time_t>(left);
        when.it_value.tv_nsec = static_cast<long>((left - std::floor(left)) * 1e9);
    }
    ::timerfd_settime(timer_.get(), 0, &when, nullptr);
}

// ---- Launch ----

InstanceChannel::Launch InstanceChannel::start(const std::vector<std::string>& arguments, bool create) {
    // A shared folder such as /tmp would let another user take the channel's name first and so
    // turn the channel off: without a runtime folder of the session's, the user's temporary
    // folder lies in the cache folder, and the log says so.
    std::string notice;
    if (const auto problem = runtimeFolderProblem())
        notice = *problem + "; the single-instance channel is in " + userTemporaryFolder().string();
    Launch launch;
    try {
        const FileDescriptor folder = openUserTemporaryFolder(create);
        launch = start(folder.get(), arguments);
    } catch (const std::system_error& error) {
        // A primary keeps its folder: where there is none, none runs.
        if (!create && error.code() == std::errc::no_such_file_or_directory)
            launch.role = Launch::Role::vacant;
        else
            launch.detail = error.what();
    } catch (const std::exception& error) {
        launch.detail = error.what();
    }
    launch.notice = std::move(notice);
    return launch;
}

InstanceChannel::Launch InstanceChannel::start(int folder, const std::vector<std::string>& arguments) {
    Launch launch;
    try {
        const auto message = InstanceMessage::encode(arguments);
        const std::string socketPath = pathIn(folder, socketName);
        const double deadline = hostTime() + connectTimeout;
        for (;;) {
            // Whoever holds the lock is the primary; a primary that died released it with its life.
            if (auto lock = tryLock(folder)) {
                launch.server.reset(new InstanceServer(std::move(*lock), listenIn(folder)));
                launch.role = Launch::Role::primary;
                return launch;
            }
            if (!message) {
                launch.role = Launch::Role::tooLong;
                return launch;
            }
            const Answer answer = send(socketPath, *message, answerTimeout);
            switch (answer.kind) {
                case Answer::Kind::none:
                    break;
                case Answer::Kind::acknowledged:
                case Answer::Kind::done:
                    launch.role = Launch::Role::forwarded;
                    return launch;
                case Answer::Kind::failed:
                    launch.role = Launch::Role::notShown;
                    launch.detail = answer.failed;
                    return launch;
                case Answer::Kind::unanswered:
                    launch.role = Launch::Role::unconfirmed;
                    return launch;
            }
            // The primary may still be starting (locked, not yet listening), or just gone.
            if (hostTime() >= deadline) {
                launch.role = Launch::Role::noAnswer;
                return launch;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    } catch (const std::exception& error) {
        launch = Launch{};
        launch.detail = error.what();
        return launch;
    }
}

InstanceChannel::Answer InstanceChannel::send(const std::string& socketPath, const std::string& message, double timeout,
                                              double outcomeWait) {
    using Kind = Answer::Kind;
    const auto address = socketAddress(socketPath);
    if (!address) return {};
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket) return {};
    // A local stream socket connects at once or not at all (EAGAIN: the backlog is full).
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) return {};
    const auto user = peerUser(socket.get());
    if (!user || *user != ::geteuid()) return {};  // never hand our arguments to another user
    double deadline = hostTime() + timeout;
    std::size_t sent = 0;
    while (sent < message.size()) {
        const ssize_t n = ::send(socket.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!waitFor(socket.get(), POLLOUT, deadline)) return {};
        } else {
            return {};
        }
    }
    // The acknowledgement, then everything up to the end of the stream: the outcome.
    std::string heard;
    for (;;) {
        char buffer[256];
        const ssize_t n = ::recv(socket.get(), buffer, sizeof buffer, 0);
        if (n > 0) {
            if (heard.empty() && buffer[0] != kAcknowledgement) return {};
            if (heard.empty()) deadline = hostTime() + outcomeWait;
            heard.append(buffer, static_cast<std::size_t>(n));
            if (heard.size() > 2 + InstanceReply::maxTextBytes) break;
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) break;
        if (!waitFor(socket.get(), POLLIN, deadline)) {
            if (heard.empty()) return {};
            return {Kind::unanswered, {}};
        }
    }
    if (heard.empty()) return {};
    if (heard.size() == 1) return {Kind::acknowledged, {}};
    switch (heard[1]) {
        case kDone:
            return {Kind::done, {}};
        case kFailed: {
            std::string what = heard.substr(2, InstanceReply::maxTextBytes);
            return {Kind::failed, isValidUTF8(what) ? what : std::string()};
        }
        case kUnanswered:
            return {Kind::unanswered, {}};
        default:
            // An outcome of a later build: the arguments were taken.
            return {Kind::acknowledged, {}};
    }
}

std::optional<int> InstanceChannel::exitStatus(const Launch& launch) {
    switch (launch.role) {
        case Launch::Role::forwarded:
            return 0;
        case Launch::Role::notShown:
            std::fprintf(stderr, "Zorvik is already running but could not show %s.\n",
                         launch.detail.empty() ? "what was asked for" : launch.detail.c_str());
            return 1;
        case Launch::Role::unconfirmed:
            std::fputs("Zorvik is already running but did not say in time whether it showed what was asked for.\n",
                       stderr);
            return 1;
        case Launch::Role::noAnswer:
            std::fputs("Zorvik is already running but did not answer.\n", stderr);
            return 1;
        case Launch::Role::tooLong:
            std::fputs("Zorvik is already running; the arguments are too long to hand over.\n", stderr);
            return 1;
        case Launch::Role::unusable:
            std::fprintf(stderr, "zorvik: running without the single-instance channel: %s\n",
                         displayText(launch.detail, kDisplayLineMaxCharacters).c_str());
            return std::nullopt;
        case Launch::Role::primary:
        case Launch::Role::vacant:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace zorvik
