// The application itself on the test desktop with a system tray: its icon docks, its menu quits
// it from the keyboard, and SIGTERM ends it as cleanly; either way no desktop window is left and
// the settings file holds the launch's choice.

#include <gtest/gtest.h>

#include <signal.h>

#include <optional>
#include <string>
#include <utility>

#include "base/user_defaults.h"
#include "tests/app/app_test_support.h"

namespace zorvik::test {
namespace {

class Application : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop().available()) GTEST_SKIP() << "no X server could be started";
        tray = desktop().server->run({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                      "--height", "24"});
        const auto& home = folder.path();
        {
            // A returning user: no welcome window takes the keyboard from the tray's menu.
            UserDefaults defaults(home / "config" / "zorvik" / "defaults.json");
            defaults.set("onboarding.completedVersion", 1);
            ASSERT_TRUE(defaults.flush());
        }
        app = desktop().server->run({ZORVIK_APP_PATH}, desktop().appEnvironment(home), (home / "app.log").string());
        ASSERT_TRUE(app.started());
    }
    static TestDesktop& desktop() { return TestDesktop::shared(); }
    int desktopWindows() const { return int(windowsOfInstance(desktop().display(), "zorvik-desktop").size()); }
    // The tray icon's centre on the root: its window ("Zorvik", of the class ("zorvik", "Zorvik"))
    // viewable inside the tray's panel. None while it is not.
    std::optional<std::pair<int, int>> trayIcon() const {
        Display* display = desktop().display();
        for (const Window window : windowsTitled(display, "Zorvik", true)) {
            if (windowClass(display, window) != std::pair<std::string, std::string>{"zorvik", "Zorvik"}) continue;
            if (const auto centre = windowCentre(display, window)) return centre;
        }
        return std::nullopt;
    }
    // The settings file the application left, read as its next launch would; the first launch
    // saves the default theme it selected.
    void expectSettingsIntact() const {
        const auto file = folder.path() / "config" / "zorvik" / "defaults.json";
        ASSERT_TRUE(std::filesystem::exists(file));
        EXPECT_FALSE(std::filesystem::exists(file.string() + ".bad"));
        UserDefaults saved(file);
        EXPECT_EQ(saved.stringValue("theme"), std::optional<std::string>(kDefaultTheme));
        EXPECT_EQ(saved.boolValue("sameThemeOnAllDisplays"), std::optional<bool>(true));
    }

    TemporaryFolder folder{"zorvik-app-home"};
    ChildProcess tray;
    ChildProcess app;
};

TEST_F(Application, TheTrayMenuQuitsFromTheKeyboard) {
    ASSERT_TRUE(pollUntil([&] { return desktopWindows() == 2; }, 30)) << desktopWindows() << " desktop windows";
    // The icon docks in the tray: a "zorvik" window inside the tray's panel.
    std::optional<std::pair<int, int>> icon;
    ASSERT_TRUE(pollUntil([&] { return (icon = trayIcon()).has_value(); }, 10)) << "the icon docks in the tray";
    const auto [x, y] = *icon;
    const std::string xdotool = "DISPLAY=" + desktop().displayName() + " xdotool ";
    // A loaded machine may open the menu late: a missed attempt is closed and tried again.
    int status = -1;
    for (int attempt = 0; attempt < 4 && status == -1; ++attempt) {
        commandOutput(xdotool + "mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 3");
        usleep(1500000);
        commandOutput(xdotool + "key Up");  // from the bottom: "Quit Zorvik"
        usleep(500000);
        commandOutput(xdotool + "key Return");
        status = app.wait(8);
        if (status == -1) commandOutput(xdotool + "key Escape");
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(desktopWindows(), 0);
    expectSettingsIntact();
}

TEST_F(Application, SIGTERMEndsItCleanly) {
    ASSERT_TRUE(pollUntil([&] { return desktopWindows() == 2; }, 30)) << desktopWindows() << " desktop windows";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(20), 0);
    EXPECT_EQ(desktopWindows(), 0);
    expectSettingsIntact();
}

}  // namespace
}  // namespace zorvik::test
