// The controller's whole life on a two-monitor desktop ("LEFT" keyed by its EDID, "RIGHT" by its
// name): the saved choices at start-up, a theme per display, hot-plugging, the settings debounce,
// the failure roads, catalog changes and stopping.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "app/wallpaper_controller.h"
#include "base/files.h"
#include "base/host_time.h"
#include "base/notification_center.h"
#include "core/layertree/v2_layer_tree.h"
#include "distribution/catalog_records.h"
#include "distribution/theme_distribution.h"
#include "platform/desktop/edid.h"
#include "tests/app/app_test_support.h"

namespace zorvik::test {
namespace {

namespace fs = std::filesystem;

// Installed by SetUp through writeTestResources and listed in the fallback catalog, so a test can
// choose it, disable it or give it to one display.
const char* kPond = "living_jungle_pond_v2";
const char* kBlossom = "living_blossom_peek_v2";
// Absent from the catalog, so isDisabled answers false for it and only its unloadable package
// makes it fail.
const char* kBroken = "broken_pond_v2";    // its manifest does not load
const char* kRefused = "refused_pond_v2";  // loads, but the layer tree refuses a module in it

// Every package and the fallback catalog this file writes go under this folder of the shared test
// desktop.
fs::path resources() { return TestDesktop::shared().resources->path(); }

// The built-in packages and an editable fallback catalog; disabled() asks the catalog file each
// time, so a test changes the catalog by rewriting it.
class FallbackCatalogThemes : public ThemeSource {
public:
    // Whether a theme is installed is left to the bundled source; the catalog below only decides
    // which themes are disabled.
    std::optional<fs::path> packageURL(const std::string& id) const override { return bundled_.packageURL(id); }
    // The catalog is decoded afresh on each call, at most 1 << 20 = 1,048,576 bytes of it, so a
    // rewrite takes effect on the next question without restarting anything.
    bool isDisabled(const std::string& id) const override {
        try {
            const auto catalog = ThemeCatalog::decode(readFileCapped(file(), 1 << 20));
            return std::any_of(catalog.themes.begin(), catalog.themes.end(),
                               [&](const CatalogTheme& theme) { return theme.id == id && theme.isDisabled(); });
        } catch (const std::exception&) {
            // A catalog that is missing or cannot be decoded disables nothing, so every installed
            // theme stays playable.
            return false;
        }
    }
    static fs::path file() { return resources() / "Gallery" / "catalog-fallback.json"; }
    // A catalog listing every theme of the test, the given ones disabled.
    static void write(const std::set<std::string>& disabled) {
        nlohmann::json themes = nlohmann::json::array();
        // Only these three ids are listed; kBroken and kRefused have no record, so they are never
        // disabled by the catalog.
        for (const std::string id : {kDefaultTheme, kPond, kBlossom}) {
            // One asset record serves as the archive, poster and thumbnail of each theme.
            const nlohmann::json asset = {{"url", "https://themes.example.com/" + id + ".zvstore"},
                                          {"bytes", 1},
                                          {"sha256", std::string(64, 'a')}};
            nlohmann::json record = {{"id", id},          {"titles", {{"en", id}}}, {"collection", "test"},
                                     {"light", "day"},    {"version", 1},           {"archive", asset},
                                     {"minAppVersion", "1.0"}, {"poster", asset},   {"thumbnail", asset}};
            // Only ids in `disabled` get the flag; the others carry no "disabled" field at all.
            if (disabled.count(id)) record["disabled"] = true;
            themes.push_back(record);
        }
        const nlohmann::json catalog = {
            {"schemaVersion", 1}, {"version", 1}, {"publishedAt", "2026-01-01T00:00:00Z"}, {"themes", themes}};
        fs::create_directories(file().parent_path());
        // Written atomically, so an isDisabled read sees either the whole old catalog or the whole
        // new one.
        writeFileAtomically(file(), catalog.dump());
    }

private:
    BundledThemeSource bundled_;
};

// A package folder whose only file is a manifest with just a version, which the controller cannot
// load. The folder is removed first, so a working package left there by an earlier test is
// replaced.
void writeBrokenPackage() {
    const fs::path folder = resources() / "Themes" / (std::string(kBroken) + ".zvdesktop");
    fs::remove_all(folder);
    fs::create_directories(folder);
    writeFileAtomically(folder / "manifest.json", std::string("{\"version\": 2}"));
}

// A version-1 package that names the "warps" module, which the layer tree refuses. remove_all
// comes first because a recursive copy without an overwrite option cannot write over files already
// in the folder.
void writeRefusedPackage() {
    Version1Package package({{"loopSeconds", 12}, {"warps", {1}}});
    package.builder.manifest["id"] = kRefused;
    package.builder.writeManifest();
    const fs::path folder = resources() / "Themes" / (std::string(kRefused) + ".zvdesktop");
    fs::remove_all(folder);
    fs::copy(package.builder.directory(), folder, fs::copy_options::recursive);
}

// LEFT is keyed in the settings by a key derived from its EDID; RIGHT has none and is keyed by its
// name "RIGHT".
std::string leftKey() { return desktop::displayKeyOf(*desktop::parseEdid(TestDesktop::leftEdid().bytes())); }

class ControllerLife : public ControllerOnDesktop {
protected:
    // Packages and the catalog are written before remake(), so the controller made here finds
    // them. Nothing is written when the base class has skipped for lack of a display.
    void SetUp() override {
        ControllerOnDesktop::SetUp();
        if (IsSkipped()) return;
        writeTestResources(resources(), kPond);
        writeTestResources(resources(), kBlossom);
        writeBrokenPackage();
        writeRefusedPackage();
        FallbackCatalogThemes::write({});
        remake();
    }
    // DisplaysFollowHotPlug deletes RIGHT and rewrites LEFT's EDID, so the two monitors are
    // restored. A predicate that is never true only pumps events for 0.1 s, so the change is
    // handled before the next test.
    void TearDown() override {
        ControllerOnDesktop::TearDown();
        if (desktop().available()) {
            desktop().splitIntoTwoMonitors();
            desktop().runUntil([] { return false; }, 0.1);
        }
    }
    // A controller that loads whatever the store holds now, as a new launch would.
    void remake() {
        // The previous controller is stopped first so its windows do not stay on the desktop next
        // to the new one's; stopping empties a controller's windows (see the last test).
        if (controller) controller->stop();
        controller = makeController(std::make_shared<FallbackCatalogThemes>(), desktop().environment());
    }
    // Because the ASSERT is inside a helper, a failure here ends only this function, not the test
    // that called it.
    void launch() {
        controller->setUp();
        ASSERT_TRUE(waitForState("playing")) << controller->statusText();
    }
    // The predicate is never true, so this just runs the desktop's event loop for `seconds`,
    // letting timers and notices fire.
    bool settle(double seconds) { return desktop().runUntil([] { return false; }, seconds); }
    // The theme each monitor's window shows, by monitor name, read from the window titles.
    std::map<std::string, std::string> shownThemes() const {
        std::map<std::string, std::string> shown;
        for (const auto& window : controller->windows()) {
            const auto& screen = window->contentView()->screen();
            const std::string title = window->desktopWindow().title();
            EXPECT_EQ(title, WallpaperWindow::titleFor(window->contentView()->themeID(), screen));
            shown[screen.monitorName] = window->contentView()->themeID();
        }
        return shown;
    }
    bool hasMenuItem(const std::string& title) const {
        return std::any_of(shell.statusMenu.begin(), shell.statusMenu.end(),
                           [&](const MenuItem& item) { return item.title == title; });
    }
    // What the settings file holds, read as the next launch would.
    std::optional<std::string> savedTheme() {
        defaults->flush();
        UserDefaults reread(defaults->file());
        return reread.stringValue("theme");
    }
};

// The legacy id "living_jungle_pond" is renamed to kPond in both the saved theme and LEFT's own
// choice. The rename counts as neither a reload (generation stays 1) nor a settings change.
TEST_F(ControllerLife, ALegacySavedThemePlaysItsCurrentIdentifierAfterOneReload) {
    defaults->set("theme", "living_jungle_pond");
    defaults->set("sameThemeOnAllDisplays", false);
    defaults->set("themeByDisplay", nlohmann::json{{leftKey(), "living_jungle_pond"}});
    remake();
    launch();
    ASSERT_TRUE(desktop().runUntil([&] { return controller->applied() == std::string(kPond); }, 20));
    EXPECT_EQ(shownThemes(), (std::map<std::string, std::string>{{"LEFT", kPond}, {"RIGHT", kPond}}));
    settle(WallpaperController::settingsDebounce + 0.3);
    EXPECT_EQ(controller->generation(), 1) << "renaming at start is no settings change";
    EXPECT_EQ(savedTheme(), std::optional<std::string>(kPond));
    EXPECT_EQ(controller->settings().themeByDisplay().at(leftKey()), kPond);
}

// A saved theme with no package falls back to the default, and the default replaces the unknown id
// in the settings.
TEST_F(ControllerLife, ASavedThemeWithoutAPackageGivesTheDefaultWhichIsSaved) {
    defaults->set("theme", "living_gone_v2");
    remake();
    launch();
    EXPECT_EQ(controller->selected(), std::optional<std::string>(kDefaultTheme));
    EXPECT_EQ(shownThemes(), (std::map<std::string, std::string>{{"LEFT", kDefaultTheme}, {"RIGHT", kDefaultTheme}}));
    EXPECT_EQ(savedTheme(), std::optional<std::string>(kDefaultTheme));
}

// At launch the saved theme is the default, so choosing it again reloads (generation + 1) without
// writing "theme"; choosing kPond then writes once.
TEST_F(ControllerLife, SelectingTheSavedThemeReloadsWithoutWritingIt) {
    launch();
    int writes = 0;
    auto token = defaults->observe("theme", [&] { ++writes; });
    const auto generation = controller->generation();
    controller->select(kDefaultTheme, false);
    EXPECT_EQ(controller->generation(), generation + 1);
    EXPECT_EQ(writes, 0);
    controller->select(kPond, false);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(controller->settings().theme(), std::optional<std::string>(kPond));
}

// The by-display settings name only LEFT, so RIGHT always shows the default. LEFT shows its own
// theme only when the switch is off and that theme is installed and not disabled. Each case
// rewrites the catalog and remakes the controller, as a fresh launch.
TEST_F(ControllerLife, EachDisplayShowsItsOwnThemeWhenItCan) {
    struct Case {
        const char* name;
        bool sameOnAll;
        std::string leftTheme;
        std::set<std::string> disabled;
        std::string expectedLeft;
    };
    const Case cases[] = {
        {"same theme on all displays", true, kPond, {}, kDefaultTheme},
        {"a theme of its own on LEFT", false, kPond, {}, kPond},
        {"its theme is not installed", false, "living_missing_v2", {}, kDefaultTheme},
        {"the catalog disables its theme", false, kPond, {kPond}, kDefaultTheme},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FallbackCatalogThemes::write(c.disabled);
        defaults->set("theme", kDefaultTheme);
        defaults->set("sameThemeOnAllDisplays", c.sameOnAll);
        defaults->set("themeByDisplay", nlohmann::json{{leftKey(), c.leftTheme}});
        remake();
        launch();
        EXPECT_EQ(shownThemes(),
                  (std::map<std::string, std::string>{{"LEFT", c.expectedLeft}, {"RIGHT", kDefaultTheme}}));
        // The status line says what the displays play, not what the switch says.
        EXPECT_EQ(controller->statusText(),
                  c.expectedLeft == kDefaultTheme ? "Applied to all displays" : "Applied per display");
    }
}

// The steps run in order on one controller, each starting from what the one before left. For
// example, step four keeps kPond for LEFT with the switch on and does not reload; turning the
// switch off in step five reloads and shows it.
TEST_F(ControllerLife, TheSameThemeSwitchReloadsOnlyWhenWhatTheDisplaysPlayChanges) {
    struct Step {
        const char* name;
        bool sameOnAll;
        std::map<std::string, std::string> byDisplay;  // "LEFT" stands for LEFT's key
        bool reloads;
        std::map<std::string, std::string> shown;
        const char* status;
    };
    const std::map<std::string, std::string> bothDefault{{"LEFT", kDefaultTheme}, {"RIGHT", kDefaultTheme}};
    const std::vector<Step> steps{
        {"per display, no choices of their own", false, {}, false, bothDefault, "Applied to all displays"},
        {"a choice that is the theme already shown", false, {{"LEFT", kDefaultTheme}}, false, bothDefault,
         "Applied to all displays"},
        {"back to the same theme everywhere", true, {{"LEFT", kDefaultTheme}}, false, bothDefault,
         "Applied to all displays"},
        {"a choice of its own, kept while the switch is on", true, {{"LEFT", kPond}}, false, bothDefault,
         "Applied to all displays"},
        {"per display with LEFT's own theme", false, {{"LEFT", kPond}}, true,
         {{"LEFT", kPond}, {"RIGHT", kDefaultTheme}}, "Applied per display"},
        {"the same theme everywhere again", true, {{"LEFT", kPond}}, true, bothDefault, "Applied to all displays"},
    };
    launch();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        std::map<std::string, std::string> byDisplay;
        // Settings know LEFT only by its EDID key, so the step's "LEFT" is translated to that key.
        for (const auto& [display, theme] : step.byDisplay) byDisplay[display == "LEFT" ? leftKey() : display] = theme;
        const auto generation = controller->generation();
        controller->settings().setThemeByDisplay(byDisplay);
        controller->settings().setSameThemeOnAllDisplays(step.sameOnAll);
        settle(WallpaperController::settingsDebounce + 0.3);
        EXPECT_EQ(controller->generation(), generation + (step.reloads ? 1 : 0)) << "reloads";
        ASSERT_TRUE(waitForState("playing"));
        EXPECT_EQ(shownThemes(), step.shown);
        EXPECT_EQ(controller->statusText(), step.status);
    }
}

TEST_F(ControllerLife, DisplaysFollowHotPlugWithTheirOwnThemes) {
    defaults->set("sameThemeOnAllDisplays", false);
    defaults->set("themeByDisplay", nlohmann::json{{leftKey(), kPond}, {"RIGHT", kBlossom}});
    remake();
    launch();
    ASSERT_EQ(shownThemes(), (std::map<std::string, std::string>{{"LEFT", kPond}, {"RIGHT", kBlossom}}));
    Display* display = desktop().display();
    // Xvfb says nothing about a monitor edit; the EDID write that follows it is what notifies.
    auto replug = [&](const TestEdid& edid) {
        if (!setOutputEdid(display, edid.bytes())) return false;
        const auto generation = controller->generation();
        return desktop().runUntil(
            [&] { return controller->generation() != generation && controller->state() == "playing"; }, 20);
    };

    // One second of play puts the scene time past 0.5 s, so a reload that restarted the scene from
    // zero would show up as a smaller time.
    settle(1.0);
    const double before = controller->referenceSceneTime();
    ASSERT_GT(before, 0.5);
    deleteMonitor(display, "RIGHT");
    ASSERT_TRUE(replug(TestDesktop::leftEdid())) << "RIGHT unplugged";
    EXPECT_EQ(shownThemes(), (std::map<std::string, std::string>{{"LEFT", kPond}}));
    EXPECT_GE(controller->referenceSceneTime(), before) << "the scene carries on where it was";
    EXPECT_FALSE(controller->views().front()->tree()->paused());

    // RIGHT comes back without an EDID, so it is keyed by its name again and finds kBlossom.
    setMonitor(display, "RIGHT", 320, 320, 360, None);
    ASSERT_TRUE(replug(TestDesktop::leftEdid())) << "RIGHT back";
    EXPECT_EQ(shownThemes(), (std::map<std::string, std::string>{{"LEFT", kPond}, {"RIGHT", kBlossom}}));

    // A different serial and product name give LEFT's output another key, which has no saved
    // choice, so it shows the default. LEFT's own choice is kept and comes back with the first
    // panel.
    TestEdid stranger;
    stranger.serial = 7;
    stranger.productName = "Other Panel";
    ASSERT_TRUE(replug(stranger)) << "another panel on LEFT's output";
    EXPECT_EQ(shownThemes(), (std::map<std::string, std::string>{{"LEFT", kDefaultTheme}, {"RIGHT", kBlossom}}));

    ASSERT_TRUE(replug(TestDesktop::leftEdid())) << "the first panel back";
    EXPECT_EQ(shownThemes(), (std::map<std::string, std::string>{{"LEFT", kPond}, {"RIGHT", kBlossom}}));

    // A notice that changes no key, frame or scale leaves everything as it is.
    const auto generation = controller->generation();
    // Counting the notices proves the rewrite reached the controller, so an unchanged generation
    // means the notice was ignored, not missed.
    int notices = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(desktop::screenParametersChangedNotification,
                                                                  [&](const Notification&) { ++notices; });
    ASSERT_TRUE(setOutputEdid(display, TestDesktop::leftEdid().bytes()));
    ASSERT_TRUE(desktop().runUntil([&] { return notices > 0; }, 5)) << "the rewrite is noticed";
    settle(0.3);
    EXPECT_EQ(controller->generation(), generation);
}

TEST_F(ControllerLife, ABurstOfSettingsChangesCausesOneReloadAfterItEnds) {
    launch();
    const auto generation = controller->generation();
    // The motions alternate, so each of the five calls is a real change of the setting.
    const LivingSettings::Motion motions[] = {LivingSettings::Motion::lively, LivingSettings::Motion::subtle};
    // The changes come 0.1 s apart while the main queue is busy elsewhere, so a loaded machine
    // cannot stretch the gaps past the debounce; every timer they leave behind is due by the end.
    double lastChange = 0;
    // Five changes with four 0.1 s gaps block the main queue for about 0.4 s, so no debounce timer
    // can fire inside the burst.
    for (int i = 0; i < 5; ++i) {
        if (i) usleep(100000);
        controller->settings().setMotion(motions[i % 2]);
        lastChange = hostTime();
    }
    EXPECT_EQ(controller->generation(), generation);
    double reloadedAt = 0;
    ASSERT_TRUE(desktop().runUntil(
        [&] {
            if (controller->generation() == generation) return false;
            reloadedAt = hostTime();
            return true;
        },
        5));
    // The single reload comes at least one debounce interval after the last change, not after the
    // first.
    EXPECT_GE(reloadedAt - lastChange, WallpaperController::settingsDebounce);
    ASSERT_TRUE(waitForState("playing"));
    // Waiting out another debounce plus 0.2 s shows that the timers left by the earlier changes
    // did not bring a second reload.
    settle(WallpaperController::settingsDebounce + 0.2);
    EXPECT_EQ(controller->generation(), generation + 1) << "one reload for the burst";
}

// Window ids are compared before and after: a theme that fails to prepare leaves the playing
// windows and the applied theme untouched. The second status menu line carries the failure text,
// and the failed choice is still saved.
TEST_F(ControllerLife, AThemeThatFailsToPrepareKeepsTheOldWallpaperAndRetryPlaysItOnceRepaired) {
    launch();
    std::vector<unsigned long> before;
    for (const auto& window : controller->windows()) before.push_back(window->window());
    controller->select(kBroken, false);
    ASSERT_TRUE(desktop().runUntil([&] { return controller->failure().has_value(); }, 20));
    EXPECT_EQ(controller->state(), "playing");
    EXPECT_EQ(controller->applied(), std::optional<std::string>(kDefaultTheme));
    std::vector<unsigned long> after;
    for (const auto& window : controller->windows()) after.push_back(window->window());
    EXPECT_EQ(after, before) << "the old windows stay";
    EXPECT_EQ(shell.statusMenu.at(1).title, *controller->failure());
    EXPECT_FALSE(controller->failure()->empty());
    EXPECT_TRUE(hasMenuItem("Retry"));
    EXPECT_EQ(savedTheme(), std::optional<std::string>(kBroken));

    // The same choice at the next launch: nothing on screen, so it fails outright.
    remake();
    controller->setUp();
    ASSERT_TRUE(waitForState("failed"));
    EXPECT_TRUE(controller->windows().empty());
    EXPECT_EQ(controller->selected(), std::optional<std::string>(kBroken));
    ASSERT_TRUE(hasMenuItem("Retry"));

    // The broken package is overwritten with a working one; the Retry item found here was asserted
    // present just above.
    writeTestResources(resources(), kBroken);
    std::find_if(shell.statusMenu.begin(), shell.statusMenu.end(), [](const MenuItem& item) {
        return item.title == "Retry";
    })->action();
    ASSERT_TRUE(desktop().runUntil([&] { return controller->applied() == std::string(kBroken); }, 20))
        << controller->statusText();
    EXPECT_EQ(controller->state(), "playing");
    EXPECT_FALSE(controller->failure());
    EXPECT_FALSE(hasMenuItem("Retry"));
    EXPECT_EQ(shownThemes(), (std::map<std::string, std::string>{{"LEFT", kBroken}, {"RIGHT", kBroken}}));
}

// Unlike a package that fails to load, a refusal by the layer tree closes the old windows. Stderr
// is captured only around the select and the wait.
TEST_F(ControllerLife, ATreeThatRefusesTheThemeFailsAndClosesTheOldWindows) {
    launch();
    testing::internal::CaptureStderr();
    controller->select(kRefused, false);
    const bool failed = waitForState("failed");
    // The capture is ended before any ASSERT, so a failed wait does not leave stderr captured for
    // the rest of the run.
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(failed) << controller->state() << ": " << controller->statusText();
    EXPECT_TRUE(controller->windows().empty());
    // The user reads what failed and what to do; the log keeps the tree's own words and kind.
    EXPECT_EQ(controller->failure(),
              std::optional<std::string>(
                  "This theme uses effects Zorvik cannot play. Choose another theme in the gallery."));
    EXPECT_NE(log.find(std::string("failed [Zorvik.V2 1]: Engine v2: unsupported authored modules: warps. No effects "
                                   "were dropped.")),
              std::string::npos)
        << log;
    EXPECT_EQ(controller->selected(), std::optional<std::string>(kRefused));
    EXPECT_TRUE(hasMenuItem("Retry"));
}

// The broken theme's failure arrives after kPond was chosen; being from an older reload, it must
// not mark the newer one as failed.
TEST_F(ControllerLife, AFailureOfAnOlderReloadIsDropped) {
    launch();
    controller->select(kBroken, false);
    controller->select(kPond, false);  // before the broken theme's failure comes back
    ASSERT_TRUE(desktop().runUntil([&] { return controller->applied() == std::string(kPond); }, 20));
    settle(0.3);
    EXPECT_EQ(controller->state(), "playing");
    EXPECT_FALSE(controller->failure()) << *controller->failure();
    EXPECT_EQ(controller->windows().size(), 2u);
}

// With kPond and the default both disabled there is nothing to fall back to, so neither the
// selection nor the generation changes.
TEST_F(ControllerLife, ACatalogThatDisablesTheSelectedThemeFallsBackToTheDefault) {
    defaults->set("theme", kPond);
    remake();
    launch();
    ASSERT_EQ(controller->selected(), std::optional<std::string>(kPond));

    // The default is disabled too: there is nothing to fall back to, so nothing changes.
    FallbackCatalogThemes::write({kPond, kDefaultTheme});
    auto generation = controller->generation();
    NotificationCenter::defaultCenter().post(ThemeDistribution::catalogChangedNotification);
    settle(0.2);
    EXPECT_EQ(controller->selected(), std::optional<std::string>(kPond));
    EXPECT_EQ(controller->generation(), generation);

    FallbackCatalogThemes::write({kPond});
    // A pending apply request is opened before the catalog change; the change must clear it.
    controller->applyIntent().beginApply(std::nullopt);
    NotificationCenter::defaultCenter().post(ThemeDistribution::catalogChangedNotification);
    EXPECT_TRUE(controller->applyIntent().requests.empty()) << "a late download must not bring it back";
    EXPECT_EQ(controller->selected(), std::optional<std::string>(kDefaultTheme));
    ASSERT_TRUE(desktop().runUntil([&] { return controller->applied() == std::string(kDefaultTheme); }, 20));
    EXPECT_EQ(shownThemes(), (std::map<std::string, std::string>{{"LEFT", kDefaultTheme}, {"RIGHT", kDefaultTheme}}));
    EXPECT_EQ(savedTheme(), std::optional<std::string>(kDefaultTheme));
}

// Stopping after a failure with an apply pending clears the windows, the Retry item and the
// pending request, shows "Stopped" and disables Pause, but keeps the saved choice.
TEST_F(ControllerLife, StopLeavesNothingOnScreenAndNothingToRetry) {
    launch();
    controller->select(kBroken, false);
    ASSERT_TRUE(desktop().runUntil([&] { return controller->failure().has_value(); }, 20));
    controller->applyIntent().beginApply(std::nullopt);
    controller->stop();
    EXPECT_TRUE(controller->windows().empty());
    EXPECT_EQ(controller->state(), "stopped");
    EXPECT_EQ(shell.statusMenu.at(1).title, "Stopped");
    EXPECT_FALSE(hasMenuItem("Retry"));
    const auto pause = std::find_if(shell.statusMenu.begin(), shell.statusMenu.end(),
                                    [](const MenuItem& item) { return item.title == "Pause"; });
    ASSERT_NE(pause, shell.statusMenu.end());
    EXPECT_FALSE(pause->enabled);
    EXPECT_TRUE(controller->applyIntent().requests.empty());
    EXPECT_EQ(savedTheme(), std::optional<std::string>(kBroken)) << "stopping forgets no choice";
}

}  // namespace
}  // namespace zorvik::test
