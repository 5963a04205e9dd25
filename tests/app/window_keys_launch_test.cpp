// The application's windows answer its keys, pressed through XTest (xdotool) on the test desktop:
// Ctrl+G opens the gallery from the settings window, Ctrl+W closes the gallery, Escape the
// settings without ending the application, Ctrl+, opens the settings from the gallery, and Ctrl+Q
// in a window quits the application.

#include "tests/app/app_windows.h"

namespace zorvik::test {
namespace {

class WindowKeysLaunch : public AppWindows {
protected:
    void SetUp() override {
        AppWindows::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        app = launch("--settings");
        ASSERT_TRUE(app.started());
    }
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
