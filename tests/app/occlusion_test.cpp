// Covered desktop windows on a real window stack (openbox on the test's Xvfb): a display that
// nobody can see stops, keeps its place in time, and shows the same still frame when uncovered.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>

#include "app/v2_zone_display_driver.h"
#include "core/layertree/v2_layer_tree.h"
#include "platform/gpu/render_backend.h"
#include "platform/system/system_status.h"
#include "helpers/checker_png.h"
#include "helpers/package_builder_v2.h"
#include "helpers/x_window_churn.h"
#include "tests/app/app_test_support.h"

namespace zorvik::test {
namespace {

// A theme whose lower half is a water zone over a checkerboard, so an emptied zone shows.
constexpr const char* kPondTheme = "pond_test_theme";

void writePondTheme(const std::filesystem::path& resources) {
    constexpr int width = 320, height = 180;
    V2PackageBuilder builder;
    builder.document["id"] = kPondTheme;
    builder.document["loopSeconds"] = 4;
    builder.document["period"] = 8;
    builder.addAsset("master.png", checkerPNG(width, height), width, height, "png");
    builder.useAsMaster("master.png");
    builder.document["zones"] = nlohmann::json::array(
        {{{"id", "pond"}, {"mode", "water"}, {"fps", 24}, {"displacementPx", 6}, {"period", 8},
          {"region", {{"left", 0.0}, {"top", 0.5}, {"right", 1.0}, {"bottom", 1.0}}},
          {"glint", {{"amount", 0.2}, {"threshold", 0.5}, {"wavelengthPx", 64}, {"cyclesPerPeriod", 2}}},
          {"bands", nlohmann::json::array()}, {"ripples", nlohmann::json::array()},
          {"flow", {{"generated", "tiling-sine-v1"}, {"seed", 7}}}}});
    builder.write();
    std::filesystem::copy(builder.directory(), resources / "Themes" / (std::string(kPondTheme) + ".zvdesktop"),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

class Occlusion : public ControllerOnDesktop {
protected:
    void SetUp() override {
        ControllerOnDesktop::SetUp();
        if (IsSkipped()) return;
        SystemStatus::current().reset();
        controller->setUp();
        ASSERT_TRUE(waitForState("playing"));
    }
    void TearDown() override {
        Display* display = desktop().available() ? desktop().display() : nullptr;
        for (const auto window : windows) XDestroyWindow(display, window);
        if (display) XSync(display, False);
        windows.clear();
        settle(0.2);
        // Stopped first, so going back to neutral starts no reload that could outlive the test.
        if (controller) controller->stop();
        SystemStatus::current().reset();
        ControllerOnDesktop::TearDown();
    }
    // Serves the loop in short turns, so X events are read even while nothing else wakes it.
    bool waitFor(const std::function<bool()>& done, double seconds = 20) {
        for (double waited = 0; waited < seconds; waited += 0.02)
            if (desktop().runUntil(done, 0.02)) return true;
        return done();
    }
    void settle(double seconds) { waitFor([] { return false; }, seconds); }
    // A window's pixels once two looks 0.3 s apart agree; none when they never do within `seconds`.
    std::vector<unsigned long> stillPixels(Window window, double seconds = 20) {
        std::vector<unsigned long> last;
        for (double waited = 0; waited < seconds; waited += 0.3) {
            settle(0.3);
            std::vector<unsigned long> now = windowPixels(desktop().display(), window, 320, 360);
            if (!now.empty() && now == last) return now;
            last = std::move(now);
        }
        return {};
    }

    // A window of the test's own connection. Override-redirect ones sit exactly where asked,
    // above everything; managed ones go through the window manager.
    Window makeWindow(int x, int y, int width, int height, bool managed, const std::string& title,
                      bool argb = false) {
        Display* display = desktop().display();
        XSetWindowAttributes attributes{};
        attributes.override_redirect = managed ? False : True;
        attributes.background_pixel = 0;
        attributes.border_pixel = 0;
        unsigned long mask = CWOverrideRedirect | CWBackPixel | CWBorderPixel;
        int depth = CopyFromParent;
        Visual* visual = CopyFromParent;
        if (argb) {
            XVisualInfo info;
            if (!XMatchVisualInfo(display, DefaultScreen(display), 32, TrueColor, &info)) return 0;
            visual = info.visual;
            depth = 32;
            attributes.colormap = XCreateColormap(display, DefaultRootWindow(display), visual, AllocNone);
            mask |= CWColormap;
        }
        const Window window = XCreateWindow(display, DefaultRootWindow(display), x, y, unsigned(width),
                                            unsigned(height), 0, depth, InputOutput, visual, mask, &attributes);
        XStoreName(display, window, title.c_str());
        XMapRaised(display, window);
        XSync(display, False);
        windows.push_back(window);
        return window;
    }
    std::string wmctrl(const std::string& arguments) {
        return commandOutput("DISPLAY=" + desktop().displayName() + " wmctrl " + arguments + " 2>&1");
    }
    bool occluded(std::size_t view) const { return controller->views().at(view)->occluded; }

    std::vector<Window> windows;
};

TEST_F(Occlusion, AMaximisedWindowStopsTheDisplaysAndAMinimisedOnePlays) {
    const Window cover = makeWindow(20, 20, 200, 150, true, "cover");
    ASSERT_TRUE(waitFor([&] { return wmctrl("-l").find("cover") != std::string::npos; }));
    settle(0.2);
    EXPECT_FALSE(occluded(0)) << "a small window covers nothing";
    wmctrl("-r cover -b add,maximized_vert,maximized_horz");
    ASSERT_TRUE(waitFor([&] { return occluded(0); })) << "maximised";
    const auto& view = controller->views().front();
    EXPECT_FALSE(V2ZoneDisplayDriver::shared().hasEntry(view.get())) << "detached";
    EXPECT_TRUE(view->tree()->paused());
    for (const auto& zone : view->tree()->zones()) EXPECT_TRUE(zone->layer->contents().empty()) << "zones emptied";
    EXPECT_EQ(controller->state(), "playing") << "covering is not a state";

    commandOutput("DISPLAY=" + desktop().displayName() + " xdotool windowminimize " + std::to_string(cover));
    ASSERT_TRUE(waitFor([&] { return !occluded(0); })) << "minimised";
    EXPECT_TRUE(V2ZoneDisplayDriver::shared().hasEntry(view.get()));
    EXPECT_FALSE(view->tree()->paused());
}

TEST_F(Occlusion, WindowsCoverTogetherButNotWhenTranslucentOrElsewhere) {
    struct Case {
        const char* name;
        std::function<void()> make;
        bool occluded;
    };
    const Case cases[] = {
        {"two halves",
         [&] {
             makeWindow(0, 0, 160, 360, false, "left half");
             makeWindow(160, 0, 160, 360, false, "right half");
         },
         true},
        {"two halves with a gap",
         [&] {
             makeWindow(0, 0, 160, 360, false, "left half");
             makeWindow(161, 0, 159, 360, false, "right part");
         },
         false},
        {"a 32-bit window", [&] { makeWindow(0, 0, 320, 360, false, "argb", true); }, false},
        {"99 % opaque",
         [&] {
             const Window window = makeWindow(0, 0, 320, 360, false, "faint");
             const unsigned long opacity = 0xffffffffUL / 100 * 99;
             XChangeProperty(desktop().display(), window, XInternAtom(desktop().display(), "_NET_WM_WINDOW_OPACITY", False),
                             XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&opacity), 1);
             XSync(desktop().display(), False);
         },
         false},
        {"fully opaque by property",
         [&] {
             const Window window = makeWindow(0, 0, 320, 360, false, "solid");
             const unsigned long opacity = 0xffffffffUL;
             XChangeProperty(desktop().display(), window, XInternAtom(desktop().display(), "_NET_WM_WINDOW_OPACITY", False),
                             XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&opacity), 1);
             XSync(desktop().display(), False);
         },
         true},
    };
    for (const auto& c : cases) {
        c.make();
        if (c.occluded)
            EXPECT_TRUE(waitFor([&] { return occluded(0); })) << c.name;
        else
            settle(0.4);
        EXPECT_EQ(occluded(0), c.occluded) << c.name;
        EXPECT_FALSE(occluded(1)) << c.name << ": the other display stays visible";
        for (const auto window : windows) XDestroyWindow(desktop().display(), window);
        XSync(desktop().display(), False);
        windows.clear();
        EXPECT_TRUE(waitFor([&] { return !occluded(0); })) << c.name << " removed";
    }
}

TEST_F(Occlusion, AWindowOnAnotherWorkspaceCoversNothing) {
    makeWindow(20, 20, 200, 150, true, "elsewhere");
    ASSERT_TRUE(waitFor([&] { return wmctrl("-l").find("elsewhere") != std::string::npos; }));
    wmctrl("-r elsewhere -b add,maximized_vert,maximized_horz");
    ASSERT_TRUE(waitFor([&] { return occluded(0); })) << wmctrl("-lG");
    wmctrl("-r elsewhere -t 1");
    EXPECT_TRUE(waitFor([&] { return !occluded(0) && !occluded(1); })) << wmctrl("-l");
}

TEST_F(Occlusion, AnUncoveredDisplayResumesAtTheOthersTime) {
    const auto& views = controller->views();
    makeWindow(0, 0, 320, 360, false, "left cover");
    ASSERT_TRUE(waitFor([&] { return occluded(0); }));
    const double held = views[0]->tree()->sceneTime().time;
    settle(0.5);
    // A policy change while the left display is covered takes the right one's time.
    const double right = views[1]->tree()->sceneTime().time;
    SystemStatus::current().setOnBattery(true);
    EXPECT_GE(views[1]->tree()->sceneTime().time, right) << "the playing display never moves back";
    EXPECT_TRUE(views[0]->tree()->paused());
    // The covered display holds the time both took from the playing one at that moment.
    EXPECT_GE(views[0]->tree()->sceneTime().time, right);
    EXPECT_LE(views[0]->tree()->sceneTime().time, views[1]->tree()->sceneTime().time);
    EXPECT_GT(views[0]->tree()->sceneTime().time, held + 0.3);

    XDestroyWindow(desktop().display(), windows.back());
    XSync(desktop().display(), False);
    windows.clear();
    ASSERT_TRUE(waitFor([&] { return !occluded(0); }));
    EXPECT_FALSE(views[0]->tree()->paused());
    EXPECT_NEAR(views[0]->tree()->sceneTime().time, views[1]->tree()->sceneTime().time, 0.1);
}

TEST_F(Occlusion, NewWindowsGetTheirStateAndACoveredDisplayCountsAsShown) {
    makeWindow(0, 0, 320, 360, false, "left cover");
    ASSERT_TRUE(waitFor([&] { return occluded(0); }));
    controller->reload(true);
    ASSERT_TRUE(waitForState("playing"));
    EXPECT_TRUE(waitFor([&] { return occluded(0); })) << "the rebuilt left display is covered from the start";
    EXPECT_FALSE(occluded(1));

    // A display covered before it showed anything would keep the theme from counting as applied.
    XDestroyWindow(desktop().display(), windows.back());
    XSync(desktop().display(), False);
    windows.clear();
    ASSERT_TRUE(waitFor([&] { return !occluded(0); }));
    controller->views()[0]->firstFrame = false;
    controller->handleOcclusion(controller->windows()[0]->window(), true);
    EXPECT_TRUE(controller->views()[0]->firstFrame);
}

// Every X error that reaches the process's handler while it lives (Xlib's default handler, which
// a program without a toolkit's handler has, ends the process on the first).
class ProcessXErrors {
public:
    ProcessXErrors() : before_(XSetErrorHandler(&ProcessXErrors::count)) { counted_ = 0; }
    ~ProcessXErrors() { XSetErrorHandler(before_); }
    int counted() const { return counted_; }

private:
    static int count(Display*, XErrorEvent*) {
        ++counted_;
        return 0;
    }
    static inline std::atomic<int> counted_{0};
    XErrorHandler before_;
};

// Another client's windows come and go over the left display while the program reads the window
// stack at every turn of its loop: a window gone between the list of the stack and the question
// about it is not there, and its error never reaches the process's handler. Once they are all
// gone, both displays are seen and play.
TEST_F(Occlusion, WindowsOfAnotherClientThatVanishWhileTheStackIsReadEndNothing) {
    ProcessXErrors errors;
    {
        XWindowChurn churn(desktop().displayName(), "passing", 0, 0, 320, 360);
        ASSERT_TRUE(churn.running());
        settle(3.0);
        EXPECT_GT(churn.made(), 0);
    }
    EXPECT_EQ(errors.counted(), 0) << "errors of vanished windows reached the process's handler";
    EXPECT_TRUE(waitFor([&] { return !occluded(0) && !occluded(1); }));
    EXPECT_EQ(controller->state(), "playing");
}

// The two displays are of one size and show one theme: while both play, the right one shows the
// frames the left one's compositor draws; covering either ends that, uncovering brings it back.
TEST_F(Occlusion, DisplaysOfOneSizeShareOneCompositionWhileBothAreSeen) {
    const auto& shown = controller->windows();
    ASSERT_EQ(shown.size(), 2u);
    ASSERT_EQ(gpu::processRenderBackend().backend, gpu::RenderBackend::cpu);
    const auto drawnBy = [&](std::size_t i) { return shown[i]->compositor().framesDrawn(); };
    const auto presentsOf = [&](std::size_t i) { return shown[i]->compositor().presents(); };
    EXPECT_TRUE(shown[1]->showsFramesOf(*shown[0]));
    EXPECT_FALSE(shown[0]->showsFramesOf(*shown[1]));
    const std::uint64_t drawn = drawnBy(1), presents = presentsOf(1), leaderDrawn = drawnBy(0);
    EXPECT_TRUE(waitFor([&] { return presentsOf(1) >= presents + 3 && drawnBy(0) > leaderDrawn; }))
        << "the right display is sent the left one's frames";
    EXPECT_EQ(drawnBy(1), drawn) << "the right display composes nothing of its own";
    // What the left display's compositor drew is what both windows show, held on one frame (once
    // it has reached both, later on a loaded machine).
    controller->togglePause();
    std::vector<unsigned long> left, right;
    EXPECT_TRUE(waitFor(
        [&] {
            left = windowPixels(desktop().display(), shown[0]->window(), 320, 360);
            right = windowPixels(desktop().display(), shown[1]->window(), 320, 360);
            return !left.empty() && left == right;
        },
        10))
        << "the two windows show different pictures";
    controller->togglePause();
    EXPECT_TRUE(shown[1]->showsFramesOf(*shown[0])) << "paused and playing again, still one picture";

    makeWindow(0, 0, 320, 360, false, "left cover");
    ASSERT_TRUE(waitFor([&] { return occluded(0); }));
    EXPECT_FALSE(shown[1]->showsFramesOf(*shown[0]));
    const std::uint64_t ownDrawn = drawnBy(1);
    EXPECT_TRUE(waitFor([&] { return drawnBy(1) > ownDrawn; }))
        << "the right display draws its own frames while the left is covered";

    XDestroyWindow(desktop().display(), windows.back());
    XSync(desktop().display(), False);
    windows.clear();
    ASSERT_TRUE(waitFor([&] { return !occluded(0); }));
    EXPECT_TRUE(shown[1]->showsFramesOf(*shown[0]));
}

// Two displays of one size share the pond's composition. Whichever of them is covered, from the
// moment it is reported covered nothing is composed for it and nothing reaches it, while the
// other keeps its pace; with both covered nothing is composed at all. Uncovered, a display gets
// a frame at once and shares again.
TEST_F(Occlusion, ACoveredDisplayOfASharedCompositionGetsNoFrames) {
    ASSERT_EQ(gpu::processRenderBackend().backend, gpu::RenderBackend::cpu);
    writePondTheme(desktop().resources->path());
    controller->select(kPondTheme, false);
    ASSERT_TRUE(waitForState("playing")) << controller->statusText();
    const auto& shown = controller->windows();
    ASSERT_EQ(shown.size(), 2u);
    const auto drawn = [&](std::size_t i) { return shown[i]->compositor().framesDrawn(); };
    const auto presents = [&](std::size_t i) { return shown[i]->compositor().presents(); };
    struct Case {
        const char* name;
        std::vector<std::size_t> covered;
    };
    const Case cases[] = {{"the leader covered", {0}}, {"the follower covered", {1}}, {"both covered", {0, 1}}};
    for (const Case& c : cases) {
        const auto isCovered = [&](std::size_t i) {
            return std::find(c.covered.begin(), c.covered.end(), i) != c.covered.end();
        };
        ASSERT_TRUE(shown[1]->showsFramesOf(*shown[0])) << c.name;
        settle(0.3);
        // Each display's own pace while both are seen, in presents a second, over a second and
        // eight frames at least: what the machine gives them in this run.
        const std::uint64_t seenBefore[] = {presents(0), presents(1)};
        const double measuredFrom = hostTime();
        const bool moving = waitFor([&] {
            return hostTime() - measuredFrom >= 1.0 && presents(0) >= seenBefore[0] + 8 &&
                   presents(1) >= seenBefore[1] + 8;
        });
        ASSERT_TRUE(moving) << c.name << ": the pond moves";
        const double measured = hostTime() - measuredFrom;
        const double pace[] = {double(presents(0) - seenBefore[0]) / measured,
                               double(presents(1) - seenBefore[1]) / measured};

        for (const std::size_t i : c.covered) makeWindow(int(i) * 320, 0, 320, 360, false, "cover");
        ASSERT_TRUE(waitFor([&] { return std::all_of(c.covered.begin(), c.covered.end(), [&](std::size_t i) { return occluded(i); }); }))
            << c.name;
        const std::uint64_t drawnThen[] = {drawn(0), drawn(1)};
        settle(0.2);  // what was on its way to a window before it was covered lands
        const std::uint64_t presentsThen[] = {presents(0), presents(1)};
        const double from = hostTime();
        settle(measured);
        const double seconds = hostTime() - from;
        for (std::size_t i = 0; i < 2; ++i) {
            if (!isCovered(i)) {
                // A quarter of its own pace at least: a display stalled by the hand-off would get
                // next to nothing, and a loaded machine's pace varies from one second to the next.
                EXPECT_GE(double(presents(i) - presentsThen[i]), pace[i] * seconds / 4)
                    << c.name << ": the display still seen keeps its pace (" << presents(i) - presentsThen[i]
                    << " presents in " << seconds << " s, " << pace[i] << " a second before)";
                continue;
            }
            EXPECT_EQ(drawn(i), drawnThen[i]) << c.name << ": nothing is composed for display " << i;
            EXPECT_EQ(presents(i), presentsThen[i]) << c.name << ": nothing reaches display " << i;
        }

        const std::uint64_t hidden[] = {presents(0), presents(1)};
        for (const auto cover : windows) XDestroyWindow(desktop().display(), cover);
        XSync(desktop().display(), False);
        windows.clear();
        ASSERT_TRUE(waitFor([&] { return !occluded(0) && !occluded(1); })) << c.name;
        for (const std::size_t i : c.covered)
            EXPECT_TRUE(waitFor([&] { return presents(i) > hidden[i]; })) << c.name << ": a frame for " << i;
        EXPECT_TRUE(shown[1]->showsFramesOf(*shown[0])) << c.name << ": one composition again";
    }
}

// Paused by Reduce Motion (a static still) or by the user (the water frame of the paused time).
TEST_F(Occlusion, UncoveredWhilePausedShowsTheSameStillFrame) {
    writePondTheme(desktop().resources->path());
    // What the application's loop does with exposures: the uncovered window is drawn again.
    desktop().connection->onExpose = [this](unsigned long exposed) {
        for (const auto& shown : controller->windows())
            if (shown->window() == exposed) shown->compositor().invalidate();
    };
    for (const bool reduceMotion : {true, false}) {
        const char* name = reduceMotion ? "Reduce Motion" : "user pause";
        controller->select(kPondTheme, false);
        ASSERT_TRUE(waitForState("playing")) << controller->statusText();
        ASSERT_EQ(controller->views().front()->tree()->zones().size(), 1u);
        if (reduceMotion) {
            SystemStatus::current().setReduceMotion(true);
            ASSERT_TRUE(waitForState("pausedByPolicy"));
        } else {
            controller->togglePause();
            ASSERT_EQ(controller->state(), "pausedByUser");
        }
        // The paused frame, once the window holds still (a loaded machine draws it later).
        const auto& first = controller->windows().front();
        const std::vector<unsigned long> before = stillPixels(first->window());
        ASSERT_FALSE(before.empty()) << name << ": the paused window does not hold still";
        makeWindow(0, 0, 320, 360, false, "cover");
        ASSERT_TRUE(waitFor([&] { return occluded(0); })) << name;
        for (const auto& zone : controller->views().front()->tree()->zones())
            EXPECT_TRUE(zone->layer->contents().empty()) << name << ": covered, the zone lets its frames go";
        XDestroyWindow(desktop().display(), windows.back());
        XSync(desktop().display(), False);
        windows.clear();
        ASSERT_TRUE(waitFor([&] { return !occluded(0); })) << name;
        // Uncovered, the same frame comes back (drawn again, later on a loaded machine).
        std::vector<unsigned long> after;
        waitFor([&] { return (after = windowPixels(desktop().display(), first->window(), 320, 360)) == before; }, 10);
        ASSERT_EQ(before.size(), after.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < before.size(); ++i) differing += before[i] != after[i];
        EXPECT_EQ(differing, 0u) << name;
        if (reduceMotion)
            SystemStatus::current().setReduceMotion(false);
        else
            controller->togglePause();
    }
    desktop().connection->onExpose = nullptr;
}

}  // namespace
}  // namespace zorvik::test
