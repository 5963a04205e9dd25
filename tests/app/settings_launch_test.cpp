// The application with --settings: the settings window ("Zorvik Settings", class "zorvik") opens
// after start-up, closing it leaves the application running, and a later launch's --settings shows
// it again.

#include <gtest/gtest.h>

#include <signal.h>

#include "tests/app/app_test_support.h"

namespace zorvik::test {
namespace {

class SettingsLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop().available()) GTEST_SKIP() << "no X server could be started";
        // An earlier version's data folder, which the start moves to the application's.
        std::filesystem::create_directories(folder.path() / "data" / "ZorvikMac" / "Support");
        writeFileAtomically(folder.path() / "data" / "ZorvikMac" / "Support" / "marker", std::string("kept"));
        app = launch();
        ASSERT_TRUE(app.started());
    }
    static TestDesktop& desktop() { return TestDesktop::shared(); }
    ChildProcess launch(const std::string& log = "app.log") const {
        const auto& home = folder.path();
        return desktop().server->run({ZORVIK_APP_PATH, "--settings"},
                                     desktop().appEnvironment(home),
                                     (home / log).string());
    }
    // The settings window's id while it is on screen; empty otherwise.
    std::string shownWindow() const {
        std::string id = commandOutput("DISPLAY=" + desktop().displayName() +
                                       " xdotool search --onlyvisible --name '^Zorvik Settings$' 2>/dev/null");
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        return id.find('\n') == std::string::npos ? id : id.substr(0, id.find('\n'));
    }

    TemporaryFolder folder{"zorvik-settings-launch"};
    ChildProcess app;
};

TEST_F(SettingsLaunch, OpensClosesWithoutQuittingAndReopensFromALaterLaunch) {
    ASSERT_TRUE(pollUntil([&] { return !shownWindow().empty(); }, 30));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "data" / "zorvik" / "Support" / "marker"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "data" / "ZorvikMac"));
    const std::string window = shownWindow();
    const std::string geometry =
        commandOutput("DISPLAY=" + desktop().displayName() + " xdotool getwindowgeometry " + window);
    EXPECT_NE(geometry.find("460x640"), std::string::npos) << geometry;
    // The desktop groups the windows under the application's entry ("zorvik.desktop") by their class.
    const std::string windowClass =
        commandOutput("DISPLAY=" + desktop().displayName() + " xprop -id " + window + " WM_CLASS");
    EXPECT_NE(windowClass.find("WM_CLASS(STRING) = \"zorvik\", \"Zorvik\""), std::string::npos) << windowClass;
    commandOutput("DISPLAY=" + desktop().displayName() + " wmctrl -c 'Zorvik Settings'");
    ASSERT_TRUE(pollUntil([&] { return shownWindow().empty(); }, 10));
    usleep(300000);
    EXPECT_EQ(app.wait(0.5), -1) << "closing the last window does not end the application";
    // A second launch hands --settings to the running one and exits.
    ChildProcess second = launch("second.log");
    EXPECT_EQ(second.wait(20), 0);
    ASSERT_TRUE(pollUntil([&] { return !shownWindow().empty(); }, 10));
    EXPECT_EQ(shownWindow(), window) << "the same window";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(20), 0);
}

}  // namespace
}  // namespace zorvik::test
