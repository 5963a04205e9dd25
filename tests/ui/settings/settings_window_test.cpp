// The settings window on a two-monitor desktop: what it shows, what its controls change, what
// it leaves alone, and the pixels it draws.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "base/notification_center.h"
#include "distribution/theme_distribution.h"
#include "platform/system/application_id.h"
#include "platform/system/system_status.h"
#include "support/support_services.h"
#include "ui/support/feedback_view.h"
#include "ui/support/feedback_window_controller.h"
#include "tests/ui/settings/reference_image.h"
#include "tests/ui/settings/settings_fixture.h"

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;

// A pixel counts as red when its red channel is above 150 and green and blue are both below 90.
// For example, 0xd03030 passes and a grey 0x808080 fails.
bool isRed(QRgb p) { return qRed(p) > 150 && qGreen(p) < 90 && qBlue(p) < 90; }
// The filled track of a switch that is on.
bool isBlue(QRgb p) { return qBlue(p) > 150 && qBlue(p) > qRed(p) + 80; }

// Three views read one controller. fullCatalog has all four catalog rows. withoutPond erases row
// 1, so its rows are default, blossom and remote. The pond fallback has no row there, so its index
// is -1.
TEST_F(SettingsWindowTest, TheThemeValueFallsBackFromStoredToSelectedToTheJunglePond) {
    // A reference to the controller's own settings. The setTheme and setThemeByDisplay calls below
    // call no refresh afterwards, so the indexes checked after them come from the settings as they
    // are at that moment.
    auto& store = controller->settings();
    SettingsView fullCatalog(controller, settingsCatalog);
    // Drops index 1, the jungle pond, from settingsCatalog's order of default, pond, blossom,
    // remote.
    SettingsView withoutPond(controller, [] {
        auto items = settingsCatalog();
        items.erase(items.begin() + 1);
        return items;
    });
    fullCatalog.refresh();
    // Screen 0 is the left half of the 1280 x 800 desktop, split into two 640-wide monitors.
    const QString left = QString::fromStdString(controller->currentScreens().at(0).displayKey);
    // With nothing stored and nothing selected, the value falls back to the pond, which is row 1
    // of the full catalog.
    EXPECT_EQ(fullCatalog.themeIndex(), 1) << "nothing stored or selected: the jungle pond";
    EXPECT_EQ(withoutPond.themeIndex(), -1) << "a value in no row";
    EXPECT_EQ(fullCatalog.displayIndexes().value(left).toInt(), 1);
    // The selection moves "Theme" to row 0. The left display stays on row 1 because a display
    // falls back only to the stored theme, never to the selected one.
    controller->select(kDefaultTheme, false);
    store.setTheme(std::nullopt);
    EXPECT_EQ(fullCatalog.themeIndex(), 0) << "the selected theme";
    EXPECT_EQ(fullCatalog.displayIndexes().value(left).toInt(), 1) << "a display falls back to the stored theme only";
    // A stored theme beats the selection: blossom is row 2 for both "Theme" and the display.
    store.setTheme(kBlossomTheme);
    EXPECT_EQ(fullCatalog.themeIndex(), 2) << "the stored theme";
    EXPECT_EQ(fullCatalog.displayIndexes().value(left).toInt(), 2);
    // A display's own entry beats the stored theme, so the left display moves to row 0 while
    // "Theme" stays on blossom.
    store.setThemeByDisplay({{left.toStdString(), kDefaultTheme}});
    EXPECT_EQ(fullCatalog.displayIndexes().value(left).toInt(), 0) << "the display's own theme";
    // Both monitors are listed even though only the left one has an entry of its own.
    EXPECT_EQ(fullCatalog.displayIndexes().size(), 2);
}

// Each case's predicate must be false on a fresh reread before the action and true after it. This
// shows the action changed that key on disk, not just in memory.
TEST_F(SettingsWindowTest, EachControlStoresItsOwnKey) {
    SettingsView view(controller, settingsCatalog);
    struct Case {
        const char* name;
        std::function<void()> act;
        std::function<bool(const LivingSettings&)> stored;
    };
    const Case cases[] = {
        {"same theme", [&] { view.setSameThemeOnAllDisplays(false); },
         [](const LivingSettings& s) { return !s.sameThemeOnAllDisplays(); }},
        {"intensity", [&] { view.setMotion(0); },
         [](const LivingSettings& s) { return s.motion() == LivingSettings::Motion::subtle; }},
        {"clouds", [&] { view.setDriftSpeed(2); },
         [](const LivingSettings& s) { return s.driftSpeed() == LivingSettings::Speed::fast; }},
        {"foam", [&] { view.setFoam(2); },
         [](const LivingSettings& s) { return s.foam() == LivingSettings::Foam::visible; }},
        {"blinks", [&] { view.setBlinks(false); }, [](const LivingSettings& s) { return !s.blinks(); }},
        {"breathing", [&] { view.setBreath(false); }, [](const LivingSettings& s) { return !s.breath(); }},
        {"fireflies", [&] { view.setFireflies(false); }, [](const LivingSettings& s) { return !s.fireflies(); }},
        {"eco", [&] { view.setEcoCadence(true); }, [](const LivingSettings& s) { return s.ecoCadence(); }},
    };
    for (const auto& c : cases) {
        // reread() drains pending file work and loads defaults.json again, as the next launch
        // would.
        EXPECT_FALSE(c.stored(*reread())) << c.name << " before";
        int announced = 0;
        // The connection is dropped right after the action, so each case counts only its own
        // announcements.
        auto connection = QObject::connect(&view, &SettingsView::changed, [&] { ++announced; });
        c.act();
        QObject::disconnect(connection);
        EXPECT_GE(announced, 1) << c.name;
        // The save must land before the reread, or the check would see the value from before the
        // action.
        settleFileWork();
        EXPECT_TRUE(c.stored(*reread())) << c.name;
    }
    // Out of range: nothing stored, the value announced again.
    const auto saves = defaults->saveCount();
    view.setMotion(7);
    MainQueue::shared().runPending();
    EXPECT_EQ(defaults->saveCount(), saves);

    // The login item is no setting of the file: only the autostart entry changes.
    view.setLaunchAtLogin(true);
    MainQueue::shared().runPending();
    EXPECT_EQ(defaults->saveCount(), saves);
    EXPECT_TRUE(fs::exists(autostart() / desktopEntryName()));
    EXPECT_TRUE(view.launchAtLogin());
    view.setLaunchAtLogin(false);
    // Checked without running the main queue, so removing the entry takes effect during the call
    // itself.
    EXPECT_FALSE(fs::exists(autostart() / desktopEntryName()));
}

TEST_F(SettingsWindowTest, ThemeAndDisplayChoicesGoThroughTheController) {
    startPlaying();
    SettingsView view(controller, settingsCatalog);
    view.refresh();
    // Turning "same theme" off is saved first, and the file work is settled before the snapshot.
    // Otherwise that save would be counted against the display choices below.
    view.setSameThemeOnAllDisplays(false);
    desktop().settle(0.5);
    settleFileWork();
    const std::string right = controller->currentScreens().at(1).displayKey;
    const auto saves = defaults->saveCount();

    // A display's choice downloads (or finds) the theme and stores nothing itself.
    view.chooseDisplayTheme(QString::fromStdString(right), 3);
    view.chooseDisplayTheme(QString::fromStdString(right), 2);
    MainQueue::shared().runPending();
    ASSERT_EQ(installer->installs.size(), 2u);
    EXPECT_EQ(defaults->saveCount(), saves);
    // The later choice for the display wins over the earlier one still downloading.
    ASSERT_TRUE(installer->finish(kBlossomTheme));
    ASSERT_TRUE(installer->finish(kRemoteTheme));
    EXPECT_EQ(controller->settings().themeByDisplay().at(right), kBlossomTheme);
    EXPECT_EQ(view.displayIndexes().value(QString::fromStdString(right)).toInt(), 2);

    // "Theme" makes every pending display request stale.
    view.chooseDisplayTheme(QString::fromStdString(right), 0);
    view.chooseTheme(1);
    EXPECT_EQ(controller->selected(), std::optional<std::string>(kPondTheme));
    EXPECT_EQ(view.themeIndex(), 1);
    ASSERT_TRUE(installer->finish(kDefaultTheme));
    EXPECT_EQ(controller->settings().themeByDisplay().at(right), kBlossomTheme);

    // A theme not on disk is fetched for every display; the stored theme shows until it is in.
    view.chooseTheme(3);
    ASSERT_EQ(installer->installs.size(), 1u);
    EXPECT_EQ(installer->installs[0].id, kRemoteTheme);
    EXPECT_EQ(view.themeIndex(), 1);
    EXPECT_EQ(controller->selected(), std::optional<std::string>(kPondTheme));
    desktop().settle(0.5);
}

TEST_F(SettingsWindowTest, OpeningAgainAMonitorAndACatalogChangeChangeNothing) {
    startPlaying();
    desktop().settle(0.5);
    int changes = 0;
    // The fixture's own handler is set aside and restored at the end, so only changes made during
    // this test are counted.
    auto previous = std::move(controller->settings().onChange);
    controller->settings().onChange = [&] { ++changes; };
    settleFileWork();
    const auto saves = defaults->saveCount();
    const auto generation = controller->generation();
    open();
    // A second openSettings while the window is already open must not store or reload anything.
    controller->openSettings();
    desktop().settle(0.2);
    // A third monitor plus a catalog notification. The wait for three screens makes sure the
    // window has seen the new monitor before the counts are checked.
    setMonitor(desktop().display(), "THIRD", 0, 320, 200, None);
    setOutputEdid(desktop().display(), TestEdid{.productName = "Left Panel"}.bytes());
    NotificationCenter::defaultCenter().post(ThemeDistribution::catalogChangedNotification);
    ASSERT_TRUE(desktop().runUntil([&] { return view().screens().size() == 3; }, 5));
    desktop().settle(0.5);
    EXPECT_EQ(defaults->saveCount(), saves);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(installer->installs.empty());
    // The monitor itself makes the controller rebuild; the window adds nothing to that.
    EXPECT_LE(controller->generation(), generation + 1);
    controller->settings().onChange = std::move(previous);
    // The desktop is shared by the binary's tests, so the two-monitor layout is put back.
    desktop().splitIntoTwoMonitors();
}

TEST_F(SettingsWindowTest, SameThemeOffShowsAPickerPerMonitorAndReloadsNothingWhileTheDisplaysPlayTheSame) {
    startPlaying();
    open();
    expectLooksLike(grab(), "settings-default");
    // While one theme covers every display, no per-display picker exists.
    EXPECT_TRUE(itemsNamed("display:").empty());
    const auto generation = controller->generation();
    click(control("sameTheme"));
    EXPECT_FALSE(control("sameTheme")->property("checked").toBool());
    // The picker names are sorted, so the comparison does not depend on the order of the item
    // tree.
    const auto keys = [&] {
        std::vector<std::string> names;
        for (auto* item : itemsNamed("display:"))
            names.push_back(item->objectName().toStdString());
        std::sort(names.begin(), names.end());
        return names;
    };
    std::vector<std::string> expected;
    for (const auto& screen : controller->currentScreens()) expected.push_back("display:" + screen.displayKey);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys(), expected);
    // No display has a theme of its own yet, so each goes on playing what it plays.
    desktop().settle(WallpaperController::settingsDebounce + 0.5);
    EXPECT_EQ(controller->generation(), generation) << "no reload";
    EXPECT_EQ(controller->state(), "playing");
    expectLooksLike(grab(), "settings-per-display");

    // A display's picker by the keyboard: the download road gets the display's key, and the
    // picker goes back to the stored value while the theme is on its way.
    const std::string right = controller->currentScreens().at(1).displayKey;
    // End moves this picker to its last row, the remote theme. It is not on disk, so it becomes
    // the one install, and the picker returns to row 0 while the download waits.
    QQuickItem* picker = itemsNamed(QString::fromStdString("display:" + right)).at(0);
    picker->forceActiveFocus();
    QTest::keyClick(window->window(), Qt::Key_End);
    desktop().settle(0.1);
    ASSERT_EQ(installer->installs.size(), 1u);
    EXPECT_EQ(installer->installs[0].id, kRemoteTheme);
    EXPECT_EQ(picker->property("currentIndex").toInt(), 0);
    // "Theme" by the keyboard: the pond for every display, the display's download dropped.
    control("theme")->forceActiveFocus();
    // Down moves "Theme" from row 0 to row 1, the pond. When the remote download then finishes, it
    // leaves the right display without an entry of its own.
    QTest::keyClick(window->window(), Qt::Key_Down);
    desktop().settle(0.1);
    EXPECT_EQ(controller->selected(), std::optional<std::string>(kPondTheme));
    EXPECT_EQ(control("theme")->property("currentIndex").toInt(), 1);
    ASSERT_TRUE(installer->finish(kRemoteTheme));
    EXPECT_EQ(controller->settings().themeByDisplay().count(right), 0u);

    // Monitors come and go while the window is open.
    setMonitor(desktop().display(), "THIRD", 0, 320, 200, None);
    setOutputEdid(desktop().display(), TestEdid{.productName = "Left Panel"}.bytes());
    ASSERT_TRUE(desktop().runUntil([&] { return keys().size() == 3; }, 5));
    desktop().removeMonitors();
    setMonitor(desktop().display(), "LEFT", 0, 640, 800, firstOutput(desktop().display()));
    setOutputEdid(desktop().display(), TestEdid{.productName = "Left Panel"}.bytes());
    ASSERT_TRUE(desktop().runUntil([&] { return keys().size() == 1; }, 5));
    desktop().splitIntoTwoMonitors();
    ASSERT_TRUE(desktop().runUntil([&] { return keys().size() == 2; }, 5));
}

TEST_F(SettingsWindowTest, ThePauseButtonFollowsTheUserAndTheStatusLineThePolicy) {
    startPlaying();
    open();
    auto* pause = control("pause");
    // Each status fits its row at the window's size: none is cut.
    auto* status = control("statusRow")->findChild<QQuickItem*>(QStringLiteral("label"));
    ASSERT_TRUE(status);
    // The label must show the view's status, and its natural width must fit its row. The 0.5
    // allows for fractional widths.
    const auto expectWhole = [&] {
        EXPECT_EQ(status->property("text").toString(), view().status());
        EXPECT_LE(status->implicitWidth(), status->width() + 0.5) << view().status().toStdString();
    };
    expectWhole();
    // A user pause shows "Paused" and turns the button to "Resume".
    click(pause);
    EXPECT_TRUE(controller->userPaused());
    EXPECT_EQ(view().status(), "Paused");
    desktop().settle(0.05);
    expectWhole();
    EXPECT_EQ(pause->property("text").toString(), "Resume");
    click(pause);
    EXPECT_FALSE(controller->userPaused());
    // A system sleep pauses playback by policy. The button stays "Pause" because the user did not
    // pause.
    SystemStatus::current().setAsleep(true);
    ASSERT_TRUE(desktop().runUntil([&] { return view().status() == "Paused by system policy"; }, 5));
    EXPECT_EQ(pause->property("text").toString(), "Pause");
    desktop().settle(0.05);
    expectWhole();
    controller->stop();
    // The process-wide status is reset so the tests after this one do not start out asleep.
    SystemStatus::current().reset();
}

TEST_F(SettingsWindowTest, ClosingHidesAndReopeningShowsTheSameWindowWhereItWas) {
    open();
    QQuickWindow* shown = window->window();
    EXPECT_EQ(shown->title(), "Zorvik Settings");
    EXPECT_EQ(shown->size(), QSize(460, 640));
    // Equal minimum and maximum sizes fix the window at 460 x 640.
    EXPECT_EQ(shown->minimumSize(), shown->maximumSize());
    EXPECT_FALSE(shown->flags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->isVisible());
    // Centred on the primary screen at first show.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Only the horizontal centre is checked, within 30 pixels of the primary screen's centre.
    EXPECT_NEAR(shown->geometry().center().x(), screen.center().x(), 30);
    shown->setPosition(60, 40);
    desktop().settle(0.3);
    // The position is read back after settling, so the reopened window is compared with where it
    // actually landed, within 2 pixels.
    const QPoint moved = shown->position();
    shown->close();
    desktop().settle(0.2);
    EXPECT_FALSE(window->isVisible());
    // Closing the window leaves the application running.
    EXPECT_NE(QCoreApplication::instance(), nullptr);
    controller->openSettings();
    ASSERT_TRUE(desktop().runUntil([&] { return shown->isExposed(); }, 5));
    // Reopening shows the same QQuickWindow object, not a new one.
    EXPECT_EQ(window->window(), shown);
    EXPECT_NEAR(shown->position().x(), moved.x(), 2);
    EXPECT_NEAR(shown->position().y(), moved.y(), 2);
    // Minimised counts as not visible, though Qt still calls it visible.
    shown->showMinimized();
    ASSERT_TRUE(desktop().runUntil([&] { return shown->visibility() == QWindow::Minimized; }, 5));
    EXPECT_TRUE(shown->isVisible());
    // The controller treats a minimised window as hidden, so openSettings brings it back.
    EXPECT_FALSE(window->isVisible());
    controller->openSettings();
    ASSERT_TRUE(desktop().runUntil([&] { return window->isVisible(); }, 5));
}

TEST_F(SettingsWindowTest, AFailedLoginItemShowsTheSystemsReasonAndTheRealState) {
    fs::create_directories(autostart().parent_path());
    // A file named like the autostart folder makes writing the login entry fail with "Not a
    // directory".
    writeFileAtomically(autostart(), std::string("in the way"));
    open();
    auto* toggle = control("launchAtLogin");
    click(toggle);
    EXPECT_EQ(view().launchAtLoginError(), "Not a directory");
    EXPECT_FALSE(view().launchAtLogin());
    EXPECT_FALSE(toggle->property("checked").toBool()) << "the switch shows the real state again";
    auto* reason = control("launchAtLoginError");
    EXPECT_TRUE(reason->isVisible());
    reveal(reason);
    const QImage shot = grab();
    // At least 21 red pixels inside the caption's box show the reason is drawn in red. No blue in
    // the switch's box shows the switch is drawn off.
    EXPECT_GT(pixelsWhere(shot, reason, isRed), 20) << "red text";
    EXPECT_EQ(pixelsWhere(shot, toggle, isBlue), 0) << "the switch is drawn off";
    expectLooksLike(shot, "settings-login-error");

    // With the blocking file gone, the same click succeeds: the switch turns on, more than 50 blue
    // pixels appear, and the reason disappears.
    fs::remove(autostart());
    click(toggle);
    EXPECT_TRUE(view().launchAtLogin());
    EXPECT_TRUE(toggle->property("checked").toBool());
    EXPECT_GT(pixelsWhere(grab(), toggle, isBlue), 50) << "the switch is drawn on";
    EXPECT_EQ(view().launchAtLoginError(), "");
    EXPECT_FALSE(reason->isVisible());
}

TEST_F(SettingsWindowTest, AFailedSaveShowsItsCaptionUntilTheNextSaveWorks) {
    fs::create_directories(folder.path());
    // A file named "zorvik" stands where the folder of defaults.json should be, so every save
    // fails until it is removed.
    writeFileAtomically(folder.path() / "zorvik", std::string("in the way"));
    open();
    auto* blinks = control("blinks");
    click(blinks);
    // The error shows up asynchronously, so the test waits up to 2 seconds for it.
    ASSERT_TRUE(desktop().runUntil([&] { return !view().saveError().isEmpty(); }, 2));
    EXPECT_EQ(view().saveError(), "Settings could not be saved: Not a directory");
    auto* caption = control("saveError");
    EXPECT_TRUE(caption->isVisible());
    reveal(caption);
    const QImage shot = grab();
    EXPECT_GT(pixelsWhere(shot, caption, isRed), 20);
    expectLooksLike(shot, "settings-save-error");

    // Once the save works, the caption goes away. The reread shows blinks off too, so the failed
    // change was written along with the fireflies change.
    fs::remove(folder.path() / "zorvik");
    click(control("fireflies"));
    ASSERT_TRUE(desktop().runUntil([&] { return view().saveError().isEmpty(); }, 2));
    EXPECT_FALSE(caption->isVisible());
    const auto saved = reread();
    EXPECT_FALSE(saved->blinks());
    EXPECT_FALSE(saved->fireflies());
}

}  // namespace
}  // namespace zorvik::test

namespace zorvik::test {
namespace {

TEST_F(SettingsWindowTest, TheSupportSectionAppliesEachPermissionChangeOnceAndNothingOnShowing) {
    // Closing and reopening the window checks that showing the section, even a second time,
    // applies no preferences.
    open();
    // A fresh installation: crash reports on, usage statistics off, automatic updates on.
    EXPECT_TRUE(control("crashReports")->property("checked").toBool());
    EXPECT_FALSE(control("usageStats")->property("checked").toBool());
    EXPECT_TRUE(control("automaticUpdates")->property("checked").toBool());
    // The section comes second, between "Wallpaper" and "Motion".
    EXPECT_GT(control("crashReports")->mapToScene({0, 0}).y(), control("pause")->mapToScene({0, 0}).y());
    EXPECT_LT(control("exportDiagnostics")->mapToScene({0, 0}).y(), control("motion")->mapToScene({0, 0}).y());
    window->window()->close();
    desktop().settle(0.1);
    open();
    EXPECT_EQ(supportCalls.applyPreferences, 0) << "showing the section applies nothing";

    struct Step {
        const char* control;
        const char* key;
        bool stored;
        int applies;
    };
    // The applies column counts all calls so far. Crash reports off gives 1, statistics on gives
    // 2, crash reports back on gives 3, and the update switch leaves it at 3.
    for (const Step& step : {Step{"crashReports", SupportServices::crashReportsKey, false, 1},
                             Step{"usageStats", SupportServices::usageStatsKey, true, 2},
                             Step{"crashReports", SupportServices::crashReportsKey, true, 3},
                             // The update switch is the updater's, not a permission.
                             Step{"automaticUpdates", UpdatePreferencesService::automaticChecksKey, false, 3}}) {
        click(control(step.control));
        EXPECT_EQ(supportCalls.applyPreferences, step.applies) << step.control;
        EXPECT_EQ(defaults->boolValue(step.key), std::optional<bool>(step.stored)) << step.control;
        EXPECT_EQ(control(step.control)->property("checked").toBool(), step.stored) << step.control;
    }
    // Turning automatic checks off also stores automatic downloads as false.
    EXPECT_EQ(defaults->boolValue(UpdatePreferencesService::automaticDownloadsKey), std::optional<bool>(false));

    // The two buttons call only their own counters, so the apply count stays at 3.
    click(control("sendFeedback"));
    click(control("exportDiagnostics"));
    EXPECT_EQ(supportCalls.showFeedback, 1);
    EXPECT_EQ(supportCalls.exportDiagnostics, 1);
    EXPECT_EQ(supportCalls.applyPreferences, 3);
}

TEST_F(SettingsWindowTest, ACheckWithoutAFeedShowsTheNoticeUnderTheSectionsButtons) {
    open();
    QQuickItem* notice = control("notice");
    EXPECT_FALSE(notice->isVisible());
    // With no feed configured, a check shows the notice below "Export diagnostics".
    click(control("checkForUpdates"));
    ASSERT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->property("text").toString(), "Updates are not configured yet.");
    EXPECT_GT(notice->mapToScene({0, 0}).y(), control("exportDiagnostics")->mapToScene({0, 0}).y());
    reveal(control("checkForUpdates"));
    expectLooksLike(grab(), "settings-support-notice");
    // The banner's "OK" clears it here too.
    updates->clearNotice();
    desktop().settle(0.05);
    EXPECT_FALSE(notice->isVisible());
}

}  // namespace
}  // namespace zorvik::test

namespace zorvik::test {
namespace {

TEST_F(SettingsWindowTest, SendFeedbackBringsTheOpenFeedbackWindowForwardWithItsDraft) {
    // The section as the application builds it, but for the store and the update service.
    auto services = supportServices();
    // Only showFeedback is the application's own. The store and the update service stay the
    // test's.
    services.showFeedback = SupportSettingsView::Services::fromApplication().showFeedback;
    // The new controller replaces the fixture's window before open().
    window = std::make_shared<SettingsWindowController>(settingsCatalog, services);
    controller->setSettingsWindow(window);
    open();

    click(control("sendFeedback"));
    FeedbackWindowController& feedback = FeedbackWindowController::shared();
    ASSERT_NE(feedback.window(), nullptr);
    ASSERT_TRUE(desktop().runUntil([&] { return feedback.window()->isExposed(); }, 10));
    QQuickWindow* shown = feedback.window();
    feedback.view()->setSubject("Draft kept");
    // Back to the settings window, and the button again.
    window->window()->requestActivate();
    desktop().runUntil([&] { return window->window()->isActive(); }, 5);
    click(control("sendFeedback"));
    // The second click reuses the open window, keeping its draft subject, and brings it to the
    // front.
    EXPECT_EQ(feedback.window(), shown);
    EXPECT_EQ(feedback.view()->subject(), "Draft kept");
    EXPECT_TRUE(desktop().runUntil([&] { return shown->isActive(); }, 5)) << "brought to the front";
    shown->close();
    // Closing the feedback window makes the shared controller drop it.
    EXPECT_TRUE(desktop().runUntil([&] { return feedback.window() == nullptr; }, 5));
}

}  // namespace
}  // namespace zorvik::test
