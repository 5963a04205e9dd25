// The application itself while the built-in default theme plays on two 1920x1080 displays (a
// private Xvfb split into two RandR monitors, openbox, a tray). While it plays, a later launch's
// arguments are acknowledged, the tray menu is mapped and painted, and Quit ends the program. A
// fresh launch lights both displays with the theme's still before the theme has even loaded, and
// comes alive after. On a machine without a GPU it maps no GL driver, whatever windows it shows.
// The deadlines here are bounds on these happening at all, which a loaded machine running the
// sanitizers stretches many times over; how soon each comes is recorded as the test's properties
// and measured in the benchmarks (bench-desktop-playback's hand-over round trip while playing,
// bench-application-launch's still, first living frame and SIGTERM to exit).

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/files.h"
#include "base/user_defaults.h"
#include "platform/gpu/render_nodes.h"
#include "platform/system/single_instance.h"
#include "helpers/gl_driver_maps.h"
#include "helpers/program_metrics.h"
#include "helpers/temporary_folder.h"
#include "helpers/x_monitors.h"
#include "helpers/x_server.h"
#include "helpers/x_window_questions.h"

namespace zorvik::test {
namespace {

constexpr int kDisplayWidth = 1920, kDisplayHeight = 1080;

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One server for the whole binary: two displays side by side, the left one keyed by its EDID.
struct PlayingDesktop {
    std::unique_ptr<PrivateXServer> server;
    ChildProcess windowManager;
    ChildProcess tray;

    PlayingDesktop() {
        server = std::make_unique<PrivateXServer>(std::to_string(2 * kDisplayWidth) + "x" +
                                                      std::to_string(kDisplayHeight) + "x24",
                                                  true);
        Display* d = server->display();
        if (!d) return;
        // A black root (not the server's weave), so that only our windows light the screen.
        XSetWindowBackground(d, DefaultRootWindow(d), BlackPixel(d, DefaultScreen(d)));
        XClearWindow(d, DefaultRootWindow(d));
        XSync(d, False);
        TestEdid edid;
        edid.productName = "Left Panel";
        setOutputEdid(d, edid.bytes());
        setMonitor(d, "LEFT", 0, kDisplayWidth, kDisplayHeight, firstOutput(d));
        setMonitor(d, "RIGHT", kDisplayWidth, kDisplayWidth, kDisplayHeight, None);
        windowManager = server->run({"openbox", "--sm-disable"});
        waitForWindowManager(d);
        tray = server->run({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                            "24"});
    }
    ~PlayingDesktop() {
        tray.stop(SIGTERM);
        windowManager.stop(SIGTERM);
    }
    Display* display() const { return server->display(); }
    std::string command(const std::string& line) const {
        return commandOutput("DISPLAY=" + server->name() + " " + line);
    }
};

class PlayingApplication : public ::testing::Test {
protected:
    static void SetUpTestSuite() { desktop_ = new PlayingDesktop; }
    static void TearDownTestSuite() {
        delete desktop_;
        desktop_ = nullptr;
    }
    void SetUp() override {
        if (!desktop_->display()) GTEST_SKIP() << "no X server could be started";
    }
    void TearDown() override {
        if (app.started()) {
            app.signal(SIGTERM);
            app.wait(20);
        }
    }
    static PlayingDesktop& desktop() { return *desktop_; }
    const std::filesystem::path& home() const { return folder.path(); }

    // The real program with the built themes, living in this test's home. Under AddressSanitizer
    // the leak scan at exit alone takes about two seconds in a process this size: these tests
    // time the program, so it is left to the tray's test, which quits the program the same way.
    ChildProcess launch(const std::vector<std::string>& arguments = {}, const std::string& log = "app.log") const {
        std::vector<std::string> command{ZORVIK_APP_PATH};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        return desktop().server->run(
            command,
            {"ZORVIK_RESOURCES=" ZORVIK_BUILT_RESOURCES, "HOME=" + home().string(),
             "XDG_DATA_HOME=" + (home() / "data").string(), "XDG_CONFIG_HOME=" + (home() / "config").string(),
             "XDG_CACHE_HOME=" + (home() / "cache").string(), "XDG_RUNTIME_DIR=" + home().string(),
             "ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0"},
            (home() / log).string());
    }
    // A returning user: no welcome window takes the screen or the keyboard.
    void markOnboarded() const {
        UserDefaults defaults(home() / "config" / "zorvik" / "defaults.json");
        defaults.set("onboarding.completedVersion", 1);
        defaults.set("distribution.galleryShown", true);
        ASSERT_TRUE(defaults.flush());
    }
    // The metrics file as the program last wrote it; an empty object before the first.
    nlohmann::json metrics() const { return metricsIn(home() / "data"); }
    // The playback state the program last wrote to its metrics file; empty before the first.
    std::string playbackState() const { return playbackStateIn(home() / "data"); }
    // The backend the program's resource figures name ("CPU", or the GL renderer); empty before.
    std::string reportedRenderer() const {
        const auto written = metrics();
        const auto resources = written.find("resources");
        if (resources == written.end() || !resources->is_object()) return "";
        const auto renderer = resources->find("renderer");
        return renderer != resources->end() && renderer->is_string() ? renderer->get<std::string>() : "";
    }
    int desktopWindows() const { return int(windowsOfInstance(desktop().display(), "zorvik-desktop").size()); }
    // Launches a returning user's program and waits until the default theme plays on both displays.
    void launchPlaying() {
        markOnboarded();
        app = launch();
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(pollUntil([&] { return desktopWindows() == 2 && playbackState() == "playing"; }, 60))
            << "state: " << playbackState();
        usleep(1500000);  // well into playback, past the first frames
    }
    // The tray icon's centre on the root window, once the icon is docked: mapped, and at the same
    // place in two looks a moment apart. The icon's window can be listed before the tray has
    // embedded it, and a click at that first place lands on nothing.
    std::optional<std::pair<int, int>> trayIcon() const {
        Display* d = desktop().display();
        std::optional<std::pair<int, int>> last, docked;
        pollUntil(
            [&] {
                std::optional<std::pair<int, int>> centre;
                for (const Window window : windowsTitled(d, "Zorvik", true))
                    if (windowClass(d, window) == std::pair<std::string, std::string>{"zorvik", "Zorvik"}) {
                        centre = windowCentre(d, window);
                        break;
                    }
                if (!centre) return false;
                if (last == centre) docked = centre;
                last = centre;
                usleep(200000);
                return docked.has_value();
            },
            20);
        return docked;
    }

    TemporaryFolder folder{"zorvik-playing-home"};
    ChildProcess app;

    static bool pollUntil(const std::function<bool()>& done, double seconds) {
        const auto start = Clock::now();
        while (secondsSince(start) < seconds) {
            if (done()) return true;
            usleep(100000);
        }
        return done();
    }

private:
    static inline PlayingDesktop* desktop_ = nullptr;
};

// The program's own override-redirect windows (its popups: the tray menu) that are mapped now.
std::set<Window> shownPopups(Display* d) {
    std::set<Window> popups;
    for (const Window window : windowChildren(d, DefaultRootWindow(d))) {
        const auto attributes = windowAttributes(d, window);
        if (!attributes || attributes->map_state != IsViewable || !attributes->override_redirect) continue;
        if (windowClass(d, window).first == "zorvik") popups.insert(window);
    }
    return popups;
}

// Painted: the window holds more than one colour (a menu's text on its background).
bool painted(Display* d, Window window) {
    const auto attributes = windowAttributes(d, window);
    if (!attributes || attributes->width < 2 || attributes->height < 2) return false;
    const int width = attributes->width, height = attributes->height;
    XQuestion question(d);  // the menu may close before its pixels are read
    XImage* image = XGetImage(d, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return false;
    std::set<unsigned long> colours;
    for (int y = 0; y < height && colours.size() < 3; y += 2)
        for (int x = 0; x < width && colours.size() < 3; x += 2) colours.insert(XGetPixel(image, x, y) & 0xffffff);
    XDestroyImage(image);
    return colours.size() >= 3;
}

TEST_F(PlayingApplication, AnswersALaterLaunchTheTrayMenuAndQuitWhilePlaying) {
    launchPlaying();
    if (HasFatalFailure()) return;

    // A later launch's --settings: the running program acknowledges the arguments from its event
    // loop, then shows its settings window.
    // The home is a private folder, so the program keeps its channel in "zorvik" beneath it.
    const auto socket = home() / "zorvik" / InstanceChannel::socketName;
    ASSERT_TRUE(std::filesystem::exists(socket)) << socket;
    const auto message = InstanceMessage::encode({"--settings"});
    ASSERT_TRUE(message);
    const auto sent = Clock::now();
    // The acknowledgement only: the outcome comes once the window is on screen.
    ASSERT_TRUE(InstanceChannel::send(socket.string(), *message, 10, 0).taken());
    RecordProperty("answeredSeconds", std::to_string(secondsSince(sent)));
    const auto settingsShown = [&] { return !windowsTitled(desktop().display(), "Zorvik Settings", true).empty(); };
    for (int i = 0; i < 100 && !settingsShown(); ++i) usleep(100000);
    EXPECT_TRUE(settingsShown()) << "the settings window opens";
    desktop().command("wmctrl -c 'Zorvik Settings'");
    for (int i = 0; i < 50 && settingsShown(); ++i) usleep(100000);

    // The tray menu: mapped and painted soon after the click.
    const auto icon = trayIcon();
    ASSERT_TRUE(icon) << "the icon docks in the tray";
    Display* d = desktop().display();
    const std::set<Window> before = shownPopups(d);
    desktop().command("xdotool mousemove " + std::to_string(icon->first) + " " + std::to_string(icon->second) +
                      " click 3");
    const auto clicked = Clock::now();
    std::optional<double> mapped, shown;
    while (secondsSince(clicked) < 10 && !shown) {
        for (const Window popup : shownPopups(d)) {
            if (before.count(popup)) continue;
            if (!mapped) mapped = secondsSince(clicked);
            if (painted(d, popup)) shown = secondsSince(clicked);
        }
        usleep(5000);
    }
    if (!mapped) {
        const auto now = trayIcon();
        FAIL() << "the tray menu did not open: clicked at " << icon->first << "," << icon->second
               << "; the icon is now at " << (now ? std::to_string(now->first) + "," + std::to_string(now->second) : "no place");
    }
    ASSERT_TRUE(shown) << "the tray menu was painted";
    RecordProperty("trayMenuMappedSeconds", std::to_string(*mapped));
    RecordProperty("trayMenuPaintedSeconds", std::to_string(*shown));

    // Quit, from the bottom of the menu: the program ends cleanly.
    desktop().command("xdotool key Up");
    usleep(300000);
    desktop().command("xdotool key Return");
    const auto quit = Clock::now();
    std::optional<double> windowsGone;
    int status = -1;
    while (status == -1 && secondsSince(quit) < 60) {
        if (!windowsGone && desktopWindows() == 0) windowsGone = secondsSince(quit);
        status = app.wait(0.02);
    }
    RecordProperty("quitSeconds", std::to_string(secondsSince(quit)));
    if (windowsGone) RecordProperty("quitWindowsGoneSeconds", std::to_string(*windowsGone));
    EXPECT_EQ(status, 0) << "Quit did not end the program";
    EXPECT_EQ(desktopWindows(), 0);
    // Written off the main thread as the program quit, the last metrics landed before it exited.
    EXPECT_EQ(playbackState(), "stopped");
}

// Started as users start it (no ZORVIK_RENDERER) on a machine whose kernel lists no GPU, the
// program draws on the CPU and loads no GL driver, neither to choose its backend nor for any
// window it shows: after the welcome window (a fresh home: its live preview), the gallery (its
// posters and resource figures) and the settings have been open while the theme plays, its
// maps hold no vendor library, Mesa driver or LLVM (tests/helpers/gl_driver_maps.h says which
// libraries count). Where the kernel does list a GPU the program may choose GL; it then says so.
TEST_F(PlayingApplication, LoadsNoGLDriverWhereTheMachineHasNoGPU) {
    app = launch();
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(pollUntil([&] { return desktopWindows() == 2 && playbackState() == "playing"; }, 60))
        << "state: " << playbackState();
    const auto shown = [&](const std::string& title) {
        return !windowsTitled(desktop().display(), title, true).empty();
    };
    EXPECT_TRUE(pollUntil([&] { return shown("Welcome to Zorvik"); }, 30)) << "the welcome window opens";
    const auto socket = home() / "zorvik" / InstanceChannel::socketName;
    for (const auto& [argument, title] : {std::pair{"--gallery", "Zorvik Gallery"}, {"--settings", "Zorvik Settings"}}) {
        const auto message = InstanceMessage::encode({argument});
        ASSERT_TRUE(message);
        ASSERT_TRUE(InstanceChannel::send(socket.string(), *message, 10).taken()) << argument;
        EXPECT_TRUE(pollUntil([&] { return shown(title); }, 30)) << title << " opens";
    }
    usleep(2000000);  // the previews and posters draw
    const auto drivers = glDriverMappingsOf(app.pid());
    ASSERT_TRUE(drivers) << "the program's maps cannot be read";
    const std::string renderer = reportedRenderer();
    if (gpu::machineGPUPresence() == gpu::GPUPresence::absent) {
        EXPECT_EQ(renderer, "CPU");
        EXPECT_TRUE(drivers->empty()) << "mapped: " << mappingList(*drivers);
    } else {
        EXPECT_FALSE(renderer.empty()) << "the program reports the backend it chose";
    }
}

// What fraction of each display's pixels are not black, and a digest of each display's pixels,
// from a screenshot of the whole screen.
struct Screenshot {
    std::vector<double> lit;
    std::vector<std::uint64_t> digest;
};
Screenshot screenshot(Display* d) {
    Screenshot shot;
    XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, 2 * kDisplayWidth, kDisplayHeight, AllPlanes, ZPixmap);
    if (!image) return shot;
    for (int display = 0; display < 2; ++display) {
        long lit = 0, all = 0;
        std::uint64_t digest = 1469598103934665603ull;
        for (int y = 0; y < kDisplayHeight; y += 4)
            for (int x = display * kDisplayWidth; x < (display + 1) * kDisplayWidth; x += 4) {
                const unsigned long p = XGetPixel(image, x, y);
                lit += ((p >> 16) & 0xff) > 12 || ((p >> 8) & 0xff) > 12 || (p & 0xff) > 12;
                digest = (digest ^ (p & 0xffffff)) * 1099511628211ull;
                ++all;
            }
        shot.lit.push_back(double(lit) / double(all));
        shot.digest.push_back(digest);
    }
    XDestroyImage(image);
    return shot;
}

// The still comes first: the first screenshot with both displays lit is taken before the program
// has made the theme's own desktop windows (so before the theme has loaded, let alone built its
// scene: the still is drawn straight from the package) and before it reports playing. What the
// program had done is read right after the screenshot, so it held when the screenshot was taken
// too. Then it lives: the right-hand display, which the welcome window of a fresh home leaves
// alone, moves.
TEST_F(PlayingApplication, AFreshLaunchShowsTheStillBeforeTheThemeHasLoaded) {
    // Nothing of an earlier program on screen: the root window is black.
    ASSERT_EQ(desktopWindows(), 0);
    const auto started = Clock::now();
    app = launch();
    ASSERT_TRUE(app.started());
    // The program's own times start when it makes its single-instance channel, the first thing
    // it does. Before that the dynamic loader relocates a sanitized program of a quarter
    // gigabyte, which a loaded machine stretches to seconds.
    const auto socket = home() / "zorvik" / InstanceChannel::socketName;
    while (!std::filesystem::exists(socket) && secondsSince(started) < 60) usleep(2000);
    ASSERT_TRUE(std::filesystem::exists(socket)) << "the program never started";
    const double loaded = secondsSince(started);
    std::optional<double> lit;
    int windowsThen = -1;
    std::string stateThen;
    while (!lit && secondsSince(started) < loaded + 120) {
        const Screenshot shot = screenshot(desktop().display());
        const int windows = desktopWindows();
        const std::string state = playbackState();
        // The welcome window of a fresh home may already cover a third of one display.
        if (shot.lit.size() == 2 && shot.lit[0] > 0.5 && shot.lit[1] > 0.5) {
            lit = secondsSince(started) - loaded;
            windowsThen = windows;
            stateThen = state;
        }
    }
    ASSERT_TRUE(lit) << "the displays were not both lit two minutes after the program started";
    EXPECT_EQ(windowsThen, 0) << "the theme's own desktop windows were there before both displays were lit";
    EXPECT_NE(stateThen, "playing") << "the program played before both displays were lit";

    // Then it lives: every display has presented a zone frame (the program then reports it
    // playing), and the right-hand display moves.
    while (playbackState() != "playing" && secondsSince(started) < loaded + 120) usleep(50000);
    const double living = secondsSince(started) - loaded;
    ASSERT_EQ(playbackState(), "playing") << "no living frame " << living << " s after the program started";
    const Screenshot before = screenshot(desktop().display());
    bool moved = false;
    for (const auto playing = Clock::now(); !moved && secondsSince(playing) < 60;) {
        usleep(100000);
        const Screenshot now = screenshot(desktop().display());
        moved = now.digest.size() == 2 && before.digest.size() == 2 && now.digest[1] != before.digest[1];
    }
    EXPECT_TRUE(moved) << "the right-hand display shows the same picture for a minute while playing";
    RecordProperty("channelSeconds", std::to_string(loaded));
    RecordProperty("stillSeconds", std::to_string(*lit));
    RecordProperty("livingSeconds", std::to_string(living));
    std::printf("started %.2f s after launch; both displays lit with the still %.2f s after it; living after %.2f s\n",
                loaded, *lit, living);
}

}  // namespace
}  // namespace zorvik::test
