// The gallery's displays on a real desktop: the test Xvfb's two monitors (LEFT and RIGHT), a
// playing controller with its links, and a distribution service for a catalog nginx serves.

#include <gtest/gtest.h>

// Qt before Xlib, whose macros (Bool, None) would break Qt's headers.
#include <QCoreApplication>

#include "ui/gallery/gallery_model.h"

#include "app/app_delegate.h"
#include "base/files.h"
#include "distribution/theme_distribution_installer.h"
#include "tests/app/app_test_support.h"
#include "tests/distribution/service/distribution_fixture.h"

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;

// An UpdateChecker that never checks and never reports a version, so the controller's links see no
// app update.
class NoUpdates : public UpdateChecker {
public:
    void checkNow() override {}
    std::optional<std::string> availableVersion() const override { return std::nullopt; }
};

class GalleryOnDesktop : public ControllerOnDesktop {
protected:
    void SetUp() override {
        // Qt allows one QCoreApplication per process, so it is created only if missing. argc and
        // argv are static because Qt keeps references to them for the application's lifetime.
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_gallery";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
        ControllerOnDesktop::SetUp();
        // When the base fixture skips the test, none of the setup below runs.
        if (IsSkipped()) return;
        // Drops the base fixture's controller, since the one these tests use comes from the
        // AppDelegate built below.
        controller.reset();
        // Both themes are published before the service is made, so its first start sees them.
        served.addTheme("harbour-dusk");
        served.addTheme("meadow-noon");
        served.publish();
        // The service keeps its Distribution folder under the temporary home, reads the desktop's
        // resources and the served catalog's properties, and uses a session that trusts the test
        // certificate authority.
        ThemeDistribution::Environment environment;
        environment.distributionFolder = home.path() / "Distribution";
        environment.resources = desktop().resources->path();
        environment.properties = ApplicationProperties(served.properties());
        environment.session = testing::trustingTestCA();
        service = ThemeDistribution::make(environment);
        // The controller's links send installs through the distribution service, report no updates
        // and share the fixture's defaults.
        WallpaperController::LinkServices links;
        links.installer = std::make_shared<ThemeDistributionInstaller>(service);
        links.updates = std::make_shared<NoUpdates>();
        links.defaults = defaults;
        delegate = std::make_unique<AppDelegate>(std::make_shared<DistributionThemeSource>(service), &shell,
                                                 desktop().environment(), links, settings.load());
        bool started = false;
        service->start([&] { started = true; });
        // Waits up to 60 seconds for both the start callback and meadow-noon in the catalog, so
        // launching below sees the served themes.
        ASSERT_TRUE(desktop().runUntil([&] { return started && service->catalogTheme("meadow-noon"); }, 60));
        delegate->applicationDidFinishLaunching();
        controller = delegate->controller();
        // The model is built only once the default theme plays, so its first reading is a steady
        // applied state.
        ASSERT_TRUE(waitUntilApplied(kDefaultTheme));
        const auto environmentScreens = desktop().environment().screens;
        model = std::make_unique<GalleryModel>(GalleryServices{controller, service, environmentScreens, {}});
    }
    void TearDown() override {
        // The model goes first because it observes the controller and its settings. The desktop is
        // then split back into two monitors, restoring what the unplug test removed, and the loop
        // runs briefly so that change settles.
        model.reset();
        ControllerOnDesktop::TearDown();
        delegate.reset();
        service.reset();
        desktop().splitIntoTwoMonitors();
        desktop().runUntil([] { return false; }, 0.2);
    }
    // True once the controller reports the id as applied and its state is playing within the time
    // limit.
    bool waitUntilApplied(const std::string& id, double seconds = 60) {
        return desktop().runUntil(
            [&] { return controller->applied() == std::optional<std::string>(id) && controller->state() == "playing"; },
            seconds);
    }
    // Runs the desktop loop for a fixed time, because the condition never ends it early.
    void settle(double seconds = 0.5) { desktop().runUntil([] { return false; }, seconds); }
    // As the next launch reads "themeByDisplay" from defaults.json.
    std::map<std::string, std::string> storedThemeByDisplay() const {
        drainFileWork();  // the saves on their way land first
        // Reads a fresh UserDefaults from the saved file rather than the live settings, so only
        // what reached disk counts.
        UserDefaults stored(settings.folder.path() / "defaults.json");
        return LivingSettings(stored, LoginItem(settings.folder.path() / "autostart", "/usr/bin/zorvik")).themeByDisplay();
    }
    std::vector<std::string> displayIDs() const {
        std::vector<std::string> ids;
        for (const auto& display : model->displays()) ids.push_back(display.id);
        return ids;
    }

    // The temporary home that holds the Distribution folder.
    TemporaryFolder home{"zorvik-gallery", TemporaryFolder::memoryBase()};
    testing::NginxServer nginx;
    // Declared after nginx so the server exists before the catalog is set up at its root.
    ServedCatalog served{nginx.root(), nginx.origin()};
    std::shared_ptr<ThemeDistribution> service;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<GalleryModel> model;
};

TEST_F(GalleryOnDesktop, ApplyTargetsTheSelectedDisplayOnlyWhenEachDisplayHasItsOwnTheme) {
    ASSERT_EQ(model->displays().size(), 2u);
    const std::string left = model->displays()[0].id, right = model->displays()[1].id;
    EXPECT_EQ(model->displays()[1].name, "RIGHT");
    EXPECT_TRUE(model->displays()[0].isMain);
    EXPECT_EQ(model->selection(), kDefaultTheme) << "the applied theme";
    EXPECT_EQ(model->selectedDisplay(), left);
    EXPECT_TRUE(model->isApplied(kDefaultTheme));
    // At start both displays play the default theme, so both names are listed.
    EXPECT_EQ(model->playingDisplayNames(kDefaultTheme).size(), 2u);

    // Two displays, each with its own theme, RIGHT chosen: only RIGHT's key is stored.
    controller->settings().setSameThemeOnAllDisplays(false);
    // Lets the settings change reach the model before perDisplay is checked.
    settle();
    ASSERT_TRUE(model->perDisplay());
    model->setSelectedDisplay(right);
    model->apply("harbour-dusk");
    // The settings change reloads playback; wait until RIGHT shows the theme.
    ASSERT_TRUE(desktop().runUntil(
        [&] {
            const auto& views = controller->views();
            return controller->state() == "playing" && controller->applied() &&
                   std::any_of(views.begin(), views.end(), [](const auto& view) { return view->themeID() == "harbour-dusk"; });
        },
        60));
    settle();
    // Waits for playing again before reading the stored keys.
    ASSERT_TRUE(desktop().runUntil([&] { return controller->state() == "playing"; }, 60));
    // Only RIGHT's key is stored, and LEFT keeps the default theme with no key, as the checks
    // after selecting LEFT show.
    EXPECT_EQ(storedThemeByDisplay(), (std::map<std::string, std::string>{{right, "harbour-dusk"}}));
    EXPECT_EQ(model->selection(), "harbour-dusk");
    EXPECT_EQ(model->playingDisplayNames("harbour-dusk"), (std::vector<std::string>{"RIGHT"}));
    EXPECT_EQ(model->count(GalleryLibrary::playing), 1) << "the default theme is not in this catalog";
    // The caption joins the selected display's name and the theme's localized title with an em
    // dash.
    EXPECT_EQ(model->displaysCaption().toStdString(), "RIGHT — " + service->catalogTheme("harbour-dusk")->localizedTitle());
    // isApplied answers for the selected display, so selecting LEFT turns harbour-dusk into not
    // applied.
    model->setSelectedDisplay(left);
    EXPECT_FALSE(model->isApplied("harbour-dusk"));
    EXPECT_TRUE(model->isApplied(kDefaultTheme));

    // Unplugging RIGHT: the choice moves to the first remaining display, and with one display
    // an apply names none, so no key is added.
    model->setSelectedDisplay(right);
    deleteMonitor(desktop().display(), "RIGHT");
    // Xvfb says nothing about a monitor edit; the EDID write that follows it is what notifies.
    ASSERT_TRUE(setOutputEdid(desktop().display(), TestDesktop::leftEdid().bytes()));
    ASSERT_TRUE(desktop().runUntil([&] { return model->displays().size() == 1; }, 20)) << "the screen notice";
    EXPECT_EQ(model->selectedDisplay(), left);
    // With one display left, per-display mode is off even though the setting is still false.
    EXPECT_FALSE(model->perDisplay());
    model->apply("meadow-noon");
    ASSERT_TRUE(waitUntilApplied("meadow-noon"));
    settle();
    // RIGHT's stored key survives the unplug, and the apply with one display adds no key for LEFT.
    EXPECT_EQ(storedThemeByDisplay(), (std::map<std::string, std::string>{{right, "harbour-dusk"}}));
    EXPECT_TRUE(model->isApplied("meadow-noon"));
}

TEST_F(GalleryOnDesktop, WithTheSameThemeEverywhereApplyStoresNoDisplayKey) {
    // The test starts in same-theme mode, so selecting RIGHT does not change where apply stores
    // the theme.
    ASSERT_TRUE(controller->settings().sameThemeOnAllDisplays());
    model->setSelectedDisplay(model->displays()[1].id);
    model->apply("meadow-noon");
    ASSERT_TRUE(waitUntilApplied("meadow-noon"));
    settle();
    // Neither the live settings nor the saved file holds a display key.
    EXPECT_TRUE(controller->settings().themeByDisplay().empty());
    EXPECT_TRUE(storedThemeByDisplay().empty());
    EXPECT_TRUE(model->isApplied("meadow-noon"));
    EXPECT_EQ(model->playingText("meadow-noon").toStdString(), "Playing on every display");
    EXPECT_EQ(model->statusDot().toStdString(), "green");
    EXPECT_EQ(model->pauseTitle().toStdString(), "Pause");
    model->togglePause();
    EXPECT_EQ(model->pauseTitle().toStdString(), "Resume");
    model->stopPlayback();
    EXPECT_TRUE(model->pauseTitle().isEmpty()) << "no Pause or Stop without a selected theme";
    // The stop leaves no selected theme, so the dot falls back to secondary.
    EXPECT_EQ(model->statusDot().toStdString(), "secondary");
}

// What the gallery says plays must agree with the controller in the very notice that tells of
// the change: a view repaints from the model on the next frame, so a model that catches up a
// turn later paints the previous theme as playing in between.
TEST_F(GalleryOnDesktop, TheModelFollowsEveryChangeOfPlaybackBeforeItsNoticeReturns) {
    ASSERT_EQ(model->displays().size(), 2u);
    int checks = 0;
    // agrees checks the model against the controller at the moment of a notice. It compares each
    // display's theme, and for each of the three ids it checks that the model lists playing names,
    // and playingOn is non-empty, exactly when the controller has an applied theme shown on some
    // screen.
    const auto agrees = [&](const char* when) {
        ++checks;
        const auto screens = controller->currentScreens();
        // ASSERT_EQ inside a lambda returns only from the lambda, so a count mismatch skips the
        // rest of that check but not the test.
        ASSERT_EQ(model->displays().size(), screens.size()) << when;
        for (std::size_t i = 0; i < screens.size(); ++i)
            EXPECT_EQ(model->displays()[i].theme, controller->themeForScreen(screens[i])) << when << " display " << i;
        for (const std::string& id : {std::string(kDefaultTheme), std::string("harbour-dusk"), std::string("meadow-noon")}) {
            const bool playing = !model->playingDisplayNames(id).empty();
            bool shown = false;
            for (const auto& screen : screens) shown = shown || controller->themeForScreen(screen) == id;
            EXPECT_EQ(playing, controller->applied().has_value() && shown) << when << " " << id;
            EXPECT_EQ(model->playingOn(QString::fromStdString(id)).isEmpty(), !playing) << when << " " << id;
        }
    };
    // Registered after the model's own observers, so each runs once the model has heard.
    auto state = NotificationCenter::defaultCenter().addObserver(WallpaperController::stateChangedNotification,
                                                                 [&](const Notification&) { agrees("state"); });
    // The settings observers also check after changes that are not playback state: the per-display
    // map and the same-theme switch.
    auto perDisplay = controller->settings().observe(LivingSettings::Property::themeByDisplay,
                                                     [&] { agrees("per-display choice"); });
    auto same = controller->settings().observe(LivingSettings::Property::sameThemeOnAllDisplays,
                                               [&] { agrees("same-theme switch"); });

    model->apply("meadow-noon");
    ASSERT_TRUE(waitUntilApplied("meadow-noon"));
    EXPECT_TRUE(model->isApplied("meadow-noon"));
    EXPECT_FALSE(model->isApplied(kDefaultTheme));

    // Turning per-display on and applying to RIGHT fires the settings observers as well as the
    // state notices.
    controller->settings().setSameThemeOnAllDisplays(false);
    model->setSelectedDisplay(model->displays()[1].id);
    model->apply("harbour-dusk");
    ASSERT_TRUE(desktop().runUntil(
        [&] {
            const auto& views = controller->views();
            return controller->state() == "playing" && controller->applied() &&
                   std::any_of(views.begin(), views.end(), [](const auto& view) { return view->themeID() == "harbour-dusk"; });
        },
        60));
    EXPECT_EQ(model->playingDisplayNames("harbour-dusk"), (std::vector<std::string>{"RIGHT"}));
    // checks counts every notice at which agrees ran.
    EXPECT_GT(checks, 4) << "loading and playing, for each apply, and the settings";
}

}  // namespace
}  // namespace zorvik::test
