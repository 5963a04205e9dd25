#pragma once

// A Wayland compositor that lies, for tests: a proxy between clients and a real compositor (sway)
// that passes every message and file descriptor through as they are, except the events its rules
// rewrite: an output's mode, integer scale and logical size, the size a layer surface is
// configured to, a global hidden from the registry (wp_viewporter, say), and an output removed
// right after a layer surface on it was configured (the layer surface's closed and the
// registry's global_remove, on every connection, as a compositor sends them when a cable is
// pulled). The compositor itself sees only what the clients ask, so it keeps drawing its real
// outputs.
//
// It reads the wire format itself (a message is its object id, its size and opcode, and its
// arguments in 32-bit words) and follows the objects a rule needs (registries, wl_output,
// xdg_output, layer surfaces) from the requests that make them. It also records every protocol
// error the compositor sends a client: a test of hostile events expects none.
//
// One thread serves every connection; stopped with the object.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zorvik::test {

class WaylandRewritingProxy {
public:
    struct Size {
        std::int32_t width = 0, height = 0;
    };
    // What one output is made to say, by its place among the wl_output globals announced (0: the
    // first, HEADLESS-1 on sway).
    struct OutputRule {
        std::optional<Size> mode;               // wl_output.mode, the current one
        std::optional<std::int32_t> scale;      // wl_output.scale
        std::optional<Size> logicalSize;        // xdg_output.logical_size
        std::optional<Size> configure;          // zwlr_layer_surface_v1.configure (sent as uint32)
        // Gone right after the first configure of the n-th layer surface made on it (from 1,
        // counting every client's), before that surface's first commit.
        std::optional<int> removedAtSurface;
    };
    struct Rules {
        std::set<std::string> hiddenGlobals;  // interface names the registry does not announce
        std::map<int, OutputRule> outputs;
    };

    // Listens on a socket of its own (socketPath()) and connects each client to `upstream`, the
    // real compositor's socket (an absolute path).
    WaylandRewritingProxy(std::string upstream, Rules rules);
    ~WaylandRewritingProxy();
    WaylandRewritingProxy(const WaylandRewritingProxy&) = delete;
    WaylandRewritingProxy& operator=(const WaylandRewritingProxy&) = delete;

    bool listening() const { return listener_ >= 0; }
    // The proxy's socket, absolute: WAYLAND_DISPLAY for the clients under test.
    const std::string& socketPath() const { return socket_; }
    // Every wl_display.error the compositor sent, as "object <id> code <code>: <message>".
    std::vector<std::string> protocolErrors() const;
    // Layer surfaces made on an output (by its place) so far, counting every client's.
    int surfacesOn(int output) const;
    // Whether a rule has taken the output (by its place) away.
    bool removed(int output) const;

private:
    struct Connection;
    void serve();
    void accept();
    // Moves what one side sent to the other; false once either side has closed.
    bool pass(Connection& connection, bool fromClient);
    void readRequest(Connection& connection, const std::uint8_t* message, std::size_t size);
    // The event as the client gets it (rewritten, or nothing), and what follows it.
    void rewriteEvent(Connection& connection, const std::uint8_t* message, std::size_t size,
                      std::vector<std::uint8_t>& out);
    // Takes the output away from every client; `out` is what `current` is about to be sent.
    void remove(int output, Connection& current, std::vector<std::uint8_t>& out);

    std::string upstream_;
    Rules rules_;
    std::string folder_, socket_;
    int listener_ = -1;
    int wake_ = -1;  // an eventfd that ends the thread
    std::vector<std::unique_ptr<Connection>> connections_;
    mutable std::mutex mutex_;  // guards what the accessors read
    std::vector<std::string> errors_;
    std::map<int, int> surfaces_;  // by output place
    std::set<int> removed_;
    std::thread thread_;
};

}  // namespace zorvik::test
