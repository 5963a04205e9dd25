// A first launch as a user meets it: the real program on a fresh home greets with the welcome
// window about two seconds in; Return continues to the gallery, marks onboarding done and keeps
// the program opening at login; the next launch greets with nothing. A returning user gets the
// welcome back with `zorvik --welcome`, handed to the running program.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>

#include "base/user_defaults.h"
#include "platform/system/application_id.h"
#include "tests/app/app_test_support.h"

namespace zorvik::test {
namespace {

class WelcomeLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop().available()) GTEST_SKIP() << "no X server could be started";
    }
    static TestDesktop& desktop() { return TestDesktop::shared(); }
    ChildProcess launch(const std::string& log, const std::vector<std::string>& arguments = {}) const {
        const auto& home = folder.path();
        std::vector<std::string> command{ZORVIK_APP_PATH};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return desktop().server->run(command, desktop().appEnvironment(home), (home / log).string());
    }
    bool desktopWindowsShown() const { return !windowsOfInstance(desktop().display(), "zorvik-desktop").empty(); }
    // The first visible window whose whole title is `title`; empty when none is shown.
    std::string shown(const std::string& title) const {
        const auto found = windowsTitled(desktop().display(), title, true);
        return found.empty() ? std::string() : std::to_string(found.front());
    }

    TemporaryFolder folder{"zorvik-welcome-launch"};
};

TEST_F(WelcomeLaunch, AFreshHomeIsWelcomedOnceAndReachesTheGallery) {
    const auto started = std::chrono::steady_clock::now();
    ChildProcess app = launch("app.log");
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(pollUntil([&] { return !shown("Welcome to Zorvik").empty(); }, 30));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(seconds, 2.0) << "not before two seconds have passed";
    const std::string welcome = shown("Welcome to Zorvik");
    EXPECT_NE(commandOutput("DISPLAY=" + desktop().displayName() + " xdotool getwindowgeometry " + welcome)
                  .find("920x640"),
              std::string::npos);

    commandOutput("DISPLAY=" + desktop().displayName() + " xdotool windowactivate --sync " + welcome +
                  " key --window " + welcome + " Return");
    ASSERT_TRUE(pollUntil([&] { return shown("Welcome to Zorvik").empty(); }, 10)) << "Return continues";
    EXPECT_TRUE(pollUntil([&] { return !shown("Zorvik Gallery").empty(); }, 20)) << "the gallery opens";
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "config" / "autostart" / desktopEntryName()));
    app.signal(SIGTERM);
    ASSERT_EQ(app.wait(20), 0);
    {
        UserDefaults defaults(folder.path() / "config" / "zorvik" / "defaults.json");
        EXPECT_EQ(defaults.value("onboarding.completedVersion"), UserDefaults::Value(1));
        EXPECT_EQ(defaults.boolValue("distribution.galleryShown"), true);
    }

    ChildProcess again = launch("again.log");
    ASSERT_TRUE(again.started());
    sleep(4);
    EXPECT_TRUE(shown("Welcome to Zorvik").empty()) << "welcomed once";
    // The desktop windows ("Zorvik — <theme> — <display>") show the still at once; no other
    // window of ours opens.
    for (const char* title : {"Zorvik Gallery", "Zorvik Settings", "Zorvik Update", "Send Feedback"})
        EXPECT_TRUE(shown(title).empty()) << title << ": no other window";
    again.signal(SIGTERM);
    EXPECT_EQ(again.wait(20), 0);
}

TEST_F(WelcomeLaunch, ALaterLaunchWithWelcomeShowsItOnTheRunningProgram) {
    {
        UserDefaults defaults(folder.path() / "config" / "zorvik" / "defaults.json");
        defaults.set("onboarding.completedVersion", 1);
        defaults.set("distribution.galleryShown", true);
        ASSERT_TRUE(defaults.flush());
    }
    ChildProcess app = launch("app.log");
    ASSERT_TRUE(app.started());
    // Its controller exists once its desktop windows are up; the launch decision then greets a
    // returning user with nothing.
    ASSERT_TRUE(pollUntil([&] { return desktopWindowsShown(); }, 30));
    sleep(3);
    ASSERT_TRUE(shown("Welcome to Zorvik").empty());

    ChildProcess second = launch("second.log", {"--welcome"});
    EXPECT_EQ(second.wait(20), 0) << "the later launch hands the argument over and exits";
    ASSERT_TRUE(pollUntil([&] { return !shown("Welcome to Zorvik").empty(); }, 20));
    EXPECT_EQ(app.wait(0.2), -1) << "on the running program";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(20), 0);
}

}  // namespace
}  // namespace zorvik::test
