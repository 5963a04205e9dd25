/*
 * Sits between Wayland clients and an upstream compositor socket and rewrites what the compositor
 * tells them, so tests can fake output sizes, scales, hidden globals and an output vanishing. A
 * background thread started by the constructor polls the listening socket, each client and its
 * upstream socket, and a wake descriptor the destructor uses to stop it. pass() reassembles whole
 * messages and passes descriptors across. Requests go upstream unchanged after readRequest() notes
 * which ids are registries, outputs, xdg outputs, layer shells and layer surfaces. Events go
 * through rewriteEvent(), which applies the output rule for the output's place, meaning its order
 * among the wl_output globals announced on that connection.
 */
#include "tests/helpers/wayland_rewriting_proxy.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace zorvik::test {
namespace {

// Opcodes of the messages the rules read or write.
enum : std::uint16_t {
    // Event opcodes and request opcodes are separate numbering spaces, so the same value can
    // appear twice on one interface.
    displayError = 0, displayDeleteId = 1,                    // wl_display events
    displayGetRegistry = 1,                                  // wl_display request
    registryGlobal = 0, registryGlobalRemove = 1,            // wl_registry events
    registryBind = 0,                                        // wl_registry request
    outputMode = 1, outputScale = 3,                         // wl_output events
    xdgOutputManagerGet = 1,                                 // zxdg_output_manager_v1 request
    xdgOutputLogicalSize = 1,                                // zxdg_output_v1 event
    layerShellGetSurface = 0,                                // zwlr_layer_shell_v1 request
    layerSurfaceConfigure = 0, layerSurfaceClosed = 1,       // zwlr_layer_surface_v1 events
};
// The "current" bit of a wl_output mode event's flags; only that mode is rewritten.
constexpr std::uint32_t modeCurrent = 1;

// Reads the 32-bit word `index` words into a message in host byte order, which is how Wayland puts
// words on the wire; memcpy avoids unaligned reads.
std::uint32_t word(const std::uint8_t* message, std::size_t index) {
    std::uint32_t value;
    std::memcpy(&value, message + 4 * index, 4);
    return value;
}
void setWord(std::uint8_t* message, std::size_t index, std::uint32_t value) {
    std::memcpy(message + 4 * index, &value, 4);
}
// A string argument at `index` words in; the words it takes.
std::string text(const std::uint8_t* message, std::size_t size, std::size_t index, std::size_t* words) {
    const std::uint32_t length = word(message, index);
    *words = 1 + (length + 3) / 4;
    if (length == 0 || 4 * (index + 1) + length > size) return {};
    return std::string(reinterpret_cast<const char*>(message + 4 * (index + 1)), length - 1);
}
// Builds a message as object id, a header with the byte size in the high 16 bits and the opcode in
// the low 16, then the argument words. One argument gives size 12, so the header is 12 << 16 |
// opcode.
void append(std::vector<std::uint8_t>& out, std::uint32_t object, std::uint16_t opcode,
            const std::vector<std::uint32_t>& arguments) {
    const std::uint32_t header = std::uint32_t(8 + 4 * arguments.size()) << 16 | opcode;
    for (const std::uint32_t value : {object, header}) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
        out.insert(out.end(), bytes, bytes + 4);
    }
    for (const std::uint32_t value : arguments) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
        out.insert(out.end(), bytes, bytes + 4);
    }
}

}  // namespace

// The kinds of object whose messages the rules read, outside the file's unnamed namespace
// because a connection of the proxy's own class keeps them.
enum class ProxyObjectKind { registry, output, xdgOutputManager, xdgOutput, layerShell, layerSurface };
using Kind = ProxyObjectKind;

// Per-client state. Ids are those the client created, tracked until the compositor's delete_id.
// Places tie outputs, xdg outputs and layer surfaces to the output rules.
struct WaylandRewritingProxy::Connection {
    int client = -1, server = -1;
    std::vector<std::uint8_t> fromClient, fromServer;  // what has come of a message not yet whole
    std::map<std::uint32_t, Kind> objects;
    std::map<std::uint32_t, int> outputPlace;     // a wl_output (or xdg_output) id: its output's place
    std::map<std::uint32_t, int> surfacePlace;    // a layer surface: its output's place
    std::map<std::uint32_t, int> surfaceOrdinal;  // a layer surface not yet configured: its number on its output
    std::map<std::uint32_t, int> globalPlace;     // a registry name of a wl_output: its place
    // Counts wl_output globals announced to this client, hidden ones excepted, and gives each the
    // next place number.
    int outputsAnnounced = 0;
    // Registry ids that must each hear global_remove when an output is removed.
    std::set<std::uint32_t> registries;
    ~Connection() {
        if (client >= 0) close(client);
        if (server >= 0) close(server);
    }
    // Sends `bytes` and the descriptors to one side, whole (it is a local socket; a full one
    // is waited for).
    static bool send(int fd, const std::vector<std::uint8_t>& bytes, std::vector<int>& fds) {
        std::size_t sent = 0;
        while (sent < bytes.size() || !fds.empty()) {
            iovec io{const_cast<std::uint8_t*>(bytes.data()) + sent, bytes.size() - sent};
            msghdr message{};
            message.msg_iov = &io;
            message.msg_iovlen = 1;
            // Room for 28 descriptors, so longer queues go out 28 per sendmsg.
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 28)];
            const std::size_t count = std::min<std::size_t>(fds.size(), 28);
            if (count) {
                message.msg_control = control;
                message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
                cmsghdr* header = CMSG_FIRSTHDR(&message);
                header->cmsg_level = SOL_SOCKET;
                header->cmsg_type = SCM_RIGHTS;
                header->cmsg_len = CMSG_LEN(sizeof(int) * count);
                std::memcpy(CMSG_DATA(header), fds.data(), sizeof(int) * count);
            }
            // Nothing is left to send, or only descriptors are left, which need at least one byte
            // to ride on.
            if (io.iov_len == 0 && count == 0) break;
            if (io.iov_len == 0) {
                // Descriptors travel with at least one byte; none is left to carry them, so
                // they wait for the next bytes this side sends.
                break;
            }
            // MSG_NOSIGNAL turns a vanished peer into an error return instead of SIGPIPE.
            const ssize_t written = sendmsg(fd, &message, MSG_NOSIGNAL);
            if (written < 0) {
                if (errno == EINTR) continue;
                // A full socket waits up to a second for room, then the loop tries again.
                if (errno == EAGAIN) {
                    pollfd wait{fd, POLLOUT, 0};
                    poll(&wait, 1, 1000);
                    continue;
                }
                return false;
            }
            // The kernel has duplicated the descriptors for the receiver, so the proxy's copies
            // are closed once sent.
            for (std::size_t i = 0; i < count; ++i) close(fds[i]);
            fds.erase(fds.begin(), fds.begin() + static_cast<std::ptrdiff_t>(count));
            // A partial write leaves the rest for the next round; the descriptors already went
            // with its first byte.
            sent += static_cast<std::size_t>(written);
        }
        return true;
    }
    std::vector<int> toClientFds, toServerFds;
};

WaylandRewritingProxy::WaylandRewritingProxy(std::string upstream, Rules rules)
    : upstream_(std::move(upstream)), rules_(std::move(rules)) {
    // The socket lives in its own fresh folder, which the destructor removes with the socket.
    char folder[] = "/tmp/zorvik-wlproxy-XXXXXX";
    if (!mkdtemp(folder)) return;
    folder_ = folder;
    socket_ = folder_ + "/wayland-proxy";
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is zeroed first and at most one byte short of full is copied, so the path stays
    // terminated.
    std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0) {
        if (listener_ >= 0) close(listener_);
        listener_ = -1;
        return;
    }
    // The destructor writes to this eventfd to wake serve() from poll.
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The thread starts only once the socket listens, which the destructor relies on by checking
    // joinable().
    thread_ = std::thread([this] { serve(); });
}

WaylandRewritingProxy::~WaylandRewritingProxy() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        // Any nonzero write makes the eventfd readable, and serve() returns on that.
        [[maybe_unused]] const auto written = write(wake_, &one, sizeof one);
        thread_.join();
    }
    // Clearing the connections closes both sockets of each client.
    connections_.clear();
    if (listener_ >= 0) close(listener_);
    if (wake_ >= 0) close(wake_);
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::vector<std::string> WaylandRewritingProxy::protocolErrors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

// Counts the layer surfaces created on the output at that place, summed over every client.
int WaylandRewritingProxy::surfacesOn(int output) const {
    std::lock_guard lock(mutex_);
    const auto found = surfaces_.find(output);
    return found == surfaces_.end() ? 0 : found->second;
}

bool WaylandRewritingProxy::removed(int output) const {
    std::lock_guard lock(mutex_);
    return removed_.count(output) > 0;
}

void WaylandRewritingProxy::serve() {
    for (;;) {
        std::vector<pollfd> watched{{wake_, POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const auto& connection : connections_) {
            watched.push_back({connection->client, POLLIN, 0});
            watched.push_back({connection->server, POLLIN, 0});
        }
        // Waits with no timeout; only the wake descriptor or socket activity ends the wait.
        if (poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (watched[0].revents) return;
        // A client accepted here joins the end of connections_ and is first polled next round, so
        // the indexes below still match.
        if (watched[1].revents & POLLIN) accept();
        std::vector<Connection*> closed;
        // Entry i + 2 is the client side and i + 3 the upstream side of connection i / 2.
        for (std::size_t i = 0; i + 2 < watched.size(); i += 2) {
            Connection& connection = *connections_[i / 2];
            bool open = true;
            if (watched[i + 2].revents) open = pass(connection, true);
            if (open && watched[i + 3].revents) open = pass(connection, false);
            if (!open) closed.push_back(&connection);
        }
        // Closed connections are erased only after the loop, so indexes into connections_ stay
        // valid during it.
        std::erase_if(connections_, [&](const auto& c) {
            return std::find(closed.begin(), closed.end(), c.get()) != closed.end();
        });
    }
}

void WaylandRewritingProxy::accept() {
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    auto connection = std::make_unique<Connection>();
    connection->client = client;
    connection->server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, upstream_.c_str(), sizeof address.sun_path - 1);
    // On failure the new connection is dropped and its destructor closes both sockets, so the
    // client sees a hangup.
    if (connect(connection->server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    connections_.push_back(std::move(connection));
}

bool WaylandRewritingProxy::pass(Connection& connection, bool fromClient) {
    const int from = fromClient ? connection.client : connection.server;
    std::uint8_t data[65536];
    iovec io{data, sizeof data};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 64)];
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(from, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    // A spurious wakeup keeps the connection open; any other error or end of stream closes it.
    if (got < 0) return errno == EAGAIN || errno == EINTR;
    if (got == 0) return false;
    // Descriptors from one side are queued for the other and sent with the next bytes going that
    // way.
    std::vector<int>& fds = fromClient ? connection.toServerFds : connection.toClientFds;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header))
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            const auto* received = reinterpret_cast<const int*>(CMSG_DATA(header));
            fds.insert(fds.end(), received, received + count);
        }
    std::vector<std::uint8_t>& pending = fromClient ? connection.fromClient : connection.fromServer;
    pending.insert(pending.end(), data, data + got);
    // Whole messages go on; a part waits for the rest.
    std::vector<std::uint8_t> out;
    std::size_t at = 0;
    // Each message's size sits in the high half of its second word; a size under the 8-byte header
    // cannot be a message, so the loop stops rather than step by zero.
    while (pending.size() - at >= 8) {
        const std::size_t size = word(pending.data() + at, 1) >> 16;
        if (size < 8 || pending.size() - at < size) break;
        const std::uint8_t* whole = pending.data() + at;
        if (fromClient) {
            readRequest(connection, whole, size);
            // Requests are only read, never changed.
            out.insert(out.end(), whole, whole + size);
        } else {
            rewriteEvent(connection, whole, size, out);
        }
        at += size;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
    if (out.empty()) return true;
    return Connection::send(fromClient ? connection.server : connection.client, out, fds);
}

void WaylandRewritingProxy::readRequest(Connection& connection, const std::uint8_t* message, std::size_t size) {
    const std::uint32_t object = word(message, 0);
    const std::uint16_t opcode = word(message, 1) & 0xffff;
    const auto kind = connection.objects.find(object);
    // wl_display is always object 1, and get_registry's new id is its only argument.
    if (object == 1 && opcode == displayGetRegistry) {
        connection.objects[word(message, 2)] = Kind::registry;
        connection.registries.insert(word(message, 2));
        return;
    }
    // Objects the proxy does not track go through unread.
    if (kind == connection.objects.end()) return;
    if (kind->second == Kind::registry && opcode == registryBind) {
        const std::uint32_t name = word(message, 2);
        std::size_t words = 0;
        const std::string interface = text(message, size, 3, &words);
        // The bind's new id follows the name, the interface string and the version word. For
        // "wl_output" the string takes 4 words, so the version is word 7 and the id is word 8.
        const std::uint32_t id = word(message, 3 + words + 1);
        if (interface == "wl_output") {
            connection.objects[id] = Kind::output;
            // A name never announced, such as a hidden global's, has no place, so no rule touches
            // that output.
            if (const auto place = connection.globalPlace.find(name); place != connection.globalPlace.end())
                connection.outputPlace[id] = place->second;
        } else if (interface == "zxdg_output_manager_v1") {
            connection.objects[id] = Kind::xdgOutputManager;
        } else if (interface == "zwlr_layer_shell_v1") {
            connection.objects[id] = Kind::layerShell;
        }
    } else if (kind->second == Kind::xdgOutputManager && opcode == xdgOutputManagerGet) {
        // get_xdg_output's new id and the wl_output it describes; the xdg output inherits the
        // output's place.
        const std::uint32_t id = word(message, 2), output = word(message, 3);
        connection.objects[id] = Kind::xdgOutput;
        if (const auto place = connection.outputPlace.find(output); place != connection.outputPlace.end())
            connection.outputPlace[id] = place->second;
    } else if (kind->second == Kind::layerShell && opcode == layerShellGetSurface) {
        // get_layer_surface's output argument is the third; a null output has no place and is not
        // counted.
        const std::uint32_t id = word(message, 2), output = word(message, 4);
        connection.objects[id] = Kind::layerSurface;
        if (const auto place = connection.outputPlace.find(output); place != connection.outputPlace.end()) {
            connection.surfacePlace[id] = place->second;
            std::lock_guard lock(mutex_);
            // The ordinal is drawn from the count shared by every client, under the mutex because
            // tests read it from other threads.
            connection.surfaceOrdinal[id] = ++surfaces_[place->second];
        }
    }
}

void WaylandRewritingProxy::rewriteEvent(Connection& connection, const std::uint8_t* event, std::size_t size,
                                         std::vector<std::uint8_t>& out) {
    // A copy to edit, so the received bytes stay as they came.
    std::vector<std::uint8_t> message(event, event + size);
    const std::uint32_t object = word(event, 0);
    const std::uint16_t opcode = word(event, 1) & 0xffff;
    // The rule for the event's object, found through the given place map, or null when it has no
    // place or its place has no rule.
    const auto ruleFor = [&](const std::map<std::uint32_t, int>& places) -> const OutputRule* {
        const auto place = places.find(object);
        if (place == places.end()) return nullptr;
        const auto rule = rules_.outputs.find(place->second);
        return rule == rules_.outputs.end() ? nullptr : &rule->second;
    };
    const auto kind = connection.objects.find(object);
    // A protocol error is recorded as object, code and text, then still forwarded to the client.
    if (object == 1 && opcode == displayError) {
        std::size_t words = 0;
        const std::string said = text(event, size, 4, &words);
        std::lock_guard lock(mutex_);
        errors_.push_back("object " + std::to_string(word(event, 2)) + " code " + std::to_string(word(event, 3)) +
                          ": " + said);
    } else if (object == 1 && opcode == displayDeleteId) {
        // Once the compositor frees an id the client may reuse it, so every record of it goes.
        const std::uint32_t id = word(event, 2);
        connection.objects.erase(id);
        connection.outputPlace.erase(id);
        connection.surfacePlace.erase(id);
        connection.surfaceOrdinal.erase(id);
        connection.registries.erase(id);
    } else if (kind == connection.objects.end()) {
    } else if (kind->second == Kind::registry && opcode == registryGlobal) {
        std::size_t words = 0;
        const std::string interface = text(event, size, 3, &words);
        // Returning without appending drops the global, so the client never sees it.
        if (rules_.hiddenGlobals.count(interface)) return;
        if (interface == "wl_output") {
            // A removed output's global still takes a place, so later outputs keep their numbers.
            const int place = connection.outputsAnnounced++;
            connection.globalPlace[word(event, 2)] = place;
            std::lock_guard lock(mutex_);
            if (removed_.count(place)) return;
        }
    } else if (kind->second == Kind::output && opcode == outputMode) {
        // Only the current mode's width and height take the rule's size.
        if (const OutputRule* rule = ruleFor(connection.outputPlace); rule && rule->mode &&
                                                                      (word(event, 2) & modeCurrent)) {
            setWord(message.data(), 3, static_cast<std::uint32_t>(rule->mode->width));
            setWord(message.data(), 4, static_cast<std::uint32_t>(rule->mode->height));
        }
    } else if (kind->second == Kind::output && opcode == outputScale) {
        if (const OutputRule* rule = ruleFor(connection.outputPlace); rule && rule->scale)
            setWord(message.data(), 2, static_cast<std::uint32_t>(*rule->scale));
    } else if (kind->second == Kind::xdgOutput && opcode == xdgOutputLogicalSize) {
        if (const OutputRule* rule = ruleFor(connection.outputPlace); rule && rule->logicalSize) {
            setWord(message.data(), 2, static_cast<std::uint32_t>(rule->logicalSize->width));
            setWord(message.data(), 3, static_cast<std::uint32_t>(rule->logicalSize->height));
        }
    } else if (kind->second == Kind::layerSurface && opcode == layerSurfaceConfigure) {
        // A configure's width and height follow its serial.
        const OutputRule* rule = ruleFor(connection.surfacePlace);
        if (rule && rule->configure) {
            setWord(message.data(), 3, static_cast<std::uint32_t>(rule->configure->width));
            setWord(message.data(), 4, static_cast<std::uint32_t>(rule->configure->height));
        }
        // The ordinal stays recorded only until the surface's first configure, so the removal rule
        // can fire once per surface.
        const auto ordinal = connection.surfaceOrdinal.find(object);
        if (ordinal != connection.surfaceOrdinal.end()) {
            // The surface's first configure.
            const int number = ordinal->second;
            connection.surfaceOrdinal.erase(ordinal);
            out.insert(out.end(), message.begin(), message.end());
            // A rule was found through surfacePlace, so at() finds the place. The closing notices
            // follow this configure in the same batch.
            if (rule && rule->removedAtSurface == number) remove(connection.surfacePlace.at(object), connection, out);
            return;
        }
    }
    out.insert(out.end(), message.begin(), message.end());
}

void WaylandRewritingProxy::remove(int output, Connection& current, std::vector<std::uint8_t>& currentOut) {
    {
        std::lock_guard lock(mutex_);
        // A second removal of the same output sends nothing.
        if (!removed_.insert(output).second) return;
    }
    // Every client hears it at once: its layer surfaces there are closed, then the output goes.
    // The client whose event brought it hears it right after that event.
    for (const auto& connection : connections_) {
        // Each client is told its layer surfaces on that output are closed, and every one of its
        // registries hears global_remove for the output's name.
        std::vector<std::uint8_t> notice;
        for (const auto& [surface, place] : connection->surfacePlace)
            if (place == output) append(notice, surface, layerSurfaceClosed, {});
        for (const auto& [name, place] : connection->globalPlace)
            if (place == output)
                for (const std::uint32_t registry : connection->registries)
                    append(notice, registry, registryGlobalRemove, {name});
        if (connection.get() == &current) {
            currentOut.insert(currentOut.end(), notice.begin(), notice.end());
            continue;
        }
        std::vector<int> none;
        // Other clients get the notice directly, without descriptors; the current client's is sent
        // with its batch.
        if (!notice.empty()) Connection::send(connection->client, notice, none);
    }
}

}  // namespace zorvik::test
