#pragma once

// The desktop the window tests run on: one private Xvfb per test process with openbox managing
// its windows, a Qt application on it (made once: Qt allows one per process, and the shared GPU
// device binds to the server for the life of the process), and a loop that serves Qt, the main
// queue and the application's own X connection together, as the application's event loop does.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/base/dispatch.h"
#include "platform/desktop/x_connection.h"
#include "platform/gpu/device.h"
#include "support/temporary_folder.h"
#include "support/x_server.h"

namespace zorvik::test {

struct QuickDesktop {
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
            desktop->application = new QGuiApplication(argc, argv);
            desktop->application->setQuitOnLastWindowClosed(false);
            MainQueue::shared().adoptCurrentThread();
            return desktop;
        }();
        return *made;
    }
    bool available() const { return server && server->display() && connection && application; }
    Display* display() const { return server->display(); }

    void waitForWindowManager() const {
        const Atom check = XInternAtom(display(), "_NET_SUPPORTING_WM_CHECK", False);
        for (int i = 0; i < 200; ++i) {
            Atom type;
            int format;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(display(), DefaultRootWindow(display()), check, 0, 1, False, AnyPropertyType, &type,
                               &format, &count, &after, &data);
            if (data) XFree(data);
            if (count > 0) return;
            usleep(25000);
        }
    }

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

}  // namespace zorvik::test
