// The application's windows answer its keys, pressed through XTest (xdotool) on the test desktop:
// Ctrl+G opens the gallery from the settings window, Ctrl+W closes the gallery, Escape the
// settings without ending the application, Ctrl+, opens the settings from the gallery, and Ctrl+Q
// in a window quits the application.

#include <gtest/gtest.h>

#include <signal.h>

#include "base/user_defaults.h"
#include "tests/app/app_test_support.h"

namespace zorvik::test {
namespace {

class WindowKeysLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop().available()) GTEST_SKIP() << "no X server could be started";
        {
            // A returning user: no welcome window comes between.
            UserDefaults defaults(folder.path() / "config" / "zorvik" / "defaults.json");
            defaults.set("onboarding.completedVersion", 1);
            ASSERT_TRUE(defaults.flush());
        }
        app = launch("--settings");
        ASSERT_TRUE(app.started());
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
    // The id of the window of this title while it is on screen; empty otherwise.
    std::string shown(const std::string& title) const {
        std::string id = xdotool("search --onlyvisible --name '^" + title + "$'");
        id = id.substr(0, id.find('\n'));
        while (!id.empty() && id.back() == ' ') id.pop_back();
        return id;
    }
    // The id of the window of this title once it is on screen, waiting up to `seconds`; empty
    // when it did not show. The id the wait saw: a second search can miss a window that is being
    // mapped again.
    std::string waitShown(const std::string& title, double seconds) const {
        std::string id;
        pollUntil([&] { return !(id = shown(title)).empty(); }, seconds);
        return id;
    }
    std::string active() const {
        std::string id = xdotool("getactivewindow");
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        return id;
    }
    // Gives the window the keyboard and presses the keys in it.
    void press(const std::string& window, const std::string& keys) const {
        ASSERT_FALSE(window.empty());
        ASSERT_TRUE(pollUntil([&] {
            xdotool("windowactivate --sync " + window);
            return active() == window;
        }, 10));
        xdotool("key --clearmodifiers " + keys);
    }

    TemporaryFolder folder{"zorvik-window-keys"};
    ChildProcess app;
};

TEST_F(WindowKeysLaunch, TheMenuKeysWorkInTheApplicationsWindows) {
    const std::string settings = waitShown("Zorvik Settings", 60);
    ASSERT_FALSE(settings.empty());

    press(settings, "ctrl+g");
    const std::string opened = waitShown("Zorvik Gallery", 30);
    ASSERT_FALSE(opened.empty()) << "Ctrl+G opens the gallery";
    press(opened, "ctrl+w");
    ASSERT_TRUE(pollUntil([&] { return shown("Zorvik Gallery").empty(); }, 10)) << "Ctrl+W closes it";
    press(settings, "Escape");
    ASSERT_TRUE(pollUntil([&] { return shown("Zorvik Settings").empty(); }, 10)) << "Escape closes the settings";
    usleep(300000);
    EXPECT_EQ(app.wait(0.5), -1) << "closing the windows does not end the application";

    // A later launch opens the gallery; Ctrl+, there brings the settings back, Ctrl+Q quits.
    ChildProcess second = launch("--gallery", "second.log");
    EXPECT_EQ(second.wait(20), 0);
    const std::string gallery = waitShown("Zorvik Gallery", 30);
    ASSERT_FALSE(gallery.empty());
    press(gallery, "ctrl+comma");
    ASSERT_TRUE(pollUntil([&] { return shown("Zorvik Settings") == settings && active() == settings; }, 20))
        << "Ctrl+, brings the settings window to the front";
    press(gallery, "ctrl+q");
    EXPECT_EQ(app.wait(30), 0) << "Ctrl+Q quits";
    EXPECT_TRUE(shown("Zorvik Gallery").empty());
}

}  // namespace
}  // namespace zorvik::test
