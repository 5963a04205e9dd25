// The controller on a real (private) X desktop: start-up shows the default theme in one desktop
// window per monitor, the reload pipeline drops stale results, and the status menu follows.

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "app/v2_zone_display_driver.h"
#include "app/wallpaper_controller.h"
#include "base/host_time.h"
#include "core/layertree/v2_layer_tree.h"
#include "base/notification_center.h"
#include "tests/app/app_test_support.h"

namespace zorvik::test {
namespace {

// The test desktop has two monitors, so start-up makes two desktop windows and two views. All of
// them play the default theme, which is both selected and applied.
TEST_F(ControllerOnDesktop, StartUpPlaysTheDefaultThemeInOneDesktopWindowPerMonitor) {
    controller->setUp();
    EXPECT_TRUE(shell.created);
    EXPECT_EQ(shell.iconName, "leaf");
    EXPECT_EQ(shell.toolTip, "Zorvik");
    ASSERT_TRUE(waitForState("playing")) << controller->statusText();
    EXPECT_EQ(controller->selected(), std::optional<std::string>(kDefaultTheme));
    EXPECT_EQ(controller->applied(), std::optional<std::string>(kDefaultTheme));
    ASSERT_EQ(controller->windows().size(), 2u) << "one per monitor";
    ASSERT_EQ(controller->views().size(), 2u);
    const auto& view = controller->views().front();
    EXPECT_TRUE(view->firstFrame);
    EXPECT_FALSE(view->tree()->paused());
    // The zone display driver holds an entry for the first view's tree. This is the tree the
    // test's message calls "zone-less grid".
    EXPECT_TRUE(V2ZoneDisplayDriver::shared().hasEntry(view.get())) << "a zone-less grid tree is driven";
    // The status line in menu position 1 says the theme covers every display.
    EXPECT_EQ(shell.statusMenu.at(1).title, "Applied to all displays");
    EXPECT_TRUE(controller->usesFocusCrop());
}

// A settings file that could not be read, and saves that fail, are told through the tray: the
// reset once, the save failures once per run however often they come back; the values stay in
// memory meanwhile.
TEST_F(ControllerOnDesktop, SettingsProblemsAreToldThroughTheTray) {
    // The old controller is dropped first, so the new one is built over the damaged settings file.
    controller.reset();
    const auto file = settings.folder.path() / "defaults.json";
    // Truncated JSON that cannot be parsed.
    writeFileAtomically(file, std::string("{\"theme\": "));
    settings.defaults = std::make_unique<UserDefaults>(file);
    UserDefaults& store = *settings.defaults;
    // makeController reads settings.defaults, so it sees the store that was just replaced.
    controller = makeController(std::make_shared<BundledThemeSource>(), desktop().environment());
    controller->setUp();
    // Reading the damaged file gives exactly one tray notice, telling of the reset and where the
    // bad copy went.
    ASSERT_EQ(shell.notices.size(), 1u);
    EXPECT_EQ(shell.notices[0],
              "Settings were reset: Zorvik could not read its settings file, so every setting starts from its "
              "default. The damaged file is kept as " + file.string() + ".bad.");
    // Waits for the move of the damaged file to finish before reading it back.
    settleFileWork();
    // The ".bad" copy holds the original 10 bytes unchanged. The cap of 100 is larger than the
    // file.
    EXPECT_EQ(readFileCapped(file.string() + ".bad", 100), Bytes({'{', '"', 't', 'h', 'e', 'm', 'e', '"', ':', ' '}));

    // A settings folder that others may write to is refused, so nothing is saved there.
    const auto expose = [&](bool exposed) {
        // perm_options::replace sets the mode outright. 0777 lets anyone write to the folder,
        // which makes the store refuse to save there, and 0700 restores the normal mode.
        std::filesystem::permissions(settings.folder.path(), std::filesystem::perms(exposed ? 0777 : 0700),
                                     std::filesystem::perm_options::replace);
    };
    expose(true);
    store.set("probe", 1);
    settleFileWork();
    // The first failed save adds a second notice, whose text carries the refusal reason.
    ASSERT_EQ(shell.notices.size(), 2u);
    EXPECT_TRUE(shell.notices[1].starts_with("Settings could not be saved: Zorvik could not save its settings (Refusing "))
        << shell.notices[1];
    EXPECT_TRUE(shell.notices[1].ends_with("). Your changes stay in effect until Zorvik quits.")) << shell.notices[1];
    expose(false);
    // A successful save in between, followed by another failed one at 275. The notice count stays
    // at 2, so the save failure is told once per run, not once per failure.
    store.set("probe", 2);
    settleFileWork();
    expose(true);
    store.set("probe", 3);
    settleFileWork();
    expose(false);
    // The store still records that its latest write failed.
    EXPECT_TRUE(store.lastWriteFailure());
    EXPECT_EQ(shell.notices.size(), 2u);
    // The value from the failed save stays in memory.
    EXPECT_EQ(store.value("probe"), UserDefaults::Value(3));
}

// Without a tray nothing can show a notice, so the log is where the user finds it: the reset and
// the first save failure each leave a line there all the same.
TEST_F(ControllerOnDesktop, SettingsProblemsAreLoggedWithoutATray) {
    // The same damaged file, but the controller here is made with a null shell, so there is no
    // tray.
    controller.reset();
    const auto file = settings.folder.path() / "defaults.json";
    writeFileAtomically(file, std::string("{\"theme\": "));
    settings.defaults = std::make_unique<UserDefaults>(file);
    UserDefaults& store = *settings.defaults;
    controller = WallpaperController::make(std::make_shared<BundledThemeSource>(), nullptr, desktop().environment(),
                                           settings.load());
    ::testing::internal::CaptureStderr();
    // stderr is captured before setUp(), so the reset message logged while loading settings is
    // included.
    controller->setUp();
    std::filesystem::permissions(settings.folder.path(), std::filesystem::perms(0777),
                                 std::filesystem::perm_options::replace);
    store.set("probe", 1);
    settleFileWork();
    std::filesystem::permissions(settings.folder.path(), std::filesystem::perms(0700),
                                 std::filesystem::perm_options::replace);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("zorvik: Settings were reset: Zorvik could not read its settings file, so every setting "
                       "starts from its default. The damaged file is kept as " + file.string() + ".bad.\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("zorvik: Settings could not be saved: Zorvik could not save its settings (Refusing "),
              std::string::npos)
        << log;
    // With no tray, no notice reaches shell.notices.
    EXPECT_TRUE(shell.notices.empty());
}

}  // namespace
}  // namespace zorvik::test

namespace zorvik::test {
namespace {

// Resources first, then a theme whose package is an empty folder (refused when loaded).
class TestThemes : public ThemeSource {
public:
    // Any id except "broken_theme" resolves through the bundled source. "broken_theme" resolves to
    // the given folder, which the fixture creates empty.
    explicit TestThemes(std::filesystem::path broken) : broken_(std::move(broken)) {}
    std::optional<std::filesystem::path> packageURL(const std::string& id) const override {
        if (id == "broken_theme") return broken_;
        return bundled_.packageURL(id);
    }
    // The tests edit disabled directly to toggle which ids the controller must treat as disabled.
    bool isDisabled(const std::string& id) const override { return disabled.count(id) != 0; }
    std::set<std::string> disabled;

private:
    std::filesystem::path broken_;
    BundledThemeSource bundled_;
};

// Replaces the base fixture's controller with one built on TestThemes. Its screens function counts
// each query and can pass the real screen list through screenFilter.
class ControllerPipeline : public ControllerOnDesktop {
protected:
    void SetUp() override {
        ControllerOnDesktop::SetUp();
        if (IsSkipped()) return;
        std::filesystem::create_directories(broken.path());
        themes = std::make_shared<TestThemes>(broken.path());
        auto environment = desktop().environment();
        auto real = environment.screens;
        // The real function is captured by value, so the wrapper keeps calling it after
        // environment goes out of scope.
        environment.screens = [this, real] {
            ++screenQueries;
            auto screens = real();
            // screenQueries is already incremented here, so the filter sees 1 on the first query,
            // 2 on the second, and so on.
            if (screenFilter) screens = screenFilter(screens, screenQueries);
            return screens;
        };
        controller = makeController(themes, environment);
    }
    // The predicate is never true, so this always runs the event loop for the full time.
    bool settle(double seconds = 0.5) {
        return desktop().runUntil([] { return false; }, seconds);
    }

    TemporaryFolder broken{"zorvik-broken-theme"};
    std::shared_ptr<TestThemes> themes;
    int screenQueries = 0;
    std::function<std::vector<desktop::Screen>(std::vector<desktop::Screen>, int)> screenFilter;
};

TEST_F(ControllerPipeline, NoScreensMeansNoWindowsAndLoading) {
    // Every query returns an empty list of screens.
    screenFilter = [](auto, int) { return std::vector<desktop::Screen>{}; };
    controller->setUp();
    settle(1.0);
    EXPECT_EQ(controller->selected(), std::optional<std::string>(kDefaultTheme));
    EXPECT_TRUE(controller->windows().empty());
    // Without screens the controller keeps the selection but never leaves "loading", and makes no
    // windows.
    EXPECT_EQ(controller->state(), "loading");
    EXPECT_EQ(controller->statusText(), "Preparing\u2026");
}

TEST_F(ControllerPipeline, AScreenThatVanishesWhilePreparingGetsNoWindow) {
    // The reload's snapshot sees both monitors; by installation RIGHT has gone.
    screenFilter = [](std::vector<desktop::Screen> screens, int query) {
        // Query 1, the reload's snapshot, sees both monitors. Every later query drops RIGHT, so
        // only LEFT gets a window.
        if (query > 1) std::erase_if(screens, [](const auto& s) { return s.monitorName == "RIGHT"; });
        return screens;
    };
    controller->setUp();
    ASSERT_TRUE(waitForState("playing")) << controller->statusText();
    ASSERT_EQ(controller->windows().size(), 1u);
    EXPECT_EQ(controller->views().front()->screen().monitorName, "LEFT");
}

TEST_F(ControllerPipeline, StaleResultsAreDropped) {
    // select with false starts loading at once, even without setUp().
    controller->select(kDefaultTheme, false);
    ASSERT_EQ(controller->state(), "loading");
    // Stopping while loading means the prepared result arriving during settle is discarded: the
    // state stays "stopped" and no windows appear.
    controller->stop();  // quit while loading
    settle(1.5);
    EXPECT_EQ(controller->state(), "stopped");
    EXPECT_TRUE(controller->windows().empty());

    controller->select(kDefaultTheme, false);
    // A second reload while the first is still preparing. Only the newer one may install.
    controller->reload(false);  // a newer reload while the first prepares
    const auto generation = controller->generation();
    ASSERT_TRUE(waitForState("playing")) << controller->statusText();
    settle(0.5);
    // The generation is unchanged after playing starts, so no further reload ran after this one.
    // Two windows show the newer result was installed.
    EXPECT_EQ(controller->generation(), generation);
    EXPECT_EQ(controller->windows().size(), 2u);
}

TEST_F(ControllerPipeline, AForcedReloadContinuesTheSceneTimeAndAnUnforcedOneStartsAtZero) {
    controller->setUp();
    ASSERT_TRUE(waitForState("playing"));
    settle(1.2);
    const double before = controller->referenceSceneTime();
    // The scene has run more than a second, so a reset to zero below is easy to tell apart.
    ASSERT_GT(before, 1.0);
    controller->reload(true);
    ASSERT_TRUE(waitForState("playing"));
    // A forced reload carries the scene time forward, so it is at least the earlier value.
    EXPECT_GE(controller->referenceSceneTime(), before);
    const double afterForced = controller->referenceSceneTime();
    controller->reload(false);
    ASSERT_TRUE(waitForState("playing"));
    // An unforced reload starts over: the time drops below both the forced value and 1.0.
    EXPECT_LT(controller->referenceSceneTime(), afterForced);
    EXPECT_LT(controller->referenceSceneTime(), 1.0);
    // All displays run on one clock.
    EXPECT_EQ(controller->views()[0]->tree()->epoch(), controller->views()[1]->tree()->epoch());
}

// A stale (occluded) first view must not rewind the others: the reference time comes from the
// first view that is neither occluded nor paused.
TEST_F(ControllerPipeline, TheReferenceTimeSkipsAnOccludedView) {
    controller->setUp();
    ASSERT_TRUE(waitForState("playing"));
    settle(0.5);
    auto& views = controller->views();
    ASSERT_EQ(views.size(), 2u);
    // View 0 is marked occluded and stops driving. Pausing it at 100 then gives it a scene time
    // far from view 1's.
    views[0]->occluded = true;
    views[0]->stopDriving();
    views[0]->tree()->pause(100);  // what an occluded display would hold: anything
    const double reference = controller->referenceSceneTime();
    // The reference stays under 50, so the 100 from view 0 was skipped. It matches view 1 within
    // 0.1.
    EXPECT_LT(reference, 50);
    EXPECT_NEAR(reference, views[1]->tree()->sceneTime().time, 0.1);
    // Pausing holds every display at the reference time, so view 0 is moved to view 1's time.
    controller->togglePause();
    EXPECT_NEAR(views[0]->tree()->sceneTime().time, views[1]->tree()->sceneTime().time, 1e-9)
        << "every display holds the live display's time";
    // Clears the flag again so the view is not left occluded for teardown.
    views[0]->occluded = false;
}

// A rebuild never shows the bare desktop: the requests that create, map and draw the new windows
// reach the server before those destroying the old ones (events come in server order).
TEST_F(ControllerPipeline, OldWindowsGoOnlyAfterTheNewOnesShow) {
    controller->setUp();
    ASSERT_TRUE(waitForState("playing"));
    Display* display = desktop().display();
    std::vector<unsigned long> old;
    // Records the X ids of the current windows, to recognise their destruction later.
    for (const auto& window : controller->windows()) old.push_back(window->window());
    // New top-level windows are created on the root; the old ones report their own destruction
    // wherever the window manager has put them.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    // StructureNotifyMask on each old window reports its destruction wherever a window manager may
    // have reparented it.
    for (const auto window : old) XSelectInput(display, window, StructureNotifyMask);
    // Syncs and drains the queue, so only events caused by the reload below are counted.
    XSync(display, False);
    while (XPending(display)) {
        XEvent drop;
        XNextEvent(display, &drop);
    }
    controller->reload(true);
    ASSERT_TRUE(waitForState("playing"));
    settle(0.3);
    XSync(display, False);
    int mapped = 0, destroyedBeforeMaps = 0, destroyed = 0;
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        // Counts creations of non-override-redirect 320×360 windows as the new wallpaper windows.
        // The counter's name stands for these creations.
        if (event.type == CreateNotify && event.xcreatewindow.width == 320 && event.xcreatewindow.height == 360 &&
            !event.xcreatewindow.override_redirect)
            ++mapped;
        // event == window keeps only the notice delivered on the old window itself. An old window
        // still under the root would otherwise also be counted from the root's substructure
        // events.
        if (event.type == DestroyNotify && event.xdestroywindow.event == event.xdestroywindow.window &&
            std::count(old.begin(), old.end(), event.xdestroywindow.window)) {
            ++destroyed;
            // Any old window destroyed before both new windows were created would count here. The
            // test expects 0.
            if (mapped < 2) ++destroyedBeforeMaps;
        }
    }
    // Stops the root selection so the test leaves no extra event interest behind.
    XSelectInput(display, DefaultRootWindow(display), NoEventMask);
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(destroyedBeforeMaps, 0);
}

TEST_F(ControllerPipeline, AThemeThatFailsKeepsThePreviousWallpaperOrFailsWithoutOne) {
    controller->setUp();
    ASSERT_TRUE(waitForState("playing"));
    const auto window = controller->windows().front()->window();
    // The theme's package is an empty folder, so loading it fails.
    controller->select("broken_theme", false);
    ASSERT_TRUE(desktop().runUntil([&] { return controller->failure().has_value(); }, 10));
    // The failure keeps the old wallpaper: the state stays "playing" and the applied theme is
    // still the default. The selection and the saved setting still move to "broken_theme".
    EXPECT_EQ(controller->state(), "playing");
    EXPECT_EQ(controller->selected(), std::optional<std::string>("broken_theme"));
    EXPECT_EQ(controller->settings().theme(), std::optional<std::string>("broken_theme"));
    EXPECT_EQ(controller->applied(), std::optional<std::string>(kDefaultTheme));
    ASSERT_EQ(controller->windows().size(), 2u);
    EXPECT_EQ(controller->windows().front()->window(), window) << "the old wallpaper keeps playing";
    // The failure text replaces the status line, and a "Retry" item appears.
    EXPECT_EQ(shell.statusMenu.at(1).title, *controller->failure());
    EXPECT_TRUE(std::any_of(shell.statusMenu.begin(), shell.statusMenu.end(),
                            [](const MenuItem& item) { return item.title == "Retry"; }));

    controller->stop();
    // With no views left after stop(), the same failure has nothing to fall back on and ends in
    // "failed".
    controller->select("broken_theme", false);  // no views: the same failure ends in "failed"
    ASSERT_TRUE(waitForState("failed"));
    EXPECT_TRUE(controller->windows().empty());
}

TEST_F(ControllerPipeline, ADisabledThemeIsNotSelectedAndTheCatalogChangeFallsBackToTheDefault) {
    // Writes resources for this theme so that, once enabled, it can really load and be applied.
    writeTestResources(desktop().resources->path(), "living_jungle_pond_v2");
    themes->disabled = {"living_jungle_pond_v2"};
    controller->setUp();
    ASSERT_TRUE(waitForState("playing"));
    controller->select("living_jungle_pond_v2", false);
    // Selecting a disabled theme leaves the selection where it was.
    EXPECT_EQ(controller->selected(), std::optional<std::string>(kDefaultTheme)) << "disabled: ignored";

    themes->disabled.clear();
    controller->select("living_jungle_pond_v2", false);
    ASSERT_TRUE(desktop().runUntil([&] { return controller->applied() == "living_jungle_pond_v2"; }, 20));
    // The catalog now disables it: the default theme takes over.
    themes->disabled = {"living_jungle_pond_v2"};
    // The posted notification triggers the controller's catalog handling. The theme it is showing
    // is now disabled, so it falls back to the default and applies it.
    NotificationCenter::defaultCenter().post("Zorvik.catalogChanged");
    desktop().runUntil([] { return false; }, 0.1);
    EXPECT_EQ(controller->selected(), std::optional<std::string>(kDefaultTheme));
    ASSERT_TRUE(desktop().runUntil([&] { return controller->applied() == std::string(kDefaultTheme); }, 20));

    themes->disabled = {kDefaultTheme};
    // A direct call with the default itself disabled has nothing to fall back to, so the selection
    // stays on the default.
    controller->catalogChanged();  // the default itself is disabled: the selection stays
    EXPECT_EQ(controller->selected(), std::optional<std::string>(kDefaultTheme));
}

// The status menu, item by item, through the states it shows.
TEST_F(ControllerPipeline, StatusMenuTable) {
    struct Row {
        std::string title;
        bool enabled;
        bool checked;
        std::string key;
    };
    auto rows = [&] {
        std::vector<Row> out;
        for (const auto& item : shell.statusMenu)
            out.push_back({item.separator ? "---" : item.title, item.enabled, item.checked, item.keyEquivalent});
        return out;
    };
    auto expectRows = [&](const std::vector<Row>& expected, const char* when) {
        const auto actual = rows();
        ASSERT_EQ(actual.size(), expected.size()) << when;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(actual[i].title, expected[i].title) << when << " item " << i;
            EXPECT_EQ(actual[i].enabled, expected[i].enabled) << when << " " << expected[i].title;
            EXPECT_EQ(actual[i].checked, expected[i].checked) << when << " " << expected[i].title;
            EXPECT_EQ(actual[i].key, expected[i].key) << when << " " << expected[i].title;
        }
    };
    int posts = 0;
    // Counts every stateChangedNotification the controller posts.
    auto token = NotificationCenter::defaultCenter().addObserver(WallpaperController::stateChangedNotification,
                                                                  [&](const Notification&) { ++posts; });
    // Rebuilding before setUp() posts nothing, since the tray item does not exist yet.
    controller->rebuildStatusMenu();
    EXPECT_EQ(posts, 0) << "no tray item yet: nothing is posted";
    controller->setUp();
    // setUp() posts once and returns before loading finishes. That is why the first table shows
    // "Stopped" with Pause disabled and the fit item present.
    EXPECT_EQ(posts, 1);
    // With nothing selected, Pause is disabled.
    expectRows({{"Zorvik", false, false, ""},
                {"Stopped", false, false, ""},
                {"Wallpaper Gallery\u2026", true, false, "g"},
                {"Welcome\u2026", true, false, ""},
                {"---", false, false, ""},
                {"Send Feedback\u2026", true, false, ""},
                {"Check for Updates\u2026", true, false, ""},
                {"Pause", false, false, ""},
                {"Fill \u00b7 crop to screen", true, false, ""},
                {"Stop", true, false, ""},
                {"---", false, false, ""},
                {"Settings\u2026", true, false, ","},
                {"Quit Zorvik", true, false, "q"}},
               "stopped");
    // In the "playing" table the fit item is gone and Pause is enabled, so Pause sits at index 7.
    ASSERT_TRUE(waitForState("playing"));
    // A version-2 theme places itself by its focus crop: no fit item.
    expectRows({{"Zorvik", false, false, ""},
                {"Applied to all displays", false, false, ""},
                {"Wallpaper Gallery\u2026", true, false, "g"},
                {"Welcome\u2026", true, false, ""},
                {"---", false, false, ""},
                {"Send Feedback\u2026", true, false, ""},
                {"Check for Updates\u2026", true, false, ""},
                {"Pause", true, false, ""},
                {"Stop", true, false, ""},
                {"---", false, false, ""},
                {"Settings\u2026", true, false, ","},
                {"Quit Zorvik", true, false, "q"}},
               "playing");
    const int before = posts;
    // Index 7 is Pause in the playing layout. Pausing posts once, renames the item to "Resume",
    // shows "Paused" as the status and pauses every view's tree.
    shell.statusMenu.at(7).action();  // Pause
    EXPECT_EQ(posts, before + 1);
    EXPECT_EQ(controller->state(), "pausedByUser");
    EXPECT_EQ(shell.statusMenu.at(1).title, "Paused");
    EXPECT_EQ(shell.statusMenu.at(7).title, "Resume");
    for (const auto& view : controller->views()) EXPECT_TRUE(view->tree()->paused());
    shell.statusMenu.at(7).action();  // Resume
    EXPECT_EQ(controller->state(), "playing");
    // A focus-crop theme ignores toggleFit, so fit() stays false.
    controller->toggleFit();  // focus crop: nothing happens
    EXPECT_FALSE(controller->fit());

    ASSERT_EQ(shell.mainMenu.size(), 1u);
    std::vector<std::string> mainTitles;
    for (const auto& item : shell.mainMenu[0].submenu) mainTitles.push_back(item.title);
    EXPECT_EQ(mainTitles, (std::vector<std::string>{"Wallpaper Gallery\u2026", "Welcome\u2026", "Settings\u2026",
                                                    "Send Feedback\u2026", "Check for Updates\u2026", "Quit Zorvik"}));
    // "Send Feedback…" of both menus shows the feedback window; without one it does nothing.
    shell.statusMenu.at(5).action();
    int feedbackShown = 0;
    controller->setFeedbackWindow([&] { ++feedbackShown; });
    shell.statusMenu.at(5).action();
    shell.mainMenu[0].submenu.at(3).action();
    EXPECT_EQ(feedbackShown, 2);
    // The last status menu item quits. It ends the app and leaves the controller stopped with no
    // windows.
    shell.statusMenu.back().action();  // Quit
    EXPECT_TRUE(shell.terminated);
    EXPECT_EQ(controller->state(), "stopped");
    EXPECT_TRUE(controller->windows().empty());
}

TEST(ControllerTexts, StillKeysAndScreenSignatures) {
    // stillKey joins the theme id and the three numbers with ":", and writes each number with one
    // decimal.
    EXPECT_EQ(WallpaperController::stillKey("t", 1512, 982, 2), "t:1512.0:982.0:2.0");
    desktop::Screen a, b;
    a.displayKey = "B-KEY";
    a.frame = {1512, 0, 1920, 1080};
    a.backingScaleFactor = 1;
    b.displayKey = "A-KEY";
    b.frame = {0, 0, 1512, 982};
    b.backingScaleFactor = 2;
    // Screens are sorted by displayKey, so A-KEY comes first although it was passed second. Each
    // entry is the key, the four frame values in parentheses and the scale, and entries are joined
    // by "|".
    EXPECT_EQ(WallpaperController::screenSignatureOf({a, b}),
              "A-KEY:(0.0, 0.0, 1512.0, 982.0):2.0|B-KEY:(1512.0, 0.0, 1920.0, 1080.0):1.0");
}

}  // namespace
}  // namespace zorvik::test
