// A first launch as a user meets it: the real program on a fresh home greets with the welcome
// window about two seconds in; Return continues to the gallery, marks onboarding done and keeps
// the program opening at login; the next launch greets with nothing.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>

#include "core/base/user_defaults.h"
#include "tests/app/app_test_support.h"

namespace zorvik::test {
namespace {

class WelcomeLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop().available()) GTEST_SKIP() << "no X server could be started";
    }
    static TestDesktop& desktop() { return TestDesktop::shared(); }
    ChildProcess launch(const std::string& log) const {
        const auto& home = folder.path();
        return desktop().server->run({ZORVIK_APP_PATH},
                                     desktop().appEnvironment(home),
                                     (home / log).string());
    }
    // The first visible window whose whole title is `title`; empty when none is shown.
    std::string shown(const std::string& title) const {
        std::string id = commandOutput("DISPLAY=" + desktop().displayName() + " xdotool search --onlyvisible --name '^" +
                                       title + "$' 2>/dev/null");
        return id.substr(0, id.find_first_of("\n "));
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
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "config" / "autostart" / "zorvik.desktop"));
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
    EXPECT_TRUE(shown("Zorvik.*").empty()) << "and no other window";
    again.signal(SIGTERM);
    EXPECT_EQ(again.wait(20), 0);
}

}  // namespace
}  // namespace zorvik::test
