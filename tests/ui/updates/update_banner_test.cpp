// The update banner at the top of the gallery: which rows it shows for the service's state, what
// its buttons change, and the pixels it draws.

#include <gtest/gtest.h>

// Before Xlib's headers, whose macros break Qt's.
#include "ui/support/support_settings_view.h"
#include "ui/support/update_preferences_view.h"

#include "tests/ui/settings/quick_desktop.h"

#include <filesystem>
#include <memory>
#include <string>

#include "base/user_defaults.h"
#include "support/update_preferences_service.h"
#include "helpers/updates_without_feed.h"
#include "support/update_texts.h"

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;

// Only the version text varies; the URL, size of one and 64-character digest just give the item
// the shape of a reported release.
UpdateItem reportedRelease(const std::string& version) {
    return {.version = version, .displayVersion = version, .url = "https://updates.example.com/zorvik.deb",
            .size = 1, .sha256 = std::string(64, 'a')};
}

// Hosts the banner's QML alone in a 640 by 200 white window, bound to a view model over a service
// that has no update feed.
class UpdateBannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop().available()) GTEST_SKIP() << "no X server could be started";
        service = makeUpdatesWithoutFeed(defaults, folder.path());
        updates = std::make_unique<UpdatePreferencesView>(service);

        // The engine picks the scene graph, which Qt reads when the first window is made.
        QQmlEngine& engine = sharedQmlEngine();
        window = std::make_unique<QQuickWindow>();
        window->setColor(Qt::white);
        window->resize(640, 200);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Zorvik/Support/UpdateAvailableBanner.qml")));
        // The view model is handed in as an initial property, so the banner's bindings see it from
        // their first evaluation.
        QObject* made =
            component.createWithInitialProperties({{QStringLiteral("updates"), QVariant::fromValue(updates.get())}});
        banner = qobject_cast<QQuickItem*>(made);
        ASSERT_NE(banner, nullptr) << component.errorString().toStdString();
        // setParent makes the content item own the banner and delete it with the window;
        // setParentItem, below, is what places it in the scene.
        banner->setParent(window->contentItem());
        banner->setParentItem(window->contentItem());
        banner->setWidth(640);
        // The gallery's column gives the banner the height it asks for.
        QObject::connect(banner, &QQuickItem::implicitHeightChanged,
                         [b = banner] { b->setHeight(b->implicitHeight()); });
        // The connection reacts only to later changes, so the current implicit height is applied
        // once here.
        banner->setHeight(banner->implicitHeight());
        window->show();
        ASSERT_TRUE(desktop().runUntil([&] { return window->isExposed(); }, 10));
    }
    // The window goes first, deleting the banner that was given a pointer to updates, before
    // updates is freed.
    void TearDown() override {
        window.reset();
        updates.reset();
        if (desktop().available()) desktop().settle(0.02);
    }
    static QuickDesktop& desktop() { return QuickDesktop::shared(); }

    // Finds a descendant by object name, or null when none matches.
    QQuickItem* part(const char* name) const { return banner->findChild<QQuickItem*>(QString::fromUtf8(name)); }
    // A row counts as shown only when visible and with height, so a row collapsed to zero height
    // reads as absent.
    bool shows(const char* name) const {
        QQuickItem* item = part(name);
        return item && item->isVisible() && item->height() > 0;
    }
    // Clicks the item's centre in scene coordinates, then settles so the banner's bindings catch
    // up before the caller checks.
    void click(const char* name) {
        QQuickItem* item = part(name);
        ASSERT_NE(item, nullptr) << name;
        ASSERT_TRUE(item->isVisible()) << name;
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        desktop().settle(0.05);
    }
    QImage grab() {
        desktop().settle(0.1);
        return window->grabWindow();
    }

    TemporaryFolder folder{"zorvik-update-banner"};
    UserDefaults defaults{folder.path() / "defaults.json"};
    std::shared_ptr<UpdatePreferencesService> service;
    std::unique_ptr<UpdatePreferencesView> updates;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* banner = nullptr;  // owned by the window's content item
};

// The four cases run in turn on one banner; each sets both pieces of state, so nothing carries
// over from the case before.
TEST_F(UpdateBannerTest, ShowsTheRowsOfTheServicesStateUpdateFirst) {
    struct Case {
        const char* name;
        bool reported;
        bool notice;
    };
    for (const Case& c : {Case{"none", false, false}, Case{"update", true, false}, Case{"notice", false, true},
                          Case{"both", true, true}}) {
        SCOPED_TRACE(c.name);
        if (c.reported) service->didFindValidUpdate(reportedRelease("2.1"));
        else service->didNotFindUpdate();
        if (c.notice) service->checkNow();
        else service->clearNotice();
        desktop().settle(0.05);

        EXPECT_EQ(shows("updateRow"), c.reported);
        EXPECT_EQ(shows("noticeRow"), c.notice);
        if (!c.reported && !c.notice) {
            EXPECT_EQ(banner->height(), 0) << "an empty banner takes no room";
        }
        if (c.reported) {
            EXPECT_EQ(part("updateRow")->property("text").toString(), "Zorvik 2.1 is available");
            // The update row sits at the very top; with both rows, the notice starts exactly one
            // update-row height below.
            EXPECT_EQ(part("updateRow")->mapToScene({0, 0}).y(), 0);
        }
        if (c.notice) {
            EXPECT_EQ(part("noticeRow")->property("text").toString(), UpdateTexts::notConfigured);
        }
        if (c.reported && c.notice) {
            EXPECT_EQ(part("noticeRow")->mapToScene({0, 0}).y(), part("updateRow")->height()) << "update row first";
        }
    }
}

// Later stores "2.1" as the dismissed version and hides the row; afterwards, only reports whose
// text differs from it bring the row back.
TEST_F(UpdateBannerTest, LaterSetsTheShownVersionAsideUntilAnotherTextIsReported) {
    service->didFindValidUpdate(reportedRelease("2.1"));
    desktop().settle(0.05);
    click("later");
    EXPECT_FALSE(shows("updateRow"));
    EXPECT_EQ(defaults.stringValue(UpdatePreferencesService::dismissedVersionKey), std::optional<std::string>("2.1"));
    EXPECT_EQ(banner->height(), 0);

    struct Report {
        const char* version;
        bool shows;
    };
    // The versions compare as text: 2.1.0 is another version than 2.1.
    for (const Report& report : {Report{"2.1.1", true}, Report{"2.1", false}, Report{"2.1.0", true}}) {
        // Order matters: 2.1 is reported again after 2.1.1 and stays hidden, since no Later press
        // since then has changed the stored text.
        service->didFindValidUpdate(reportedRelease(report.version));
        desktop().settle(0.05);
        EXPECT_EQ(shows("updateRow"), report.shows) << report.version;
    }
}

// A settings section over the same service must show and clear the same notice as the banner.
TEST_F(UpdateBannerTest, UpdateChecksAndOkClearsTheNoticeInTheSettingsSectionToo) {
    SupportSettingsView::Services services;
    services.defaults = &defaults;
    services.updates = service;
    SupportSettingsView section(services);

    service->didFindValidUpdate(reportedRelease("2.1"));
    desktop().settle(0.05);
    // Without a feed, "Update…" checks and finds only the notice, in the banner and the section.
    click("update");
    EXPECT_TRUE(shows("noticeRow"));
    EXPECT_EQ(section.notice(), UpdateTexts::notConfigured);

    // Saved to the temporary directory so the drawn banner can be looked at after a run.
    const QImage shot = grab();
    shot.save(QString::fromStdString((fs::temp_directory_path() / "zorvik-update-banner.png").string()));
    // Both rows are drawn in the banner's tint, the rest of the window stays white.
    const auto tinted = [&](int y) {
        // Samples four pixels in from the left. Tinted means blue beats red by more than 10 and
        // red is below 250, which white never meets.
        const QRgb p = shot.pixel(4, y);
        return qBlue(p) > qRed(p) + 10 && qRed(p) < 250;
    };
    // Samples sit at half and one and a half update-row heights, the middles of the two rows when
    // they are equal. For a height of 40 that is y 20 and 60, and y 90 must be white.
    const int rowHeight = int(part("updateRow")->height());
    EXPECT_GE(rowHeight, 40);
    EXPECT_TRUE(tinted(rowHeight / 2));
    EXPECT_TRUE(tinted(rowHeight + rowHeight / 2));
    EXPECT_EQ(shot.pixel(4, 2 * rowHeight + 10), qRgb(255, 255, 255));

    // OK clears only the notice, in both places; the reported update stays.
    click("ok");
    EXPECT_FALSE(shows("noticeRow"));
    EXPECT_TRUE(section.notice().isEmpty());
    EXPECT_TRUE(shows("updateRow"));
}

}  // namespace
}  // namespace zorvik::test
