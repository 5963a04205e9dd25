// The update banner in the gallery window: at the top of the content column, over the grid,
// taking room only while it has a row to show.

#include <gtest/gtest.h>

// Every Qt header before Xlib's, whose macros (Bool, None) break Qt's.
#include "tests/ui/gallery/gallery_fixture.h"
#include "ui/gallery/gallery_window_controller.h"
#include "ui/support/update_preferences_view.h"

#include "tests/ui/settings/quick_desktop.h"

#include <filesystem>
#include <memory>

#include "app/living_settings.h"
#include "app/wallpaper_controller.h"
#include "base/user_defaults.h"
#include "distribution/theme_distribution.h"
#include "support/update_preferences_service.h"
#include "helpers/updates_without_feed.h"
#include "tests/app/app_test_support.h"

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;

class GalleryBannerTest : public DistributionFixture {
protected:
    void SetUp() override {
        if (!desktop().available()) GTEST_SKIP() << "no X server could be started";
        DistributionFixture::SetUp();
        writeFallback({galleryRecord("sea", "Seaside"), galleryRecord("owl", "Owls", "Animals", "Night")});
        service = makeService();
        defaults = std::make_unique<UserDefaults>(folder.path() / "zorvik" / "defaults.json");
        updates = makeUpdatesWithoutFeed(*defaults, folder.path());

        DesktopEnvironment desktopEnvironment =
            DesktopEnvironment::of(*desktop().connection, Backend::make(gpu::processRenderBackend()));
        controller = WallpaperController::make(
            std::make_shared<BundledThemeSource>(), &shell, desktopEnvironment,
            std::make_unique<LivingSettings>(*defaults, LoginItem(folder.path() / "autostart", "/usr/bin/zorvik")));
        GalleryWindowController::Services services{service, defaults.get(), {}};
        services.updates = [this] { return std::make_unique<UpdatePreferencesView>(updates); };
        window = std::make_shared<GalleryWindowController>(services);
        controller->setGalleryWindow(window);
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
    static QuickDesktop& desktop() { return QuickDesktop::shared(); }

    QQuickItem* part(const char* name) const {
        auto* item = window->view()->findChild<QQuickItem*>(QString::fromLatin1(name));
        EXPECT_NE(item, nullptr) << name;
        return item;
    }
    double top(const char* name) const { return part(name)->mapToScene({0, 0}).y(); }

    TemporaryFolder folder{"zorvik-gallery-banner"};
    std::shared_ptr<ThemeDistribution> service;
    std::unique_ptr<UserDefaults> defaults;
    std::shared_ptr<UpdatePreferencesService> updates;
    RecordingShell shell;
    std::shared_ptr<WallpaperController> controller;
    std::shared_ptr<GalleryWindowController> window;
};

TEST_F(GalleryBannerTest, TheBannerSitsAboveTheGridOnlyWhileItHasARow) {
    controller->openGallery();
    ASSERT_NE(window->view(), nullptr);
    ASSERT_TRUE(desktop().runUntil([&] { return window->window()->isExposed(); }, 10));
    desktop().settle(0.1);
    EXPECT_EQ(part("bannerSlot")->height(), 0);
    EXPECT_EQ(top("grid"), top("bannerSlot")) << "an empty banner takes no room";

    // A check without a feed: the notice shows over the grid, which moves down by its height.
    updates->checkNow();
    ASSERT_TRUE(desktop().runUntil([&] { return part("bannerSlot")->height() > 0; }, 5));
    desktop().settle(0.1);
    QQuickItem* notice = part("noticeRow");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->property("text").toString(), "Updates are not configured yet.");
    EXPECT_EQ(top("grid"), top("bannerSlot") + part("bannerSlot")->height());
    EXPECT_GT(notice->mapToScene({0, 0}).x(), part("sidebar")->width() - 1) << "in the content column";

    const QImage shot = window->window()->grabWindow();
    shot.save(QString::fromStdString((fs::temp_directory_path() / "zorvik-gallery-banner.png").string()));
    // The row is drawn in its tint across the content column's top.
    const QPointF middle = notice->mapToScene({notice->width() / 2, 4});
    const QRgb tint = shot.pixel(middle.toPoint());
    EXPECT_GT(qBlue(tint), qRed(tint) + 10);

    QQuickItem* ok = part("ok");
    QTest::mouseClick(window->window(), Qt::LeftButton, Qt::NoModifier,
                      ok->mapToScene({ok->width() / 2, ok->height() / 2}).toPoint());
    ASSERT_TRUE(desktop().runUntil([&] { return part("bannerSlot")->height() == 0; }, 5));
    EXPECT_FALSE(updates->notice());
    EXPECT_EQ(top("grid"), top("bannerSlot"));
}

}  // namespace
}  // namespace zorvik::test

// Qt keeps the gallery's images and their textures past the application; not ours.
#include "tests/ui/settings/qt_leak_suppressions.h"
