// What a later launch asks of the running application: its windows are shown, also when it asks
// before launching has finished, and the launch hears which of them could not reach the screen.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "tests/app/app_test_support.h"

namespace zorvik::test {
namespace {

// A window whose arrival on screen the test decides: answered at once when `reaches` is set,
// else held until the test answers it.
class WindowOnTheWay : public WelcomeWindow {
public:
    void show(WallpaperController&) override { ++shows; }
    void show(WallpaperController&, std::function<void()>) override { ++shows; }
    bool isVisible() const override { return false; }
    void dismiss() override {}
    void whenShown(std::function<void(bool)> done) override {
        if (reaches)
            done(*reaches);
        else
            held.push_back(std::move(done));
    }
    std::optional<bool> reaches = true;
    std::vector<std::function<void(bool)>> held;
    int shows = 0;
};

class LaunchRequests : public ControllerOnDesktop {
protected:
    void SetUp() override {
        ControllerOnDesktop::SetUp();
        if (IsSkipped()) return;
        delegate = std::make_unique<AppDelegate>(std::make_shared<BundledThemeSource>(), &shell,
                                                 desktop().environmentWithoutDisplays(),
                                                 WallpaperController::LinkServices{}, settings.load());
        delegate->galleryWindow = gallery;
        delegate->settingsWindow = settingsWindow;
        delegate->welcomeWindow = welcome;
    }
    void TearDown() override {
        if (delegate) delegate->applicationWillTerminate();
        delegate.reset();
        ControllerOnDesktop::TearDown();
    }
    // Hands the requests over; what the launch hears lands in `heard`.
    void request(std::vector<LaunchRequest::Kind> kinds) {
        std::vector<LaunchRequest> requests;
        for (const auto kind : kinds) requests.push_back({kind, std::nullopt});
        heard.reset();
        delegate->handleLaunchRequests(requests, [this](const std::string& notShown) {
            EXPECT_FALSE(heard) << "answered once";
            heard = notShown;
        });
    }

    std::shared_ptr<WindowOnTheWay> gallery = std::make_shared<WindowOnTheWay>();
    std::shared_ptr<WindowOnTheWay> settingsWindow = std::make_shared<WindowOnTheWay>();
    std::shared_ptr<WindowOnTheWay> welcome = std::make_shared<WindowOnTheWay>();
    std::unique_ptr<AppDelegate> delegate;
    std::optional<std::string> heard;
};

using Kind = LaunchRequest::Kind;

TEST_F(LaunchRequests, AWindowAskedForBeforeLaunchingFinishedIsShownOnceItHas) {
    request({Kind::showGallery, Kind::showSettings});
    EXPECT_EQ(gallery->shows, 0);
    EXPECT_FALSE(heard);
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(gallery->shows, 1);
    EXPECT_EQ(settingsWindow->shows, 1);
    EXPECT_EQ(heard, "");
}

TEST_F(LaunchRequests, TheLaunchHearsWhichWindowsDidNotReachTheScreen) {
    delegate->applicationDidFinishLaunching();
    struct Case {
        const char* name;
        std::vector<Kind> kinds;
        std::optional<bool> gallery, settings, welcome;
        const char* heard;
    };
    const Case cases[] = {
        {"shown", {Kind::showGallery}, true, true, true, ""},
        {"nothing asked", {}, true, true, true, ""},
        {"one of two", {Kind::showGallery, Kind::showSettings}, false, true, true, "the gallery"},
        {"none of three",
         {Kind::showGallery, Kind::showSettings, Kind::showWelcome},
         false,
         false,
         false,
         "the gallery, the settings window and the welcome window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gallery->reaches = c.gallery;
        settingsWindow->reaches = c.settings;
        welcome->reaches = c.welcome;
        request(c.kinds);
        EXPECT_EQ(heard, c.heard);
    }
}

TEST_F(LaunchRequests, AWindowStillOnItsWayAtTheDeadlineIsNamed) {
    delegate->windowDeadline = 0.3;
    delegate->applicationDidFinishLaunching();
    gallery->reaches.reset();
    settingsWindow->reaches.reset();
    request({Kind::showGallery, Kind::showSettings});
    ASSERT_EQ(gallery->held.size(), 1u);
    gallery->held.front()(true);
    EXPECT_FALSE(heard) << "the settings are still on their way";
    ASSERT_TRUE(desktop().runUntil([&] { return heard.has_value(); }, 20));
    EXPECT_EQ(heard, "the settings window");
    settingsWindow->held.front()(true);  // too late: nothing more is said

    // A window the application has none of is named at once.
    delegate->galleryWindow.reset();
    request({Kind::showGallery});
    EXPECT_EQ(heard, "the gallery");
}

}  // namespace
}  // namespace zorvik::test
