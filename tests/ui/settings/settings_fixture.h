#pragma once

// A playing controller on the window tests' desktop with its settings in a folder of the test's
// own ("<folder>/zorvik/defaults.json", login items in "<folder>/autostart"), theme downloads
// that finish when the test says, and the settings window over a fixed list of catalog themes.

#include <gtest/gtest.h>

// Before Xlib's headers, whose macros (Bool, None) break Qt's.
#include "tests/helpers/file_queue.h"
#include "ui/settings/settings_window_controller.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/living_settings.h"
#include "app/theme_links.h"
#include "app/wallpaper_controller.h"
#include "base/user_defaults.h"
#include "support/update_preferences_service.h"
#include "helpers/updates_without_feed.h"
#include "tests/ui/settings/quick_desktop.h"
#include "tests/app/app_test_support.h"
#include "tests/app/held_installer.h"
#include "ui/settings/settings_window_controller.h"

namespace zorvik::test {

inline const char* kPondTheme = "living_jungle_pond_v2";
inline const char* kBlossomTheme = "living_blossom_peek_v2";
inline const char* kRemoteTheme = "living_remote_falls_v2";  // in the catalog, not on disk

// The settings tests' desktop: the shared one, with three installed themes (the first the
// default one) in a resources folder of their own and two monitors, 640 x 800 each.
inline QuickDesktop& settingsDesktop() {
    QuickDesktop& desktop = QuickDesktop::shared("1280x800x24", splitScreenIntoTwoMonitors);
    static const bool prepared = [&] {
        static TemporaryFolder resources("zorvik-ui-resources");
        for (const char* id : {kDefaultTheme, "living_jungle_pond_v2", "living_blossom_peek_v2"})
            writeTestResources(resources.path(), id);
        setenv("ZORVIK_RESOURCES", resources.path().c_str(), 1);
        return true;
    }();
    (void)prepared;
    return desktop;
}

inline std::vector<GalleryItem> settingsCatalog() {
    return {{kDefaultTheme, "Seaside Daisies"},
            {kPondTheme, "Jungle Pond"},
            {kBlossomTheme, "Blossom Peek"},
            {kRemoteTheme, "Remote Falls"}};
}

class SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop().available()) GTEST_SKIP() << "no X server could be started";
        desktop().splitIntoTwoMonitors();
        defaults = std::make_unique<UserDefaults>(defaultsFile());
        controller = WallpaperController::make(std::make_shared<BundledThemeSource>(), &shell,
                                               desktopEnvironment(), loadStore(*defaults));
        WallpaperController::LinkServices links;
        links.installer = installer;
        links.updates = std::make_shared<UpdatesNotConfigured>();
        links.defaults = defaults.get();
        controller->connectLinks(links);
        window = std::make_shared<SettingsWindowController>(settingsCatalog, supportServices());
        controller->setSettingsWindow(window);
    }
    void TearDown() override {
        window.reset();
        if (controller) controller->stop();
        controller.reset();
        if (desktop().available()) desktop().settle(0.02);
    }
    static QuickDesktop& desktop() { return settingsDesktop(); }
    // The support section over the test's own store and an update service without a feed; its
    // actions are counted instead of reaching the application's services.
    SupportSettingsView::Services supportServices() {
        updates = makeUpdatesWithoutFeed(*defaults, folder.path());
        SupportSettingsView::Services services;
        services.defaults = defaults.get();
        services.updates = updates;
        services.applyPreferences = [this] { ++supportCalls.applyPreferences; };
        services.showFeedback = [this] { ++supportCalls.showFeedback; };
        services.exportDiagnostics = [this] { ++supportCalls.exportDiagnostics; };
        return services;
    }
    DesktopEnvironment desktopEnvironment() const {
        DesktopEnvironment environment =
            DesktopEnvironment::of(*desktop().connection, Backend::make(gpu::processRenderBackend()));
        return environment;
    }
    std::filesystem::path defaultsFile() const { return folder.path() / "zorvik" / "defaults.json"; }
    std::filesystem::path autostart() const { return folder.path() / "autostart"; }
    std::unique_ptr<LivingSettings> loadStore(UserDefaults& store) const {
        return std::make_unique<LivingSettings>(store, LoginItem(autostart(), std::filesystem::path("/usr/bin/zorvik")));
    }
    // The settings as the next launch reads them.
    std::unique_ptr<LivingSettings> reread() {
        drainFileWork();  // the saves on their way land first
        rereadDefaults = std::make_unique<UserDefaults>(defaultsFile());
        return loadStore(*rereadDefaults);
    }
    void startPlaying() {
        controller->setUp();
        ASSERT_TRUE(desktop().runUntil([&] { return controller->state() == "playing"; }, 30));
    }
    void open() {
        controller->openSettings();
        ASSERT_NE(window->window(), nullptr);
        ASSERT_NE(window->form(), nullptr);
        ASSERT_TRUE(desktop().runUntil([&] { return window->window()->isExposed(); }, 10));
        desktop().settle(0.1);
    }
    SettingsView& view() const { return *window->view(); }
    QQuickItem* control(const QString& name) const {
        auto* item = window->form()->findChild<QQuickItem*>(name);
        EXPECT_NE(item, nullptr) << name.toStdString();
        return item;
    }
    // The form's items whose object name starts with `prefix`, found through the item tree (a
    // Repeater's rows are the form's items, not its QObject children).
    std::vector<QQuickItem*> itemsNamed(const QString& prefix) const {
        std::vector<QQuickItem*> found;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->objectName().startsWith(prefix)) found.push_back(item);
            for (QQuickItem* child : item->childItems()) walk(child);
        };
        walk(window->form());
        return found;
    }
    // Scrolls the form so the item is inside the window.
    void reveal(QQuickItem* item) {
        auto* scroll = window->form()->findChild<QQuickItem*>("scroll");
        auto* flickable = scroll ? scroll->property("contentItem").value<QQuickItem*>() : nullptr;
        if (flickable) {
            const QPointF inContent = item->mapToItem(flickable->property("contentItem").value<QQuickItem*>(),
                                                      QPointF(0, item->height() / 2));
            const double maxY = std::max(0.0, flickable->property("contentHeight").toDouble() - flickable->height());
            flickable->setProperty("contentY", std::clamp(inContent.y() - flickable->height() / 2, 0.0, maxY));
        }
        desktop().settle(0.05);
    }
    // Scrolls the form so the item is inside the window, then clicks its middle.
    void click(QQuickItem* item) {
        ASSERT_NE(item, nullptr);
        reveal(item);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        desktop().settle(0.05);
    }
    QImage grab() {
        desktop().settle(0.1);
        return window->window()->grabWindow();
    }

    TemporaryFolder folder{"zorvik-settings-ui"};
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<UserDefaults> rereadDefaults;
    std::shared_ptr<HeldInstaller> installer = std::make_shared<HeldInstaller>();
    RecordingShell shell;
    std::shared_ptr<WallpaperController> controller;
    std::shared_ptr<SettingsWindowController> window;
    std::shared_ptr<UpdatePreferencesService> updates;
    struct SupportCalls {
        int applyPreferences = 0;
        int showFeedback = 0;
        int exportDiagnostics = 0;
    } supportCalls;
};

}  // namespace zorvik::test
