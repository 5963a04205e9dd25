#pragma once

// The desktop the window tests run on: one private Xvfb per test process with openbox managing
// its windows, a Qt application on it (made once: Qt allows one per process, and the shared GPU
// device binds to the server for the life of the process), and a loop that serves Qt, the main
// queue and the application's own X connection together, as the application's event loop does.

#include <gtest/gtest.h>

// Every Qt header of the window tests comes before Xlib's, whose macros (None, Bool, Status,
// Unsorted) break Qt's declarations in a unity batch.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
// Only in binaries that link Qt Test (the settings tests click and type through it).
#if __has_include(<QTest>)
#include <QTest>
#endif
// A binary whose windows open Qt Widgets dialogs defines ZORVIK_TEST_QAPPLICATION and links Qt
// Widgets: its application object is then a QApplication, as the application's own is.
#ifdef ZORVIK_TEST_QAPPLICATION
#include <QApplication>
#endif

#include "ui/gallery/quick_engine.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "base/dispatch.h"
#include "platform/desktop/x11/x_connection.h"
#include "platform/gpu/device.h"
#include "platform/gpu/render_backend.h"
#include "helpers/temporary_folder.h"
#include "helpers/x_monitors.h"
#include "helpers/x_server.h"

namespace zorvik::test {

// Divides a 1280 x 800 screen into "LEFT" (holding the output, keyed by its EDID, named "Left
// Panel") and "RIGHT" (keyed and named by its monitor name), 640 x 800 each.
inline void splitScreenIntoTwoMonitors(Display* display) {
    TestEdid edid;
    edid.productName = "Left Panel";
    setOutputEdid(display, edid.bytes());
    setMonitor(display, "LEFT", 0, 640, 800, firstOutput(display));
    setMonitor(display, "RIGHT", 640, 640, 800, None);
    // Xvfb reports an output property change, not a monitor edit: the EDID write is the news.
    setOutputEdid(display, edid.bytes());
}

struct QuickDesktop {
    // What the environment below ends: only a desktop that was made.
    struct Made {
        QGuiApplication* application = nullptr;
    };
    static Made& made() {
        static Made instance;
        return instance;
    }

    std::unique_ptr<PrivateXServer> server;
    ChildProcess windowManager;
    std::unique_ptr<TemporaryFolder> home;
    std::unique_ptr<desktop::XConnection> connection;
    QGuiApplication* application = nullptr;

    // The first call makes the desktop: a screen of `screenSize`, which `arrange` may divide into
    // monitors before the window manager and Qt start; later calls answer it as made.
    static QuickDesktop& shared(const char* screenSize = "1280x800x24", void (*arrange)(Display*) = nullptr) {
        static QuickDesktop* made = [&] {
            auto* desktop = new QuickDesktop;
            desktop->server = std::make_unique<PrivateXServer>(screenSize, true);
            if (!desktop->server->display()) return desktop;
            if (arrange) arrange(desktop->server->display());
            desktop->windowManager = desktop->server->run({"openbox", "--sm-disable"});
            // Nothing a test writes may reach the real home.
            desktop->home = std::make_unique<TemporaryFolder>("zorvik-ui-home");
            for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
                setenv(name, (desktop->home->path() / name).c_str(), 1);
            setenv("DISPLAY", desktop->server->name().c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            // Qt would read the test runner's own desktop settings otherwise.
            unsetenv("QT_QPA_PLATFORMTHEME");
            unsetenv("QT_STYLE_OVERRIDE");
            desktop->connection = std::make_unique<desktop::XConnection>(desktop->server->name());
            gpu::configureSharedDevice({desktop->connection->display()});
            desktop->waitForWindowManager();
            static int argc = 1;
            static char name[] = "zorvik-tests";
            static char* argv[] = {name, nullptr};
#ifdef ZORVIK_TEST_QAPPLICATION
            desktop->application = new QApplication(argc, argv);
#else
            desktop->application = new QGuiApplication(argc, argv);
#endif
            desktop->application->setQuitOnLastWindowClosed(false);
            // As the application does before its first window: the windows draw, and the
            // previews composite, on the process's backend.
            prepareQtQuick(Backend::make(gpu::processRenderBackend()));
            MainQueue::shared().adoptCurrentThread();
            QuickDesktop::made().application = desktop->application;
            return desktop;
        }();
        return *made;
    }
    // "LEFT" (keyed by its EDID, named "Left Panel") and "RIGHT" (keyed and named by its
    // monitor name), 640 x 800 each.
    void splitIntoTwoMonitors() const {
        removeMonitors();
        splitScreenIntoTwoMonitors(display());
    }
    // Removes the monitors this desktop made (deleting one the server lacks is an X error).
    void removeMonitors() const {
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(display(), DefaultRootWindow(display()), False, &count);
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            char* name = XGetAtomName(display(), monitors[i].name);
            if (name) names.emplace_back(name);
            if (name) XFree(name);
        }
        if (monitors) XRRFreeMonitors(monitors);
        for (const auto& name : names)
            if (name == "LEFT" || name == "RIGHT" || name == "THIRD") deleteMonitor(display(), name.c_str());
    }
    bool available() const { return server && server->display() && connection && application; }
    Display* display() const { return server->display(); }

    void waitForWindowManager() const { test::waitForWindowManager(display()); }

    // Serves Qt's events, the main queue and the application's X events until `done` holds or
    // the time is up; answers whether `done` held.
    bool runUntil(const std::function<bool()>& done, double seconds) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            MainQueue::shared().runPending();
            connection->processEvents();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void settle(double seconds) const {
        runUntil([] { return false; }, seconds);
    }
};

// Runs an xdotool command (XTest keys and clicks, window activation) on the desktop while its
// loop keeps serving the windows; answers whether it succeeded.
inline bool xdotool(const std::string& arguments) {
    auto run = std::async(std::launch::async,
                          [command = "xdotool " + arguments + " 2>/dev/null"] { return std::system(command.c_str()); });
    QuickDesktop::shared().runUntil(
        [&] { return run.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30);
    return run.get() == 0;
}

// Ends the Qt application after the last test, before the process's exit handlers run (Qt's own
// statics go then): with it goes the QML engine, whose script heap would otherwise read as leaked.
class QuickDesktopEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        QuickDesktop::Made& made = QuickDesktop::made();
        if (!made.application) return;
        releaseSharedQmlEngine();
        delete made.application;
        made.application = nullptr;
        QuickDesktop::shared().application = nullptr;
    }
};

inline ::testing::Environment* const quickDesktopEnvironment =
    ::testing::AddGlobalTestEnvironment(new QuickDesktopEnvironment);

}  // namespace zorvik::test
