// The tray menu as Qt shows it, filled by a real controller: every item of the main menu is in
// it (X11 shows no main menu), no item prints a Ctrl shortcut that no key would honour, and each
// QAction runs its controller action.

// Qt before Xlib, whose macros (None, Bool, Status) break Qt's declarations.
#include <QAction>
#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/application_shell_qt.h"
#include "tests/app/app_test_support.h"

namespace zorvik::test {
namespace {

// One QApplication for the process, on the test desktop's X server; ended after the last test,
// before the exit handlers stop that server.
QApplication* application() {
    static QApplication* made = [] {
        setenv("DISPLAY", TestDesktop::shared().displayName().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        unsetenv("QT_QPA_PLATFORMTHEME");
        unsetenv("QT_STYLE_OVERRIDE");
        static int argc = 1;
        static char name[] = "test_app_shell_qt";
        static char* argv[] = {name, nullptr};
        auto* created = new QApplication(argc, argv);
        created->setQuitOnLastWindowClosed(false);
        return created;
    }();
    return made;
}

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        if (TestDesktop::shared().available()) delete application();
    }
};
::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

class CountingWindow : public AuxiliaryWindow {
public:
    void show(WallpaperController&) override { ++shows; }
    bool isVisible() const override { return false; }
    int shows = 0;
};

class CountingWelcome : public WelcomeWindow {
public:
    void show(WallpaperController&) override { ++shows; }
    void show(WallpaperController&, std::function<void()>) override { ++shows; }
    bool isVisible() const override { return false; }
    void dismiss() override {}
    int shows = 0;
};

struct Shown {
    std::string title;  // "---" for a separator
    bool enabled;
    bool checkable;
    bool checked;
    bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& shown, std::ostream* out) {
    *out << '"' << shown.title << "\" " << (shown.enabled ? "enabled" : "disabled")
         << (shown.checkable ? (shown.checked ? " checked" : " unchecked") : "");
}

class TrayMenu : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop().available()) GTEST_SKIP() << "no X server could be started";
        application();
        MainQueue::shared().adoptCurrentThread();
        // A returning user: the launch decision opens no welcome window behind the test's back.
        settings.defaults->set("onboarding.completedVersion", 1);
        settings.defaults->set("distribution.galleryShown", true);
        controller = WallpaperController::make(std::make_shared<BundledThemeSource>(), &shell,
                                               desktop().environment(), settings.load());
        controller->setGalleryWindow(gallery);
        controller->setSettingsWindow(settingsWindow);
        controller->setWelcomeWindow(welcome);
        controller->setFeedbackWindow([this] { ++feedbackShown; });
    }
    void TearDown() override {
        if (controller) controller->stop();
        controller.reset();
        if (desktop().available()) run([] { return false; }, 0.05);
    }
    static TestDesktop& desktop() { return TestDesktop::shared(); }

    // Serves Qt, the main queue and the application's X events together, as the application's
    // loop does.
    bool run(const std::function<bool()>& done, double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            MainQueue::shared().runPending();
            desktop().connection->processEvents();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::vector<Shown> shown() const {
        std::vector<Shown> items;
        for (const QAction* action : shell.statusMenu()->actions())
            items.push_back(action->isSeparator() ? Shown{"---", false, false, false}
                                                  : Shown{action->text().toStdString(), action->isEnabled(),
                                                          action->isCheckable(), action->isChecked()});
        return items;
    }
    QAction* action(const std::string& title) const {
        for (QAction* candidate : shell.statusMenu()->actions())
            if (candidate->text().toStdString() == title) return candidate;
        return nullptr;
    }
    // Chooses the item as a click would and lets its queued action run.
    void choose(const std::string& title) {
        QAction* item = action(title);
        ASSERT_NE(item, nullptr) << title;
        ASSERT_TRUE(item->isEnabled()) << title;
        item->trigger();
        run([] { return false; }, 0.05);
    }

    PrivateSettings settings;
    QtApplicationShell shell;
    std::shared_ptr<CountingWindow> gallery = std::make_shared<CountingWindow>();
    std::shared_ptr<CountingWindow> settingsWindow = std::make_shared<CountingWindow>();
    std::shared_ptr<CountingWelcome> welcome = std::make_shared<CountingWelcome>();
    int feedbackShown = 0;
    std::shared_ptr<WallpaperController> controller;
};

TEST_F(TrayMenu, ShowsEveryItemOfBothMenusWithoutShortcuts) {
    controller->setUp();
    ASSERT_NE(shell.statusItem(), nullptr);
    ASSERT_EQ(shell.statusItem()->contextMenu(), shell.statusMenu());
    ASSERT_TRUE(run([&] { return controller->state() == "playing"; }, 20)) << controller->statusText();
    const std::vector<Shown> expected{{"Zorvik", false, false, false},
                                      {"Applied to all displays", false, false, false},
                                      {"Wallpaper Gallery\u2026", true, false, false},
                                      {"Welcome\u2026", true, false, false},
                                      {"---", false, false, false},
                                      {"Send Feedback\u2026", true, false, false},
                                      {"Check for Updates\u2026", true, false, false},
                                      {"Pause", true, false, false},
                                      {"Stop", true, false, false},
                                      {"---", false, false, false},
                                      {"Settings\u2026", true, false, false},
                                      {"Quit Zorvik", true, false, false}};
    EXPECT_EQ(shown(), expected);
    for (const QAction* item : shell.statusMenu()->actions())
        EXPECT_TRUE(item->shortcut().isEmpty()) << item->text().toStdString() << " shows "
                                                << item->shortcut().toString().toStdString();
    // The main menu is built, but nothing on X11 shows it: each of its items is in the tray.
    const MenuModel mainMenu = controller->mainMenu();
    for (const MenuItem& entry : mainMenu.at(0).submenu) {
        const QAction* item = action(entry.title);
        ASSERT_NE(item, nullptr) << entry.title << " is only in the main menu";
        EXPECT_TRUE(item->isEnabled()) << entry.title;
    }

    // A failure shows in the second item, with "Retry" before "Stop".
    controller->fail("The theme's files could not be read.");
    EXPECT_EQ(shown().at(1).title, "The theme's files could not be read.");
    ASSERT_NE(action("Retry"), nullptr);
    EXPECT_EQ(shown().at(8).title, "Retry");
}

TEST_F(TrayMenu, EachItemRunsItsAction) {
    controller->setUp();
    // Before the first theme is chosen: nothing to pause, and the fit item shows fill, unchecked.
    EXPECT_FALSE(action("Pause")->isEnabled());
    ASSERT_NE(action("Fill \u00b7 crop to screen"), nullptr);
    EXPECT_FALSE(action("Fill \u00b7 crop to screen")->isChecked());
    choose("Fill \u00b7 crop to screen");
    EXPECT_TRUE(controller->fit());
    // The menu is rebuilt from the controller's notice, which a busy machine may deliver late:
    // by then the theme may already play, and a playing theme placed by its focus crop has no fit
    // item. Until it plays, the item shows the fit, checked.
    ASSERT_TRUE(run([&] { return action("Fit \u00b7 entire artwork") != nullptr || controller->state() == "playing"; }, 10));
    if (const QAction* fit = action("Fit \u00b7 entire artwork"); fit && controller->state() != "playing") {
        EXPECT_TRUE(fit->isCheckable());
        EXPECT_TRUE(fit->isChecked());
    }
    ASSERT_TRUE(run([&] { return controller->state() == "playing"; }, 20)) << controller->statusText();
    EXPECT_TRUE(run([&] { return action("Fit \u00b7 entire artwork") == nullptr; }, 10))
        << "a theme placed by its focus crop has no fit item";

    choose("Wallpaper Gallery\u2026");
    EXPECT_EQ(gallery->shows, 1);
    choose("Welcome\u2026");
    EXPECT_EQ(welcome->shows, 1);
    choose("Settings\u2026");
    EXPECT_EQ(settingsWindow->shows, 1);
    choose("Send Feedback\u2026");
    EXPECT_EQ(feedbackShown, 1);

    // Pause rebuilds the menu, replacing the very action that ran.
    choose("Pause");
    EXPECT_EQ(controller->state(), "pausedByUser");
    EXPECT_EQ(shown().at(1).title, "Paused");
    EXPECT_EQ(action("Pause"), nullptr);
    choose("Resume");
    EXPECT_EQ(controller->state(), "playing");

    choose("Stop");
    EXPECT_EQ(controller->state(), "stopped");
    EXPECT_TRUE(controller->windows().empty());
    EXPECT_FALSE(action("Pause")->isEnabled()) << "nothing to pause";
}

}  // namespace
}  // namespace zorvik::test
