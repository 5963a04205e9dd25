// The welcome window on the real controller: every way out of it ends onboarding the same way
// (the marker, one gallery opening), Continue applies the login-item switch first and stays on
// a failure with its reason, a link or a vanished controller ends it without the gallery, and
// "Welcome…" while it is open brings the same window back.

#include <gtest/gtest.h>

// Before Xlib's headers, whose macros break Qt's.
#include <QQuickItem>
#include <QTest>
#include <fstream>

#include "platform/system/application_id.h"
#include "tests/ui/settings/settings_fixture.h"
#include "ui/gallery/scene_preview_view.h"
#include "ui/settings/onboarding_view.h"
#include "ui/settings/onboarding_window_controller.h"
#include "ui/settings/ovra_window.h"

namespace zorvik::test {
namespace {

// Counts the usage events the controller records.
class ActivityCount : public DistributionActivitySink {
public:
    void recordActivity(std::optional<UsageEvent> event) override {
        if (event == UsageEvent::galleryOpen) ++galleryOpens;
    }
    int galleryOpens = 0;
};

class GalleryShows : public AuxiliaryWindow {
public:
    void show(WallpaperController&) override { ++shows; }
    bool isVisible() const override { return false; }
    int shows = 0;
};

class WelcomeWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop().available()) GTEST_SKIP() << "no X server could be started";
        // A fresh store and login item for every case of a table.
        std::filesystem::remove_all(folder.path());
        defaults = std::make_unique<UserDefaults>(folder.path() / "zorvik" / "defaults.json");
        controller = WallpaperController::make(
            std::make_shared<BundledThemeSource>(), &shell,
            DesktopEnvironment::of(desktop().connection->display(), Backend::make(gpu::processRenderBackend())),
            std::make_unique<LivingSettings>(*defaults,
                                             LoginItem(autostart(), std::filesystem::path("/usr/bin/zorvik"))));
        WallpaperController::LinkServices links;
        links.installer = std::make_shared<HeldInstaller>();
        links.updates = std::make_shared<UpdatesNotConfigured>();
        links.defaults = defaults.get();
        links.activity = activity;
        controller->connectLinks(links);
        controller->setGalleryWindow(gallery);
        welcome =
            std::make_shared<OnboardingWindowController>(OnboardingWindowController::Services{nullptr, defaults.get()});
        controller->setWelcomeWindow(welcome);
    }
    void TearDown() override {
        welcome.reset();
        if (controller) controller->stop();
        controller.reset();
        if (desktop().available()) desktop().settle(0.02);
    }
    static QuickDesktop& desktop() { return settingsDesktop(); }
    std::filesystem::path autostart() const { return folder.path() / "autostart"; }
    std::filesystem::path entry() const { return autostart() / desktopEntryName(); }

    void open() {
        controller->openWelcome();
        ASSERT_NE(welcome->window(), nullptr);
        ASSERT_TRUE(desktop().runUntil([&] { return welcome->window()->isExposed(); }, 10));
        // The preview's poster is made in the background; the window is settled once it shows.
        auto* preview = welcome->window()->content()->findChild<ScenePreviewView*>(QStringLiteral("preview"));
        if (preview && welcome->view()->environment().poster) {
            ASSERT_TRUE(desktop().runUntil([&] { return preview->posterImage() != nullptr; }, 10));
        }
        desktop().settle(0.1);
    }
    QQuickItem* part(const char* name) const {
        // The shell's root holds the page and the drawn window buttons.
        auto* found = welcome->window()->root()->findChild<QQuickItem*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void click(QQuickItem* item) {
        ASSERT_NE(item, nullptr);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(welcome->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    void press(Qt::Key key) {
        ASSERT_TRUE(desktop().runUntil([&] { return welcome->window()->isActive(); }, 5));
        QTest::keyClick(welcome->window(), key);
    }
    // The window has closed and the finish that followed it (if any) has run.
    bool closedAndSettled() {
        const bool closed = desktop().runUntil([&] { return welcome->window() == nullptr; }, 5);
        desktop().settle(0.05);
        return closed;
    }
    std::optional<UserDefaults::Value> marker() const { return defaults->value("onboarding.completedVersion"); }

    TemporaryFolder folder{"zorvik-welcome"};
    std::unique_ptr<UserDefaults> defaults;
    RecordingShell shell;
    std::shared_ptr<ActivityCount> activity = std::make_shared<ActivityCount>();
    std::shared_ptr<GalleryShows> gallery = std::make_shared<GalleryShows>();
    std::shared_ptr<WallpaperController> controller;
    std::shared_ptr<OnboardingWindowController> welcome;
};

TEST_F(WelcomeWindowTest, EveryWayOutEndsOnboardingAndOpensTheGalleryOnce) {
    struct Case {
        const char* name;
        bool entryBefore;  // the login item is on before the window opens
        bool switchOff;    // the user turns the switch off first
        std::function<void()> leave;
        bool entryAfter;
    };
    const auto clickNamed = [this](const char* name) { return [this, name] { click(part(name)); }; };
    const auto key = [this](Qt::Key k) { return [this, k] { press(k); }; };
    const Case cases[] = {
        {"Skip with the switch on leaves the item alone", false, false, clickNamed("skipButton"), false},
        {"Continue with the switch on turns the item on", false, false, clickNamed("continueButton"), true},
        {"Continue with the switch off turns the item off", true, true, clickNamed("continueButton"), false},
        {"the drawn close button is Skip", true, true, clickNamed("closeButton"), true},
        {"Return is Continue", false, false, key(Qt::Key_Return), true},
        {"Escape is Skip", false, false, key(Qt::Key_Escape), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.entryBefore) controller->settings().setLaunchAtLogin(true);
        ASSERT_EQ(std::filesystem::exists(entry()), c.entryBefore);
        open();
        EXPECT_TRUE(welcome->view()->login()) << "the switch starts on";
        if (c.switchOff) {
            click(part("loginSwitch"));
            ASSERT_TRUE(desktop().runUntil([&] { return !welcome->view()->login(); }, 2));
        }
        c.leave();
        ASSERT_TRUE(closedAndSettled());
        EXPECT_EQ(std::filesystem::exists(entry()), c.entryAfter);
        EXPECT_EQ(marker(), UserDefaults::Value(1));
        EXPECT_EQ(activity->galleryOpens, 1);
        EXPECT_EQ(gallery->shows, 1);
        TearDown();
        activity->galleryOpens = 0;
        gallery->shows = 0;
    }
}

TEST_F(WelcomeWindowTest, AFailedContinueStaysWithTheReasonAndASecondOneFinishes) {
    // The autostart folder is a file: the item cannot be written.
    std::filesystem::create_directories(folder.path());
    std::ofstream(autostart()) << "not a folder";
    open();
    click(part("continueButton"));
    ASSERT_TRUE(desktop().runUntil([&] { return !welcome->view()->loginError().isEmpty(); }, 5));
    desktop().settle(0.2);
    ASSERT_NE(welcome->window(), nullptr) << "the window stays";
    EXPECT_EQ(welcome->view()->loginError(), "Not a directory");
    EXPECT_FALSE(welcome->view()->login()) << "the switch shows the item's real state";
    EXPECT_FALSE(part("loginSwitch")->property("checked").toBool());
    QQuickItem* text = part("errorText");
    QQuickItem* symbol = part("warningSymbol");
    EXPECT_TRUE(text->isVisible() && symbol->isVisible());
    // The row lays out over a few turns once the error appears; a loaded machine takes longer.
    desktop().runUntil([&] { return symbol->mapToScene({0, 0}).x() < text->mapToScene({0, 0}).x(); }, 10);
    EXPECT_EQ(text->property("lineCount").toInt(), 1);
    EXPECT_LT(symbol->mapToScene({0, 0}).x(), text->mapToScene({0, 0}).x()) << "the symbol leads";
    const QImage shot = welcome->window()->grabWindow().convertToFormat(QImage::Format_RGB32);
    shot.save(QString::fromStdString((std::filesystem::temp_directory_path() / "zorvik-welcome-error.png").string()));
    // Inside the triangle, beside its black mark.
    const QPointF middle = symbol->mapToScene({symbol->width() * 0.3, symbol->height() * 0.75});
    const QRgb orange = shot.pixel(middle.toPoint());
    EXPECT_NEAR(qRed(orange), 0xFF, 8);
    EXPECT_NEAR(qGreen(orange), 0x9F, 12);
    EXPECT_NEAR(qBlue(orange), 0x0A, 12);
    EXPECT_EQ(marker(), std::nullopt);
    EXPECT_EQ(gallery->shows, 0);

    click(part("continueButton"));
    ASSERT_TRUE(closedAndSettled());
    EXPECT_EQ(marker(), UserDefaults::Value(1));
    EXPECT_EQ(gallery->shows, 1);
}

TEST_F(WelcomeWindowTest, AFailedFirstRunDefaultShowsItsReasonAtOpen) {
    std::filesystem::create_directories(folder.path());
    std::ofstream(autostart()) << "not a folder";
    controller->settings().applyLaunchAtLoginDefault();
    ASSERT_TRUE(controller->settings().launchAtLoginError());
    open();
    EXPECT_EQ(welcome->view()->loginError(), "Not a directory");
    EXPECT_TRUE(part("errorText")->isVisible());
}

TEST_F(WelcomeWindowTest, WelcomeWhileOpenBringsTheSameWindowBackFromTheDock) {
    controller->setUp();
    open();
    OvraWindow* first = welcome->window();
    EXPECT_TRUE(welcome->isVisible());
    // A request the window manager receives before it manages the window is lost (it honours
    // iconifying only mapped, managed windows), and on a loaded machine it may still be busy
    // with the new window: the request is repeated until it takes.
    bool minimised = false;
    for (int attempt = 0; attempt < 10 && !minimised; ++attempt) {
        first->showMinimized();
        minimised = desktop().runUntil([&] { return first->visibility() == QWindow::Minimized; }, 2);
    }
    ASSERT_TRUE(minimised);
    EXPECT_FALSE(welcome->isVisible()) << "a minimised window does not count as seen";
    EXPECT_FALSE(controller->tickInputs().auxiliaryWindowVisible);
    auto& item = shell.mainMenu.at(0).submenu.at(1);
    ASSERT_EQ(item.title, "Welcome\u2026");
    item.action();
    ASSERT_TRUE(desktop().runUntil([&] { return first->visibility() != QWindow::Minimized; }, 20));
    EXPECT_EQ(welcome->window(), first) << "nothing new is built";
    EXPECT_TRUE(welcome->isVisible());
    EXPECT_TRUE(controller->tickInputs().auxiliaryWindowVisible);
}

TEST_F(WelcomeWindowTest, ALinkOrAVanishedControllerEndsItWithoutTheGallery) {
    // A link handled while the window is open: the link's own markers, nothing from here.
    controller->setUp();
    ASSERT_TRUE(desktop().runUntil([&] { return controller->startupReady(); }, 10));
    open();
    controller->handleURL(*Url::parse("zorvik://v1/apply?theme=" + std::string(kPondTheme)));
    ASSERT_TRUE(closedAndSettled());
    EXPECT_EQ(gallery->shows, 0);
    EXPECT_EQ(activity->galleryOpens, 0);
    EXPECT_EQ(marker(), UserDefaults::Value(1));

    // The controller gone while the window is open: Skip stores the marker and nothing more.
    defaults->remove("onboarding.completedVersion");
    open();
    controller->stop();
    controller.reset();
    click(part("skipButton"));
    ASSERT_TRUE(closedAndSettled());
    EXPECT_EQ(marker(), UserDefaults::Value(1));
    EXPECT_EQ(gallery->shows, 0);
    EXPECT_EQ(activity->galleryOpens, 0);
}

}  // namespace
}  // namespace zorvik::test
