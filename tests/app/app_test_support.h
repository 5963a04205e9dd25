#pragma once

// The desktop the application tests run on: one private Xvfb per test process (the GPU device
// binds to one display for the life of the process), with openbox managing its windows, and a
// resources folder holding a small animated default theme (a grey master with a blinking red
// patch, two water rings and a light).

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/wallpaper_controller.h"
#include "base/dispatch.h"
#include "tests/app/private_settings.h"
#include "tests/core/layertree/tree_fixture.h"
#include "platform/desktop/screen.h"
#include "platform/desktop/x11/x_connection.h"
#include "platform/gpu/device.h"
#include "helpers/file_queue.h"
#include "helpers/temporary_folder.h"
#include "helpers/x_monitors.h"
#include "helpers/x_server.h"
#include "helpers/x_window_questions.h"

namespace zorvik::test {

inline const char* kDefaultTheme = "living_seaside_daisies_v2";

// Writes Themes/<id>.zvdesktop (the pixel scene of the layer-tree tests under that id) and the
// tray icon into `folder`. A master colour other than the scene's grey tells the theme apart on
// screen.
inline void writeTestResources(const std::filesystem::path& folder, const std::string& themeID = kDefaultTheme,
                               std::array<std::uint8_t, 3> master = {kGrey, kGrey, kGrey}) {
    ScenePackage scene;
    scene.builder.document["id"] = themeID;
    scene.builder.addAsset("master.png", solidPNG(kMasterWidth, kMasterHeight, master[0], master[1], master[2]),
                           kMasterWidth, kMasterHeight, "png");
    scene.builder.useAsMaster("master.png");
    scene.builder.write();
    std::filesystem::create_directories(folder / "Themes");
    std::filesystem::copy(scene.builder.directory(), folder / "Themes" / (themeID + ".zvdesktop"),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    std::filesystem::create_directories(folder / "Icons");
    std::filesystem::copy_file(std::filesystem::path(ZORVIK_SOURCE_DIR) / "resources/Icons/leaf.svg",
                               folder / "Icons/leaf.svg", std::filesystem::copy_options::overwrite_existing);
}

// Stands for one of the application's windows (the settings, the gallery): counts its shows and
// says whether it can be seen.
class WindowStandIn : public AuxiliaryWindow {
public:
    void show(WallpaperController&) override {
        ++shows;
        visible = true;
    }
    bool isVisible() const override { return visible; }
    int shows = 0;
    bool visible = false;
};

// The process-wide desktop: created by the first test that asks, kept until exit.
struct TestDesktop {
    std::unique_ptr<PrivateXServer> server;
    ChildProcess windowManager;
    std::unique_ptr<TemporaryFolder> home;
    std::unique_ptr<TemporaryFolder> resources;
    std::unique_ptr<desktop::XConnection> connection;  // the application's own connection

    static TestDesktop& shared() {
        static TestDesktop* desktop = [] {
            auto* made = new TestDesktop;
            made->server = std::make_unique<PrivateXServer>("640x360x24", true);
            if (!made->server->display()) return made;
            made->splitIntoTwoMonitors();
            made->windowManager = made->server->run({"openbox", "--sm-disable"});
            // Nothing the application writes may reach the real home.
            made->home = std::make_unique<TemporaryFolder>("zorvik-app-home");
            for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
                setenv(name, (made->home->path() / name).c_str(), 1);
            made->resources = std::make_unique<TemporaryFolder>("zorvik-app-resources");
            writeTestResources(made->resources->path());
            setenv("ZORVIK_RESOURCES", made->resources->path().c_str(), 1);
            made->connection = std::make_unique<desktop::XConnection>(made->server->name());
            gpu::configureSharedDevice({made->connection->display()});
            made->waitForWindowManager();
            // The device keeps the application's connection until exit, so the server is
            // stopped under it only when the process ends.
            std::atexit([] {
                TestDesktop& shown = shared();
                shown.windowManager.stop(SIGTERM);
                shown.server->terminate();
                shown.home.reset();
            });
            return made;
        }();
        return *desktop;
    }
    // "LEFT" holds the server's output, whose EDID keys it; "RIGHT" has none and is keyed by its
    // name: two displays side by side, 320 x 360 each. Tests that unplug or swap monitors call
    // this again to leave the desktop as they found it.
    void splitIntoTwoMonitors() const {
        Display* d = display();
        // The server refuses a monitor that claims an output another monitor holds, even when the
        // other is the one being replaced: clear ours first.
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(d, DefaultRootWindow(d), False, &count);
        for (int i = 0; i < count; ++i) {
            char* name = XGetAtomName(d, monitors[i].name);
            const std::string text = name ? name : "";
            if (name) XFree(name);
            if (text == "LEFT" || text == "RIGHT") deleteMonitor(d, text.c_str());
        }
        if (monitors) XRRFreeMonitors(monitors);
        setOutputEdid(d, leftEdid().bytes());
        setMonitor(d, "LEFT", 0, 320, 360, firstOutput(d));
        setMonitor(d, "RIGHT", 320, 320, 360, None);
    }
    static TestEdid leftEdid() {
        TestEdid edid;
        edid.productName = "Left Panel";
        return edid;
    }
    bool available() const { return server && server->display() && connection; }
    Display* display() const { return server->display(); }
    std::string displayName() const { return server->name(); }

    void waitForWindowManager() const { test::waitForWindowManager(display()); }

    // The themes the desktop windows on this desktop show, read from their titles.
    std::vector<std::string> shownThemes() const {
        const std::string opening = "Zorvik \u2014 ";
        std::vector<std::string> themes;
        for (const Window window : windowTree(display())) {
            const std::string title = windowTitle(display(), window);
            if (title.rfind(opening, 0) != 0) continue;
            themes.push_back(title.substr(opening.size(), title.find(" \u2014 ", opening.size()) - opening.size()));
        }
        return themes;
    }

    DesktopEnvironment environment() const {
        return DesktopEnvironment::of(*connection, Backend::make(gpu::processRenderBackend()));
    }
    // No displays: start-up selects its theme without building desktop windows.
    DesktopEnvironment environmentWithoutDisplays() const {
        DesktopEnvironment bare = environment();
        bare.screens = [] { return std::vector<desktop::Screen>{}; };
        return bare;
    }

    // Serves the main queue (and the application's X events) until done or the timeout.
    bool runUntil(const std::function<bool()>& done, double seconds) const {
        MainQueue::shared().adoptCurrentThread();
        return MainQueue::shared().runUntil(
            [&] {
                connection->processEvents();
                return done();
            },
            seconds);
    }

    // The environment of the real program on this desktop, living in `home` (its XDG folders
    // beneath it) with this desktop's resources.
    std::vector<std::string> appEnvironment(const std::filesystem::path& home) const {
        return {"ZORVIK_RESOURCES=" + resources->path().string(),
                "HOME=" + home.string(),
                "XDG_DATA_HOME=" + (home / "data").string(),
                "XDG_CONFIG_HOME=" + (home / "config").string(),
                "XDG_CACHE_HOME=" + (home / "cache").string(),
                "XDG_RUNTIME_DIR=" + home.string(),
                "LSAN_OPTIONS=suppressions=" ZORVIK_SOURCE_DIR "/tests/app/lsan_app.supp"};
    }
};

// Polls `done` every 0.1 s for up to `seconds`: for what another process brings about.
inline bool pollUntil(const std::function<bool()>& done, double seconds) {
    for (double waited = 0; waited < seconds; waited += 0.1) {
        if (done()) return true;
        usleep(100000);
    }
    return done();
}

class RecordingShell : public ApplicationShell {
public:
    void createStatusItem(const std::string& icon, const std::string& tip) override {
        created = true;
        iconName = icon;
        toolTip = tip;
    }
    bool hasStatusItem() const override { return created; }
    void setStatusMenu(const MenuModel& menu) override {
        statusMenu = menu;
        ++statusMenus;
    }
    void setMainMenu(const MenuModel& menu) override { mainMenu = menu; }
    void showNotice(const std::string& title, const std::string& message) override {
        notices.push_back(title + ": " + message);
    }
    void terminate() override { terminated = true; }

    bool created = false;
    std::string iconName, toolTip;
    MenuModel statusMenu, mainMenu;
    int statusMenus = 0;
    bool terminated = false;
    std::vector<std::string> notices;
};

// A controller on the test desktop, stopped (windows closed) after each test.
class ControllerOnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop().available()) GTEST_SKIP() << "no X server could be started";
        // Notifications posted here reach observers at once, as on the application's main thread.
        MainQueue::shared().adoptCurrentThread();
        controller = makeController(std::make_shared<BundledThemeSource>(), desktop().environment());
    }
    // A controller whose settings live in this test's own store and autostart folder.
    std::shared_ptr<WallpaperController> makeController(std::shared_ptr<ThemeSource> themes,
                                                        DesktopEnvironment environment) {
        return WallpaperController::make(std::move(themes), &shell, std::move(environment), settings.load());
    }
    void TearDown() override {
        if (controller) controller->stop();
        controller.reset();
        if (desktop().available()) desktop().runUntil([] { return false; }, 0.05);
    }
    static TestDesktop& desktop() { return TestDesktop::shared(); }
    bool waitForState(const std::string& state, double seconds = 20) {
        return desktop().runUntil([&] { return controller->state() == state; }, seconds);
    }

    PrivateSettings settings;
    UserDefaults* defaults = settings.defaults.get();
    RecordingShell shell;
    std::shared_ptr<WallpaperController> controller;
};

}  // namespace zorvik::test
