// GNOME's compositor has no layer-shell. Where it runs Xwayland, Zorvik's desktop takes the X11
// road through it: one desktop-typed window per display, mapped and kept beneath an ordinary X11
// window, and the log names the road. Where it runs without Xwayland, Zorvik says that it cannot
// draw the desktop there, draws nothing and keeps running until it is told to stop.

#include <gtest/gtest.h>

// After gtest: Xlib's None macro would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/user_defaults.h"
#include "helpers/mutter_headless.h"
#include "helpers/temporary_folder.h"
#include "helpers/x_server.h"
#include "helpers/x_window_questions.h"

namespace zorvik::test {
namespace {

using Clock = std::chrono::steady_clock;

bool pollUntil(const std::function<bool()>& done, double seconds) {
    const auto start = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        if (done()) return true;
        usleep(100000);
    }
    return done();
}

// The windows a root property lists (mutter's client lists); none while it is unset.
std::vector<Window> windowList(Display* d, const char* property) {
    return windowPropertyItems(d, DefaultRootWindow(d), property).value_or(std::vector<unsigned long>{});
}

bool hasAtom(Display* d, Window window, const char* property, const char* value) {
    const auto atoms = windowPropertyItems(d, window, property).value_or(std::vector<unsigned long>{});
    return std::find(atoms.begin(), atoms.end(), XInternAtom(d, value, False)) != atoms.end();
}

class GnomeRoad : public ::testing::Test {
protected:
    void TearDown() override {
        if (app.started()) {
            app.signal(SIGTERM);
            app.wait(20);
        }
    }
    // The real program, a returning user's, in this test's home, on mutter's Wayland socket and,
    // when mutter runs it, on Xwayland.
    ChildProcess launch(const MutterHeadless& mutter) {
        UserDefaults defaults(folder.path() / "config" / "zorvik" / "defaults.json");
        defaults.set("onboarding.completedVersion", 1);
        defaults.set("distribution.galleryShown", true);
        EXPECT_TRUE(defaults.flush());
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        const auto& home = folder.path();
        return ChildProcess(
            {ZORVIK_APP_PATH},
            {"ZORVIK_RESOURCES=" ZORVIK_BUILT_RESOURCES, "HOME=" + home.string(),
             "XDG_DATA_HOME=" + (home / "data").string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
             "XDG_CACHE_HOME=" + (home / "cache").string(), "XDG_RUNTIME_DIR=" + home.string(),
             "WAYLAND_DISPLAY=" + mutter.waylandSocket(), "DISPLAY=" + mutter.x11Display(),
             "XAUTHORITY=" + mutter.authority(), "ZORVIK_DESKTOP=", "XDG_SESSION_TYPE=wayland",
             "XDG_CURRENT_DESKTOP=GNOME", "DBUS_SESSION_BUS_ADDRESS=",
             "ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0"},
            (home / "app.log").string());
    }
    std::string appLog() const {
        std::ifstream in(folder.path() / "app.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TemporaryFolder folder;
    ChildProcess app;
};

TEST_F(GnomeRoad, TheDesktopGoesThroughXwaylandBeneathOtherWindows) {
    MutterHeadless mutter(true);
    ASSERT_TRUE(mutter.running()) << mutter.log();
    setenv("XAUTHORITY", mutter.authority().c_str(), 1);
    Display* d = XOpenDisplay(mutter.x11Display().c_str());
    ASSERT_TRUE(d) << "cannot open Xwayland's display " << mutter.x11Display();

    app = launch(mutter);
    ASSERT_TRUE(app.started());
    // Mutter lists the windows it manages bottom first.
    auto desktopWindows = [&] {
        std::vector<Window> ours;
        for (const Window w : windowList(d, "_NET_CLIENT_LIST_STACKING"))
            if (windowClass(d, w).first == "zorvik-desktop") ours.push_back(w);
        return ours;
    };
    ASSERT_TRUE(pollUntil([&] { return desktopWindows().size() == 1; }, 60)) << appLog();
    const Window desktop = desktopWindows().front();
    // Mutter lists a window once it manages it, a moment before it has mapped it.
    XWindowAttributes attributes{};
    pollUntil(
        [&] {
            attributes = windowAttributes(d, desktop).value_or(XWindowAttributes{});
            return attributes.map_state == IsViewable;
        },
        20);
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ(attributes.width, 1280);
    EXPECT_EQ(attributes.height, 720);
    EXPECT_TRUE(hasAtom(d, desktop, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP"));

    // An ordinary X11 window mapped later stacks above it.
    const Window client = XCreateSimpleWindow(d, DefaultRootWindow(d), 100, 100, 400, 300, 0, 0, 0xffffff);
    XClassHint hint{const_cast<char*>("zorvik-test-client"), const_cast<char*>("ZorvikTest")};
    XSetClassHint(d, client, &hint);
    XMapWindow(d, client);
    XSync(d, False);
    auto indexOf = [&](Window w) {
        const auto stack = windowList(d, "_NET_CLIENT_LIST_STACKING");
        for (std::size_t i = 0; i < stack.size(); ++i)
            if (stack[i] == w) return static_cast<int>(i);
        return -1;
    };
    ASSERT_TRUE(pollUntil([&] { return indexOf(client) >= 0; }, 10));
    EXPECT_LT(indexOf(desktop), indexOf(client));
    // Raising the desktop window does not lift it over the client: it is kept beneath.
    {
        XQuestion raise(d);  // the program may have gone; the stack below then says so
        XRaiseWindow(d, desktop);
    }
    usleep(300000);
    EXPECT_LT(indexOf(desktop), indexOf(client));

    EXPECT_NE(appLog().find("zorvik: desktop layer: X11 through Xwayland"), std::string::npos)
        << "the log does not name the road:\n"
        << appLog();
    XCloseDisplay(d);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(20), 0) << appLog();
}

TEST_F(GnomeRoad, WithoutXwaylandItSaysSoAndDrawsNothing) {
    MutterHeadless mutter(false);
    ASSERT_TRUE(mutter.running()) << mutter.log();
    app = launch(mutter);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(pollUntil([&] { return appLog().find("zorvik: no desktop layer") != std::string::npos; }, 30))
        << appLog();
    EXPECT_EQ(appLog().find("zorvik: desktop layer: "), std::string::npos) << "it claims a desktop layer:\n"
                                                                           << appLog();
    // Still running a while later: no abort, no crash.
    usleep(2000000);
    EXPECT_EQ(app.wait(0), -1) << appLog();
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(20), 0) << appLog();
}

}  // namespace
}  // namespace zorvik::test
