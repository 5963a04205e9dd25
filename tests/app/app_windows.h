#pragma once

// The real program on the test desktop for a returning user (no welcome window comes between),
// with its windows found by title and judged through the X server as the user's desktop sees
// them: mapped and viewable, managed by the window manager (WM_STATE normal), active.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <string>
#include <vector>

#include "base/user_defaults.h"
#include "helpers/x_window_questions.h"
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
    // The ids of the windows of this title, mapped or not (or, with `onlyVisible`, viewable).
    std::vector<std::string> titled(const std::string& title, bool onlyVisible) const {
        std::vector<std::string> found;
        for (const Window window : windowsTitled(desktop().display(), title, onlyVisible))
            found.push_back(std::to_string(window));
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
    // the window manager. Empty when none is; a window that goes while it is asked about is not.
    std::string viewable(const std::string& title) const {
        Display* display = desktop().display();
        for (const auto& id : titled(title, false)) {
            const Window window = std::stoul(id);
            const auto attributes = windowAttributes(display, window);
            if (!attributes || attributes->map_state != IsViewable) continue;
            const auto state = windowPropertyItems(display, window, "WM_STATE");
            if (state && !state->empty() && state->front() == NormalState) return id;
        }
        return {};
    }
    std::string active() const {
        const Window window = activeWindow(desktop().display());
        return window ? std::to_string(window) : std::string();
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
