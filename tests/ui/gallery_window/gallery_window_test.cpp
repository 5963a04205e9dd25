// The gallery window on the test desktop: how it opens, how large it may get, and that every
// opening after a close starts anew.

#include <gtest/gtest.h>

// Every Qt header before Xlib's, whose macros (Bool, None) break Qt's.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "ui/gallery/gallery_model.h"
#include "ui/gallery/gallery_window_controller.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "app/living_settings.h"
#include "app/wallpaper_controller.h"
#include "core/base/user_defaults.h"
#include "distribution/theme_distribution.h"
#include "tests/app/app_test_support.h"
#include "tests/ui/gallery/gallery_fixture.h"
#include "tests/ui/settings/quick_desktop.h"

namespace zorvik::test {
namespace {

// The window over a service whose catalog is a built-in list of six themes.
class GalleryWindowTest : public DistributionFixture {
protected:
    void SetUp() override {
        if (!desktop().available()) GTEST_SKIP() << "no X server could be started";
        DistributionFixture::SetUp();
        writeFallback({galleryRecord("sea", "Seaside"), galleryRecord("owl", "Owls", "Animals", "Night"),
                       galleryRecord("mug", "Cocoa", "Cozy", "Twilight"), galleryRecord("fox", "Fox Den", "Animals"),
                       galleryRecord("dune", "Dunes"), galleryRecord("loom", "Loom", "Abstract")});
        service = makeService();
        defaults = std::make_unique<UserDefaults>(folder.path() / "zorvik" / "defaults.json");
        DesktopEnvironment environment = DesktopEnvironment::of(desktop().connection->display());
        environment.connection = desktop().connection.get();
        controller = WallpaperController::make(
            std::make_shared<BundledThemeSource>(), &shell, environment,
            std::make_unique<LivingSettings>(*defaults, LoginItem(folder.path() / "autostart", "/usr/bin/zorvik")));
        window =
            std::make_shared<GalleryWindowController>(GalleryWindowController::Services{service, defaults.get(), {}});
        controller->setGalleryWindow(window);
    }
    void TearDown() override {
        window.reset();
        if (controller) controller->stop();
        controller.reset();
        service.reset();
        if (desktop().available()) desktop().settle(0.05);
    }
    static QuickDesktop& desktop() { return QuickDesktop::shared(); }

    void open() {
        controller->openGallery();
        ASSERT_NE(window->window(), nullptr);
        ASSERT_NE(window->view(), nullptr) << "the view was built";
        ASSERT_TRUE(desktop().runUntil([&] { return window->window()->isExposed(); }, 10));
        desktop().settle(0.1);
    }
    QQuickItem* part(const char* name) const {
        auto* item = window->view()->findChild<QQuickItem*>(QString::fromLatin1(name));
        EXPECT_NE(item, nullptr) << name;
        return item;
    }

    // The grid's cards, found through the item tree (the view's delegates are not its children).
    std::vector<QQuickItem*> cards() const {
        std::vector<QQuickItem*> found;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->objectName().startsWith("card:")) found.push_back(item);
            for (QQuickItem* child : item->childItems()) walk(child);
        };
        walk(window->view());
        return found;
    }

    TemporaryFolder folder{"zorvik-gallery-window"};
    std::shared_ptr<ThemeDistribution> service;
    std::unique_ptr<UserDefaults> defaults;
    RecordingShell shell;
    std::shared_ptr<WallpaperController> controller;
    std::shared_ptr<GalleryWindowController> window;
};

TEST_F(GalleryWindowTest, OpensAtItsSizeKeepsItsMinimumAndTheInspectorWidth) {
    open();
    QQuickWindow* shown = window->window();
    EXPECT_EQ(shown->title(), "Zorvik");
    EXPECT_EQ(shown->size(), QSize(1320, 840));
    EXPECT_EQ(shown->minimumSize(), QSize(1060, 640));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(part("inspector")->width(), 330);
    const double sidebar = part("sidebar")->width();
    EXPECT_GE(sidebar, 220);
    EXPECT_LE(sidebar, 290);

    // Asked for less than the minimum, the window stays at it.
    shown->resize(800, 500);
    desktop().runUntil([&] { return shown->width() != 1320; }, 2);
    desktop().settle(0.1);
    EXPECT_GE(shown->width(), 1060);
    EXPECT_GE(shown->height(), 640);
    EXPECT_EQ(part("inspector")->width(), 330);
}

TEST_F(GalleryWindowTest, TwoShowsMakeOneWindowAndACloseStartsAnew) {
    // The first through the tray's entry.
    const MenuModel menu = controller->statusMenu();
    const auto entry = std::find_if(menu.begin(), menu.end(),
                                    [](const MenuItem& item) { return item.title == "Wallpaper Gallery\u2026"; });
    ASSERT_NE(entry, menu.end());
    ASSERT_TRUE(entry->enabled && entry->action);
    entry->action();
    ASSERT_NE(window->window(), nullptr);
    ASSERT_TRUE(desktop().runUntil([&] { return window->window()->isExposed(); }, 10));
    QQuickWindow* first = window->window();
    GalleryModel* model = window->model();
    model->setSearch("pond");
    controller->openGallery();
    EXPECT_EQ(window->window(), first) << "a second show keeps the window";
    EXPECT_EQ(window->model(), model);
    EXPECT_EQ(window->model()->search(), "pond") << "and the model as the user left it";

    first->close();
    EXPECT_EQ(window->window(), nullptr) << "a close drops the window";
    EXPECT_FALSE(window->isVisible());
    desktop().settle(0.05);
    open();
    EXPECT_EQ(window->model()->search(), "") << "the next opening starts anew";
}

TEST_F(GalleryWindowTest, TheGridShowsACardPerThemeAndATapSelectsIt) {
    open();
    ASSERT_EQ(cards().size(), 6u);
    QQuickItem* owls = nullptr;
    for (QQuickItem* card : cards())
        if (card->objectName() == "card:owl") owls = card;
    ASSERT_NE(owls, nullptr);
    const QPointF centre = owls->mapToScene(QPointF(owls->width() / 2, owls->height() / 2));
    QTest::mouseClick(window->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    ASSERT_TRUE(
        desktop().runUntil([&] { return window->model()->selection() == std::optional<std::string>("owl"); }, 2));

    window->model()->setSearch("zzz");
    ASSERT_TRUE(desktop().runUntil([&] { return cards().empty(); }, 2)) << "no match: no cards";
}

TEST(GalleryWindowFrame, SavedFrameRestoredOnlyOnAConnectedScreen) {
    const QRect area(0, 0, 1920, 1080);
    const std::vector<QRect> screens = {QRect(0, 0, 1920, 1080)};
    const QRect centred(300, 120, 1320, 840);
    struct Case {
        const char* what;
        std::optional<QRect> saved;
        QRect expected;
    };
    const Case cases[] = {
        {"nothing saved", std::nullopt, centred},
        {"on the screen", QRect(40, 50, 1400, 900), QRect(40, 50, 1400, 900)},
        {"on a removed monitor", QRect(2500, 50, 1400, 900), centred},
        {"too small", QRect(40, 50, 600, 400), QRect(40, 50, 1060, 640)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GalleryWindowController::initialFrame(c.saved, screens, area), c.expected) << c.what;
}

}  // namespace
}  // namespace zorvik::test

// The known leak of Qt's software scene graph is not ours.
#include "tests/ui/settings/qt_leak_suppressions.h"
