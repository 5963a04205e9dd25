// The window that greets a launch: two seconds after the controller was made, chosen from the
// launch arguments, a link handled during start-up and the onboarding markers, which it writes
// as the rules say. The welcome's own marker waits for the window's first frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "tests/app/app_test_support.h"

namespace zorvik::test {
namespace {

// Stands for the welcome window: counts its shows and keeps the first-frame callback for the
// test to run.
class WelcomeStandIn : public WelcomeWindow {
public:
    // Forwards with an empty callback, so a show through this overload leaves `firstFrame` empty.
    void show(WallpaperController& controller) override { show(controller, {}); }
    void show(WallpaperController&, std::function<void()> presented) override {
        ++shows;
        visible = true;
        // Kept for the test to call, standing in for the window's first frame; the welcome's own
        // marker waits on it.
        firstFrame = std::move(presented);
    }
    bool isVisible() const override { return visible; }
    void dismiss() override {
        ++dismissals;
        visible = false;
    }
    int shows = 0;
    int dismissals = 0;
    bool visible = false;
    std::function<void()> firstFrame;
};

// Counts its shows and never reports itself visible, so a gallery shown here never counts as a
// window on screen.
class GalleryStandIn : public AuxiliaryWindow {
public:
    void show(WallpaperController&) override { ++shows; }
    bool isVisible() const override { return false; }
    int shows = 0;
};

class LaunchDecision : public ControllerOnDesktop {
protected:
    void SetUp() override {
        ControllerOnDesktop::SetUp();
        if (IsSkipped()) return;
        controller = makeController(std::make_shared<BundledThemeSource>(), desktop().environmentWithoutDisplays());
        WallpaperController::LinkServices links;
        links.installer = std::make_shared<NoInstallsHere>();
        links.updates = std::make_shared<UpdatesNotConfigured>();
        // The same store the tests set and read the onboarding markers in.
        links.defaults = defaults;
        controller->connectLinks(links);
        welcome = std::make_shared<WelcomeStandIn>();
        gallery = std::make_shared<GalleryStandIn>();
        // Set before startUp so the launch decision finds these windows and not others.
        controller->setWelcomeWindow(welcome);
        controller->setGalleryWindow(gallery);
    }

    // Any install fails at once with an exception, and any removal succeeds.
    class NoInstallsHere : public ThemeInstaller {
    public:
        std::optional<CatalogTheme> catalogTheme(std::string_view) const override { return std::nullopt; }
        std::string appShortVersion() const override { return "1.0"; }
        void install(const std::string&, bool, Completion<std::filesystem::path> completion) override {
            completion(std::make_exception_ptr(std::runtime_error("no installs in this test")));
        }
        void remove(const std::string&, std::function<void(std::exception_ptr)> completion) override {
            completion(nullptr);
        }
    };

    std::shared_ptr<WelcomeStandIn> welcome;
    std::shared_ptr<GalleryStandIn> gallery;
};

constexpr const char* kOnboarding = "onboarding.completedVersion";
constexpr const char* kGalleryShown = "distribution.galleryShown";

TEST_F(LaunchDecision, TheRulesPickOneWindowAndWriteTheMarkers) {
    using Value = UserDefaults::Value;
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<Value> onboarding, galleryShown;  // stored before the launch
        const char* link;
        int welcomes, galleries;
        std::optional<Value> onboardingAfter, galleryShownAfter;  // once the welcome drew its first frame
    };
    // For example, "gallery shown before, welcome not done" shows no window yet stores onboarding
    // 1, while a stored text "1" counts as no marker and brings the welcome, unless the gallery
    // was shown before.
    const Case cases[] = {
        {"first launch", {}, {}, {}, nullptr, 1, 0, {}, Value(true)},
        {"a link during launch", {}, {}, {}, "zorvik://v1/gallery", 0, 1, Value(1), Value(true)},
        {"gallery shown before, welcome not done", {}, {}, Value(true), nullptr, 0, 0, Value(1), Value(true)},
        {"gallery shown before, --gallery", {"--gallery"}, {}, Value(true), nullptr, 0, 1, Value(1), Value(true)},
        {"first launch with --gallery", {"--gallery"}, {}, {}, nullptr, 0, 1, {}, Value(true)},
        {"first launch with --settings", {"--settings"}, {}, {}, nullptr, 0, 0, {}, {}},
        {"first launch with --welcome", {"--welcome"}, {}, {}, nullptr, 1, 0, {}, Value(true)},
        {"welcome done, --welcome", {"--welcome"}, Value(1), {}, nullptr, 1, 0, Value(1), Value(true)},
        {"gallery shown before, --welcome", {"--welcome"}, Value(1), Value(true), nullptr, 1, 0, Value(1), Value(true)},
        {"first launch with --settings --welcome", {"--settings", "--welcome"}, {}, {}, nullptr, 1, 0, {}, Value(true)},
        {"a link during launch wins over --welcome", {"--welcome"}, {}, {}, "zorvik://v1/gallery", 0, 1, Value(1),
         Value(true)},
        {"first launch with --theme", {"--theme", "x"}, {}, {}, nullptr, 0, 0, {}, {}},
        {"first launch with --ui-preview", {"--ui-preview"}, {}, {}, nullptr, 0, 0, {}, {}},
        {"welcome done", {}, Value(1), {}, nullptr, 0, 0, Value(1), {}},
        {"a text \"1\" is no marker", {}, Value("1"), {}, nullptr, 1, 0, Value("1"), Value(true)},
        {"a text \"1\" is replaced under rule 2", {}, Value("1"), Value(true), nullptr, 0, 0, Value(1), Value(true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Clears both markers so a case starts only from what it stores itself.
        defaults->remove(kOnboarding);
        defaults->remove(kGalleryShown);
        if (c.onboarding) defaults->set(kOnboarding, *c.onboarding);
        if (c.galleryShown) defaults->set(kGalleryShown, *c.galleryShown);
        controller->setLaunchArguments(c.arguments);
        // Queued before startUp; this link's window is shown during start-up, which is why one
        // show is expected below for cases with a link.
        if (c.link) controller->queueStartupURLs({*Url::parse(c.link)});
        controller->startUp();
        EXPECT_TRUE(controller->launchDecisionPending()) << "the decision waits";
        EXPECT_EQ(welcome->shows + gallery->shows, c.link ? 1 : 0) << "no window but the link's before it";
        // Ends the wait now, so the decision is made without waiting out the delay.
        controller->cancelLaunchWait();
        EXPECT_FALSE(controller->launchDecisionPending());
        EXPECT_EQ(welcome->shows, c.welcomes);
        EXPECT_EQ(gallery->shows, c.galleries);
        if (c.welcomes) {
            // Before the welcome's first frame the gallery marker still holds what the case
            // stored.
            EXPECT_EQ(defaults->value(kGalleryShown), c.galleryShown) << "nothing marked before the first frame";
            ASSERT_TRUE(welcome->firstFrame);
            welcome->firstFrame();
        }
        EXPECT_EQ(defaults->value(kOnboarding), c.onboardingAfter);
        EXPECT_EQ(defaults->value(kGalleryShown), c.galleryShownAfter);
        controller->stop();
    }
}

TEST_F(LaunchDecision, TheWelcomeComesTwoSecondsAfterTheControllerWasMade) {
    // Taken before SetUp, since the delay counts from when the controller is made, not from
    // startUp.
    const auto before = std::chrono::steady_clock::now();
    SetUp();
    controller->startUp();
    // Runs the desktop's loop for up to ten seconds until the welcome is shown.
    ASSERT_TRUE(desktop().runUntil([&] { return welcome->shows > 0; }, 10));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    // Ten milliseconds of slack under the delay for the clock's measure.
    EXPECT_GE(waited, WallpaperController::launchWindowDelay - 0.01);
    EXPECT_EQ(welcome->shows, 1);
}

TEST_F(LaunchDecision, WelcomeFromTheMenuAndTheTickCountsItOnlyWhileOnScreen) {
    // A controller gone before its wait ends decides nothing.
    controller->startUp();
    // Uses the controller the fixture made; it is dropped before its wait ends, and 2.2 seconds
    // outlasts the two-second delay, so no welcome may come.
    controller.reset();
    desktop().runUntil([] { return false; }, 2.2);
    EXPECT_EQ(welcome->shows, 0);

    SetUp();
    controller->setUp();
    // setUp, unlike startUp, is followed here by waiting for startupReady before the wait is cut
    // short.
    ASSERT_TRUE(desktop().runUntil([&] { return controller->startupReady(); }, 10));
    controller->cancelLaunchWait();
    EXPECT_EQ(welcome->shows, 1) << "a first launch";
    // The second item of the main menu's first submenu.
    auto& item = shell.mainMenu.at(0).submenu.at(1);
    ASSERT_EQ(item.title, "Welcome\u2026");
    ASSERT_TRUE(item.enabled);
    item.action();
    EXPECT_EQ(welcome->shows, 2);
    // The tray menu carries it too: X11 never shows the main menu.
    const auto tray = std::find_if(shell.statusMenu.begin(), shell.statusMenu.end(),
                                   [](const MenuItem& entry) { return entry.title == "Welcome\u2026"; });
    ASSERT_NE(tray, shell.statusMenu.end());
    ASSERT_TRUE(tray->enabled);
    tray->action();
    EXPECT_EQ(welcome->shows, 3);
    // The welcome counts as an auxiliary window only while it reports itself visible.
    EXPECT_TRUE(controller->tickInputs().auxiliaryWindowVisible);
    welcome->visible = false;  // closed, or minimised
    EXPECT_FALSE(controller->tickInputs().auxiliaryWindowVisible);
    // A link handled while it is open dismisses it.
    welcome->visible = true;
    // The welcome is visible again, so handling this link must dismiss it once.
    controller->handleURL(*Url::parse("zorvik://v1/gallery"));
    EXPECT_EQ(welcome->dismissals, 1);
}

}  // namespace
}  // namespace zorvik::test
