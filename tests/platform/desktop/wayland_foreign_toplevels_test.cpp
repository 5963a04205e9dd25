// A fullscreen window covers the output it fills and no other, as sway reports it through its
// list of toplevels; leaving fullscreen or closing the window uncovers the output again.

#include <gtest/gtest.h>
#include <poll.h>
#include <wayland-client.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/desktop/wayland/foreign_toplevels.h"
#include "tests/helpers/sway_session.h"
#include "tests/helpers/wayland_toplevel_window.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace zorvik::desktop::wayland {
namespace {

// Our side of the compositor: the outputs (with their names, from xdg-output) and the toplevel
// list, on a connection of its own.
struct ToplevelWatcher {
    // The watcher's own client connection. If it cannot connect, the constructor stops here,
    // `toplevels` stays empty and the tests' first assertion fails; the destructor checks each
    // handle for null, so a half-built watcher can still be destroyed.
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    zxdg_output_manager_v1* outputManager = nullptr;
    // Each name starts empty and is filled in later by `outputName`, which writes through a
    // pointer to its string in this vector.
    std::vector<std::pair<wl_output*, std::string>> outputs;  // proxy, name
    std::vector<zxdg_output_v1*> names;
    std::unique_ptr<ForeignToplevels> toplevels;
    // Appended by `onChange` in the order the changes arrive; the first test compares the whole
    // sequence.
    std::vector<std::pair<std::string, bool>> reports;  // output name, covered

    explicit ToplevelWatcher(const std::string& socket) {
        display = wl_display_connect(socket.c_str());
        if (!display) return;
        registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &listener, this);
        // The registry's globals arrive in this roundtrip, binding the outputs, the xdg-output
        // manager and the toplevel list. The outputs must be known before their xdg-outputs can be
        // requested below.
        wl_display_roundtrip(display);
        for (auto& [output, name] : outputs) {
            // One xdg-output per bound output, with that output's name string as the listener
            // data.
            names.push_back(zxdg_output_manager_v1_get_xdg_output(outputManager, output));
            zxdg_output_v1_add_listener(names.back(), &nameListener, &name);
        }
        wl_display_roundtrip(display);  // the outputs' names and the toplevels that exist
    }
    ~ToplevelWatcher() {
        // The toplevel list is dropped first, so its proxies are gone before the registry and the
        // connection they were made from.
        toplevels.reset();
        for (auto* name : names) zxdg_output_v1_destroy(name);
        if (outputManager) zxdg_output_manager_v1_destroy(outputManager);
        for (auto& [output, x] : outputs) wl_output_destroy(output);
        if (registry) wl_registry_destroy(registry);
        if (display) wl_display_disconnect(display);
    }
    // Returns an empty name for an output this watcher never bound.
    std::string nameOf(wl_output* output) const {
        for (const auto& [o, name] : outputs)
            if (o == output) return name;
        return {};
    }
    wl_output* named(const std::string& name) const {
        for (const auto& [o, n] : outputs)
            if (n == name) return o;
        return nullptr;
    }

    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
        auto& self = *static_cast<ToplevelWatcher*>(data);
        if (!std::strcmp(interface, wl_output_interface.name)) {
            // Binds version 2 of `wl_output`. Its name stays empty until xdg-output sends it.
            auto* output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
            self.outputs.emplace_back(output, "");
        } else if (!std::strcmp(interface, zxdg_output_manager_v1_interface.name)) {
            self.outputManager = static_cast<zxdg_output_manager_v1*>(
                wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, 2));
        } else if (!std::strcmp(interface, ForeignToplevels::interfaceName)) {
            // Passes on the version the compositor offers. Each change becomes a report naming the
            // output through `nameOf`.
            self.toplevels = std::make_unique<ForeignToplevels>(registry, name, version);
            self.toplevels->onChange = [&self](wl_output* output, bool covered) {
                self.reports.emplace_back(self.nameOf(output), covered);
            };
        }
    }
    // Removals are ignored, so an output once listed stays in `outputs`.
    static void globalRemove(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener listener{global, globalRemove};
    static void position(void*, zxdg_output_v1*, std::int32_t, std::int32_t) {}
    static void size(void*, zxdg_output_v1*, std::int32_t, std::int32_t) {}
    static void nameDone(void*, zxdg_output_v1*) {}
    // The only xdg-output event used: `data` is the output's name string.
    static void outputName(void* data, zxdg_output_v1*, const char* name) { *static_cast<std::string*>(data) = name; }
    static void description(void*, zxdg_output_v1*, const char*) {}
    static constexpr zxdg_output_v1_listener nameListener{position, size, nameDone, outputName, description};
};

// Pumps the window's and the watcher's events until `condition` holds or 5 s pass.
bool pumpWindowAndWatcherUntil(test::WaylandToplevelWindow& window, ToplevelWatcher& watcher,
                               const std::function<bool()>& condition) {
    // Each turn pumps the window's connection, then makes a roundtrip on the watcher's, so the
    // watcher's view of the toplevels catches up with what the window just did. Returning false on
    // timeout lets the caller's assertion fail instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        window.pump(5);
        wl_display_roundtrip(watcher.display);
    }
    return true;
}

TEST(ForeignToplevels, AFullscreenWindowCoversItsOutputOnly) {
    test::SwaySession sway(2);
    if (!sway.available()) GTEST_SKIP() << sway.skipReason();
    // New windows open on the focused output: the second one.
    sway.swaymsg("focus output HEADLESS-2");
    ToplevelWatcher watcher(sway.socketPath());
    ASSERT_TRUE(watcher.toplevels) << "sway offers no toplevel list";
    // Without the fullscreen state in the toplevel list, `covers` could never become true and
    // every wait below would time out.
    ASSERT_TRUE(watcher.toplevels->knowsFullscreen());
    ASSERT_EQ(watcher.outputs.size(), 2u);
    wl_output* left = watcher.named("HEADLESS-1");
    wl_output* right = watcher.named("HEADLESS-2");
    ASSERT_TRUE(left && right);

    auto window = std::make_unique<test::WaylandToplevelWindow>(sway.socketPath());
    ASSERT_TRUE(window->connected());
    ASSERT_TRUE(pumpWindowAndWatcherUntil(*window, watcher, [&] { return window->mapped(); }));
    // A tiled window covers nothing, however much of the output it fills.
    wl_display_roundtrip(watcher.display);
    EXPECT_TRUE(watcher.toplevels->coveredOutputs().empty());

    window->setFullscreen(true);
    // The right output is expected because the window opened on the focused output, HEADLESS-2.
    ASSERT_TRUE(pumpWindowAndWatcherUntil(*window, watcher, [&] { return watcher.toplevels->covers(right); }))
        << sway.log();
    EXPECT_FALSE(watcher.toplevels->covers(left));

    window->setFullscreen(false);
    ASSERT_TRUE(pumpWindowAndWatcherUntil(*window, watcher, [&] { return !watcher.toplevels->covers(right); }));

    window->setFullscreen(true);
    ASSERT_TRUE(pumpWindowAndWatcherUntil(*window, watcher, [&] { return watcher.toplevels->covers(right); }));
    // Closing the fullscreen window uncovers its output.
    window.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (watcher.toplevels->covers(right) && std::chrono::steady_clock::now() < deadline)
        wl_display_roundtrip(watcher.display);
    EXPECT_FALSE(watcher.toplevels->covers(right));

    // Exactly four changes, all on HEADLESS-2 and alternating. The tiled window and the left
    // output must produce no report at all.
    const std::vector<std::pair<std::string, bool>> expected{
        {"HEADLESS-2", true}, {"HEADLESS-2", false}, {"HEADLESS-2", true}, {"HEADLESS-2", false}};
    EXPECT_EQ(watcher.reports, expected);
}

// Moving the fullscreen window to the other output moves the cover with it: the first output is
// uncovered in the same change that covers the second.
TEST(ForeignToplevels, TheCoverFollowsTheWindowToAnotherOutput) {
    test::SwaySession sway(2);
    if (!sway.available()) GTEST_SKIP() << sway.skipReason();
    // Focusing the left output makes the window open there, so the move below has somewhere else
    // to go.
    sway.swaymsg("focus output HEADLESS-1");
    ToplevelWatcher watcher(sway.socketPath());
    ASSERT_TRUE(watcher.toplevels);
    wl_output* left = watcher.named("HEADLESS-1");
    wl_output* right = watcher.named("HEADLESS-2");
    ASSERT_TRUE(left && right);

    test::WaylandToplevelWindow window(sway.socketPath(), "zorvik-test-mover");
    ASSERT_TRUE(pumpWindowAndWatcherUntil(window, watcher, [&] { return window.mapped(); }));
    window.setFullscreen(true);
    ASSERT_TRUE(pumpWindowAndWatcherUntil(window, watcher, [&] { return watcher.toplevels->covers(left); }));
    EXPECT_FALSE(watcher.toplevels->covers(right));

    // Selects the window by the app id it was created with.
    sway.swaymsg("'[app_id=zorvik-test-mover] move container to output HEADLESS-2'");
    ASSERT_TRUE(pumpWindowAndWatcherUntil(window, watcher, [&] { return watcher.toplevels->covers(right); }))
        << sway.log();
    // By the time the right output counts as covered, the left one has already been uncovered.
    EXPECT_FALSE(watcher.toplevels->covers(left));
}

}  // namespace
}  // namespace zorvik::desktop::wayland
