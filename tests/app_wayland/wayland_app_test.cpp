// The program itself on a Wayland session with layer-shell and no X display, on either backend and
// as users start it (its own choice): it names the desktop layer it uses, shows the theme's still
// on every output before it plays, plays, and ends with status 0 on SIGTERM. Left to choose on a
// machine without a GPU, it maps no GL driver while it plays, nor once its windows have drawn. Its
// windows carry the application id as their app_id, the name of its desktop entry.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "base/user_defaults.h"
#include "platform/gpu/render_nodes.h"
#include "platform/system/application_id.h"
#include "platform/system/single_instance.h"
#include "tests/helpers/gl_driver_maps.h"
#include "tests/helpers/program_metrics.h"
#include "tests/helpers/sway_session.h"
#include "tests/helpers/temporary_folder.h"

namespace zorvik::test {
namespace {

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The share of an output's pixels that are not black.
double litShare(const ImageRef& shot) {
    if (!shot) return 0;
    long lit = 0, all = 0;
    for (int y = 0; y < shot->height(); y += 4)
        for (int x = 0; x < shot->width(); x += 4) {
            const std::uint8_t* p = shot->row(y) + std::size_t(x) * 4;
            lit += p[0] > 12 || p[1] > 12 || p[2] > 12;
            ++all;
        }
    return all ? double(lit) / double(all) : 0;
}

bool samePixels(const Image& a, const Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.row(y), b.row(y), std::size_t(a.width()) * 4) != 0) return false;
    return true;
}

// The program's environment on the session: a returning user's home (no welcome window covers an
// output) in `home`, drawing with `renderer`.
std::vector<std::string> returningUserEnvironment(const SwaySession& sway, const TemporaryFolder& home,
                                                  const std::string& renderer) {
    UserDefaults defaults(home.path() / "config" / "zorvik" / "defaults.json");
    defaults.set("onboarding.completedVersion", 1);
    defaults.set("distribution.galleryShown", true);
    EXPECT_TRUE(defaults.flush());
    std::vector<std::string> environment = sway.clientEnvironment();
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    environment.insert(environment.end(),
                       {"DISPLAY=", "ZORVIK_RENDERER=" + renderer, "ZORVIK_RESOURCES=" ZORVIK_BUILT_RESOURCES,
                        "HOME=" + home.path().string(), "XDG_DATA_HOME=" + (home.path() / "data").string(),
                        "XDG_CONFIG_HOME=" + (home.path() / "config").string(),
                        "XDG_CACHE_HOME=" + (home.path() / "cache").string(),
                        "XDG_RUNTIME_DIR=" + home.path().string(),
                        "ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0"});
    return environment;
}

class WaylandApplication : public ::testing::TestWithParam<const char*> {};

TEST_P(WaylandApplication, ShowsTheStillFirstPlaysAndEndsOnSigterm) {
    SwaySession sway(2, {"output HEADLESS-1 mode 640x360 position 0 0", "output HEADLESS-2 mode 640x360 position 640 0"});
    if (!sway.available()) GTEST_SKIP() << sway.skipReason();
    TemporaryFolder home("zorvik-wayland-app");
    const auto environment = returningUserEnvironment(sway, home, GetParam());
    const std::string log = (home.path() / "app.log").string();
    const auto started = Clock::now();
    ChildProcess app({ZORVIK_APP_PATH}, environment, log);
    ASSERT_TRUE(app.started());
    // The program's own times start when it makes its single-instance channel, the first thing
    // it does; the loader of a sanitized program may take seconds before that on a busy machine.
    const auto socket = home.path() / "zorvik" / InstanceChannel::socketName;
    while (!std::filesystem::exists(socket) && secondsSince(started) < 60) usleep(2000);
    ASSERT_TRUE(std::filesystem::exists(socket)) << "the program never started\n" << commandOutput("cat " + log);
    const double loaded = secondsSince(started);
    // The still comes first: both outputs are lit while the program has not yet reported playing
    // (read after the screenshots, so it held when they were taken too).
    std::optional<double> lit;
    std::string stateThen;
    while (!lit && secondsSince(started) < loaded + 120) {
        const double first = litShare(sway.screenshot("HEADLESS-1")), second = litShare(sway.screenshot("HEADLESS-2"));
        const std::string state = playbackStateIn(home.path() / "data");
        if (first > 0.5 && second > 0.5) {
            lit = secondsSince(started) - loaded;
            stateThen = state;
        }
    }
    ASSERT_TRUE(lit) << "the outputs were not both lit two minutes after the program started\n"
                     << commandOutput("cat " + log);
    EXPECT_NE(stateThen, "playing") << "the program played before both outputs showed the still";
    RecordProperty("stillSeconds", std::to_string(*lit));

    // Then it lives: each output's picture changes. The sanitizers on a loaded machine take up to
    // a minute to build the scene.
    for (const char* output : {"HEADLESS-1", "HEADLESS-2"}) {
        SCOPED_TRACE(output);
        bool moved = false;
        const auto before = sway.screenshot(output);
        for (const auto looking = Clock::now(); !moved && secondsSince(looking) < 120;) {
            usleep(100000);
            const auto now = sway.screenshot(output);
            moved = before && now && !samePixels(*before, *now);
        }
        EXPECT_TRUE(moved) << "the output shows the same picture for two minutes";
    }
    if (std::string(GetParam()).empty() && gpu::machineGPUPresence() == gpu::GPUPresence::absent) {
        const auto drivers = glDriverMappingsOf(app.pid());
        ASSERT_TRUE(drivers) << "the program's maps cannot be read";
        EXPECT_TRUE(drivers->empty()) << "mapped: " << mappingList(*drivers);
    }

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(30), 0) << commandOutput("tail -20 " + log);
    const std::string said = commandOutput("cat " + log);
    EXPECT_NE(said.find("zorvik: desktop layer: Wayland (layer-shell)"), std::string::npos) << said;
    // The backend asked for is the one that drew: no fallback was taken.
    EXPECT_EQ(said.find("rendering on the CPU"), std::string::npos) << said;
}

// The CPU backend draws into wl_shm buffers, the GL one through EGL's Wayland platform; an empty
// ZORVIK_RENDERER, which the program reads as unset, leaves the choice to it.
INSTANTIATE_TEST_SUITE_P(Backends, WaylandApplication, ::testing::Values("cpu", "gl", ""));

// Where the window titled `title` shows its content on the screen, from sway's tree; none while
// sway lists no such window.
struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
};
std::optional<ScreenRect> windowContent(const SwaySession& sway, const std::string& title) {
    std::optional<ScreenRect> found;
    const std::function<void(const nlohmann::json&)> visit = [&](const nlohmann::json& node) {
        if (!node.is_object() || found) return;
        if (node.value("name", nlohmann::json()) == title && node.contains("window_rect")) {
            const auto& rect = node["rect"];
            const auto& window = node["window_rect"];
            found = ScreenRect{rect.value("x", 0) + window.value("x", 0), rect.value("y", 0) + window.value("y", 0),
                               window.value("width", 0), window.value("height", 0)};
        }
        for (const char* children : {"nodes", "floating_nodes"})
            if (node.contains(children))
                for (const auto& child : node[children]) visit(child);
    };
    visit(nlohmann::json::parse(sway.swaymsg("-r -t get_tree"), nullptr, false));
    return found;
}

// How many different colours a grid of every fourth pixel of `rect` holds on `shot`: a window
// that painted nothing but its background holds one.
std::size_t coloursWithin(const Image& shot, const ScreenRect& rect) {
    std::set<std::uint32_t> colours;
    for (int y = std::max(rect.y, 0); y < std::min(rect.y + rect.height, shot.height()); y += 4)
        for (int x = std::max(rect.x, 0); x < std::min(rect.x + rect.width, shot.width()); x += 4) {
            const std::uint8_t* p = shot.row(y) + std::size_t(x) * 4;
            colours.insert(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16);
        }
    return colours.size();
}

// Started as users start it on a machine whose kernel lists no GPU, the program loads no GL
// driver for its windows on Wayland either, as on X11: with the settings, the gallery and the
// welcome window open over the playing theme, each of them drawn (its live preview and posters
// too), its maps hold no vendor library, Mesa driver or LLVM (tests/helpers/gl_driver_maps.h
// says which libraries count).
TEST(WaylandApplicationWindows, LoadNoGLDriverWhereTheMachineHasNoGPU) {
    if (gpu::machineGPUPresence() != gpu::GPUPresence::absent)
        GTEST_SKIP() << "the kernel lists a GPU to render on: its windows may draw with it";
    SwaySession sway(1, {"output HEADLESS-1 mode 1920x1080 position 0 0"});
    if (!sway.available()) GTEST_SKIP() << sway.skipReason();
    TemporaryFolder home("zorvik-wayland-windows");
    const std::string log = (home.path() / "app.log").string();
    ChildProcess app({ZORVIK_APP_PATH}, returningUserEnvironment(sway, home, ""), log);
    ASSERT_TRUE(app.started());
    const auto socket = home.path() / "zorvik" / InstanceChannel::socketName;
    const auto started = Clock::now();
    while (!std::filesystem::exists(socket) && secondsSince(started) < 60) usleep(20000);
    ASSERT_TRUE(std::filesystem::exists(socket)) << "the program never started\n" << commandOutput("cat " + log);
    for (const auto& [argument, title] : {std::pair{"--settings", "Zorvik Settings"},
                                          {"--gallery", "Zorvik Gallery"},
                                          {"--welcome", "Welcome to Zorvik"}}) {
        SCOPED_TRACE(title);
        const auto message = InstanceMessage::encode({argument});
        ASSERT_TRUE(message);
        ASSERT_TRUE(InstanceChannel::send(socket.string(), *message, 30).taken()) << commandOutput("cat " + log);
        // The window newly shown is on top: its content is what the screen shows there, once it
        // has drawn more than its background.
        std::optional<ScreenRect> content;
        std::size_t colours = 0;
        const auto shown = Clock::now();
        while (colours < 32 && secondsSince(shown) < 60) {
            usleep(200000);
            content = windowContent(sway, title);
            const auto shot = content ? sway.screenshot("HEADLESS-1") : nullptr;
            colours = shot ? coloursWithin(*shot, *content) : 0;
        }
        ASSERT_TRUE(content) << "sway lists no window of that title\n" << sway.swaymsg("-t get_tree");
        EXPECT_GE(colours, 32u) << "the window shows its background alone";
    }
    usleep(2000000);  // the previews and posters go on drawing
    const auto drivers = glDriverMappingsOf(app.pid());
    ASSERT_TRUE(drivers) << "the program's maps cannot be read";
    EXPECT_TRUE(drivers->empty()) << "mapped: " << mappingList(*drivers);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(30), 0) << commandOutput("tail -20 " + log);
}

// Launchers and docks find a window's desktop entry by its app_id, "<app_id>.desktop".
TEST(WaylandApplicationWindows, CarryTheApplicationIDAsTheirAppID) {
    SwaySession sway(1, {"output HEADLESS-1 mode 1024x768 position 0 0"});
    if (!sway.available()) GTEST_SKIP() << sway.skipReason();
    TemporaryFolder home("zorvik-wayland-app-id");
    const std::string log = (home.path() / "app.log").string();
    ChildProcess app({ZORVIK_APP_PATH, "--settings"}, returningUserEnvironment(sway, home, "cpu"), log);
    ASSERT_TRUE(app.started());
    const std::string expected = "\"app_id\": \"" + std::string(applicationID()) + "\"";
    std::string tree;
    const auto started = Clock::now();
    while (tree.find(expected) == std::string::npos && secondsSince(started) < 60) {
        usleep(200000);
        tree = sway.swaymsg("-t get_tree");
    }
    EXPECT_NE(tree.find(expected), std::string::npos) << tree << commandOutput("cat " + log);
    EXPECT_NE(tree.find("\"name\": \"Zorvik Settings\""), std::string::npos) << tree;
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(30), 0) << commandOutput("tail -20 " + log);
}

}  // namespace
}  // namespace zorvik::test
