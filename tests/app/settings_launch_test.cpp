// The application with --settings: the settings window ("Zorvik Settings", class "zorvik") opens
// after start-up, closing it leaves the application running, and a later launch's --settings shows
// it again. What an earlier version left (its data folder, its login item and link handler under
// their earlier name) is the application's after the start.

#include <gtest/gtest.h>

#include <signal.h>

#include "base/user_defaults.h"
#include "platform/system/application_id.h"
#include "platform/system/desktop_database.h"
#include "platform/system/desktop_entry.h"
#include "platform/system/url_scheme_handler.h"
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
        // A login item the user turned off (after the first launch turned it on), and the link
        // handler of a build tree that moved since.
        {
            UserDefaults defaults(folder.path() / "config" / "zorvik" / "defaults.json");
            defaults.set("launchAtLogin.defaultApplied", true);
            ASSERT_TRUE(defaults.flush());
        }
        std::filesystem::create_directories(earlierItem().parent_path());
        writeFileAtomically(earlierItem(), earlierItemText);
        URLSchemeHandler(folder.path() / "data" / "applications", "/gone/build/main/zorvik").registerHandler();
        ASSERT_TRUE(finishDesktopDatabaseRefreshes(30));
        std::filesystem::rename(folder.path() / "data" / "applications" / desktopEntryName(),
                                folder.path() / "data" / "applications" / earlierDesktopEntryName);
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
        const auto found = windowsTitled(desktop().display(), "Zorvik Settings", true);
        return found.empty() ? std::string() : std::to_string(found.front());
    }

    std::filesystem::path earlierItem() const { return folder.path() / "config" / "autostart" / "zorvik.desktop"; }
    const std::string earlierItemText =
        "[Desktop Entry]\nType=Application\nName=Zorvik\nExec=\"/gone/build/main/zorvik\"\n"
        "TryExec=/gone/build/main/zorvik\nX-GNOME-Autostart-enabled=false\n";

    TemporaryFolder folder{"zorvik-settings-launch"};
    ChildProcess app;
};

TEST_F(SettingsLaunch, OpensClosesWithoutQuittingAndReopensFromALaterLaunch) {
    ASSERT_TRUE(pollUntil([&] { return !shownWindow().empty(); }, 30));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "data" / "zorvik" / "Support" / "marker"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "data" / "ZorvikMac"));
    // The login item took the id's name, still off; the link handler too, naming this program.
    EXPECT_FALSE(std::filesystem::exists(earlierItem()));
    const Bytes item = readFileCapped(folder.path() / "config" / "autostart" / desktopEntryName(), 4096);
    EXPECT_EQ(std::string(item.begin(), item.end()), earlierItemText);
    const auto applications = folder.path() / "data" / "applications";
    EXPECT_FALSE(std::filesystem::exists(applications / earlierDesktopEntryName));
    EXPECT_TRUE(URLSchemeHandler::isEntryOfOurs(applications / desktopEntryName()));
    EXPECT_EQ(readDesktopEntry(applications / desktopEntryName())->at("Exec"),
              desktopExecValue(ZORVIK_APP_PATH) + " %u");
    const std::string window = shownWindow();
    const std::string geometry =
        commandOutput("DISPLAY=" + desktop().displayName() + " xdotool getwindowgeometry " + window);
    EXPECT_NE(geometry.find("460x640"), std::string::npos) << geometry;
    // On X11 the desktop groups the windows under the application's entry by their class, the
    // entry's StartupWMClass.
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
