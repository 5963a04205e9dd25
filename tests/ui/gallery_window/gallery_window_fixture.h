#pragma once

// The gallery window on the test desktop (1920 x 1080, so the window's own size fits): a real
// controller and distribution service over a built-in catalog the test chooses, the window's
// frame kept in the test's own user defaults, and helpers that find the view's parts, click them
// and grab the window.

#include <gtest/gtest.h>

// Every Qt header before Xlib's, whose macros (Bool, None) break Qt's.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "ui/gallery/gallery_model.h"
#include "ui/gallery/gallery_settings.h"
#include "ui/gallery/gallery_window_controller.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/living_settings.h"
#include "app/wallpaper_controller.h"
#include "base/user_defaults.h"
#include "distribution/theme_distribution.h"
#include "tests/app/app_test_support.h"
#include "tests/ui/gallery/gallery_fixture.h"
#include "tests/ui/settings/quick_desktop.h"

namespace zorvik::test {

// A window the controller shows; counts the shows.
class CountingWindow : public AuxiliaryWindow {
public:
    void show(WallpaperController&) override { ++shows; }
    bool isVisible() const override { return false; }
    int shows = 0;
};

class GalleryWindowTest : public DistributionFixture {
protected:
    void SetUp() override {
        if (!desktop().available()) GTEST_SKIP() << "no X server could be started";
        DistributionFixture::SetUp();
        // As in the application, the tray's item exists: its menu rebuilds are what announce
        // the controller's state to the gallery.
        shell.createStatusItem("leaf", "Zorvik");
        writeFallback(catalog());
        service = makeService();
        defaults = std::make_unique<UserDefaults>(folder.path() / "zorvik" / "defaults.json");
        DesktopEnvironment environment =
            DesktopEnvironment::of(*desktop().connection, Backend::make(gpu::processRenderBackend()));
        controller = WallpaperController::make(
            std::make_shared<DistributionThemeSource>(service), &shell, environment,
            std::make_unique<LivingSettings>(*defaults, LoginItem(folder.path() / "autostart", "/usr/bin/zorvik")));
        makeWindow({});
    }
    void TearDown() override {
        // An open gallery's model holds the controller, which holds the gallery: the controller
        // lets go of it first, so neither outlives the user defaults this fixture frees (a late
        // move event or launch timer would write into them).
        if (controller) {
            controller->stop();
            controller->setGalleryWindow(nullptr);
        }
        window.reset();
        controller.reset();
        service.reset();
        if (desktop().available()) desktop().settle(0.05);
    }
    static QuickDesktop& desktop() { return QuickDesktop::shared("1920x1080x24"); }

    // Six themes, two of them animals; none measured.
    virtual std::vector<nlohmann::json> catalog() const {
        return {galleryRecord("sea", "Seaside"),       galleryRecord("owl", "Owls", "Animals", "Night"),
                galleryRecord("mug", "Cocoa", "Cozy", "Twilight"), galleryRecord("fox", "Fox Den", "Animals"),
                galleryRecord("dune", "Dunes"),        galleryRecord("loom", "Loom", "Abstract")};
    }

    // A new window controller with these screens (none: the desktop's).
    void makeWindow(std::function<std::vector<desktop::Screen>()> screens) {
        window = std::make_shared<GalleryWindowController>(
            GalleryWindowController::Services{service, defaults.get(), std::move(screens)});
        controller->setGalleryWindow(window);
    }

    void open() {
        controller->openGallery();
        ASSERT_NE(window->window(), nullptr);
        ASSERT_NE(window->view(), nullptr) << "the view was built";
        ASSERT_TRUE(desktop().runUntil([&] { return window->window()->isExposed(); }, 10));
        desktop().settle(0.1);
    }
    void closeWindow() {
        window->window()->close();
        desktop().settle(0.05);
    }
    // The item of this object name, through the item tree (a repeater's or view's delegates are
    // not their parents' children).
    QQuickItem* part(const QString& name) const {
        std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* item) -> QQuickItem* {
            if (item->objectName() == name) return item;
            for (QQuickItem* child : item->childItems())
                if (QQuickItem* found = walk(child)) return found;
            return nullptr;
        };
        QQuickItem* item = walk(window->view());
        EXPECT_NE(item, nullptr) << name.toStdString();
        return item;
    }
    // The visible items whose object name starts with `prefix`, found through the item tree
    // (views' delegates are not their children).
    std::vector<QQuickItem*> parts(const QString& prefix) const {
        std::vector<QQuickItem*> found;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (!item->isVisible()) return;
            if (item->objectName().startsWith(prefix)) found.push_back(item);
            for (QQuickItem* child : item->childItems()) walk(child);
        };
        walk(window->view());
        return found;
    }
    std::vector<QQuickItem*> cards() const { return parts("card:"); }
    // Whether the item and all its parents are shown.
    static bool shown(const QQuickItem* item) { return item && item->isVisible() && item->opacity() > 0; }
    void click(QQuickItem* item) {
        ASSERT_NE(item, nullptr);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        desktop().settle(0.05);
    }
    // Types into the focused field (Qt Test types whole strings into widgets only).
    void type(const char* text) {
        for (const char* c = text; *c; ++c) QTest::keyClick(window->window(), *c);
        desktop().settle(0.05);
    }
    // Lets the model publish and the view follow.
    void settle() { desktop().settle(0.1); }
    QImage grab() const { return window->window()->grabWindow(); }
    std::string windowID() const { return std::to_string(window->window()->winId()); }

    TemporaryFolder folder{"zorvik-gallery-window"};
    std::shared_ptr<ThemeDistribution> service;
    std::unique_ptr<UserDefaults> defaults;
    RecordingShell shell;
    std::shared_ptr<WallpaperController> controller;
    std::shared_ptr<GalleryWindowController> window;
};

}  // namespace zorvik::test
