#pragma once

// The real program on the test desktop for a returning user (no welcome window comes between),
// with its windows found by title and judged through the X server as the user's desktop sees
// them: mapped and viewable, managed by the window manager (WM_STATE normal), active.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/user_defaults.h"
#include "tests/app/app_test_support.h"

namespace zorvik::test {

class AppWindows : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop().available()) GTEST_SKIP() << "no X server could be started";
        UserDefaults defaults(folder.path() / "config" / "zorvik" / "defaults.json");
        defaults.set("onboarding.completedVersion", 1);
        ASSERT_TRUE(defaults.flush());
    }
    void TearDown() override {
        if (app.started()) {
            app.signal(SIGTERM);
            app.wait(20);
        }
    }
    static TestDesktop& desktop() { return TestDesktop::shared(); }
    ChildProcess launch(const std::string& argument, const std::string& log = "app.log") const {
        const auto& home = folder.path();
        return desktop().server->run({ZORVIK_APP_PATH, argument}, desktop().appEnvironment(home),
                                     (home / log).string());
    }
    std::string xdotool(const std::string& arguments) const {
        return commandOutput("DISPLAY=" + desktop().displayName() + " xdotool " + arguments + " 2>/dev/null");
    }
    // The ids of the windows of this title, mapped or not.
    std::vector<std::string> titled(const std::string& title, bool onlyVisible) const {
        std::istringstream ids(xdotool(std::string("search ") + (onlyVisible ? "--onlyvisible " : "") + "--name '^" +
                                       title + "$'"));
        std::vector<std::string> found;
        for (std::string id; ids >> id;) found.push_back(id);
        return found;
    }
    // The id of the window of this title while it is on screen; empty otherwise.
    std::string shown(const std::string& title) const {
        const auto ids = titled(title, true);
        return ids.empty() ? std::string() : ids.front();
    }
    // The id of the window of this title once it is on screen, waiting up to `seconds`; empty
    // when it did not show. The id the wait saw: a second search can miss a window that is being
    // mapped again.
    std::string waitShown(const std::string& title, double seconds) const {
        std::string id;
        pollUntil([&] { return !(id = shown(title)).empty(); }, seconds);
        return id;
    }
    // The window of this title the X server shows: viewable, and managed as a normal window by
    // the window manager. Empty when none is.
    std::string viewable(const std::string& title) const {
        Display* display = desktop().display();
        const Atom wmState = XInternAtom(display, "WM_STATE", False);
        for (const auto& id : titled(title, false)) {
            const Window window = std::stoul(id);
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) continue;
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(display, window, wmState, 0, 2, False, wmState, &type, &format, &count, &after, &data);
            const bool normal = data && count >= 1 && format == 32 && reinterpret_cast<long*>(data)[0] == NormalState;
            if (data) XFree(data);
            if (normal) return id;
        }
        return {};
    }
    std::string active() const {
        std::string id = xdotool("getactivewindow");
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        return id;
    }
    // Gives the window the keyboard.
    void activate(const std::string& window) const {
        ASSERT_FALSE(window.empty());
        ASSERT_TRUE(pollUntil([&] {
            xdotool("windowactivate --sync " + window);
            return active() == window;
        }, 10));
    }
    // Gives the window the keyboard and presses the keys in it.
    void press(const std::string& window, const std::string& keys) const {
        activate(window);
        xdotool("key --clearmodifiers " + keys);
    }

    TemporaryFolder folder{"zorvik-app-windows"};
    ChildProcess app;
};

}  // namespace zorvik::test
