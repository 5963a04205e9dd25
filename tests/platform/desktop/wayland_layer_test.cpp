// The Wayland desktop layer on a real compositor (sway, headless): the outputs as screens, added
// and removed as the compositor announces them; a background surface per screen that shows its
// still in its first commit, at the output's pixel size whatever its scale; frames paced by the
// compositor's frame callbacks, their damage sent as a region of few boxes.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <optional>
#include <thread>
#include <tuple>

#include "base/dispatch.h"
#include "base/host_time.h"
#include "base/notification_center.h"
#include "platform/desktop/render_bound.h"
#include "platform/desktop/wayland/layer_surface.h"
#include "platform/desktop/wayland/output_info.h"
#include "platform/desktop/wayland/shm_buffer_target.h"
#include "platform/desktop/wayland/surface_damage.h"
#include "platform/desktop/wayland/wayland_desktop_layer.h"
#include "tests/helpers/banded_still.h"
#include "tests/helpers/pixel_difference.h"
#include "tests/helpers/sway_session.h"

namespace zorvik::desktop {
namespace {

// Serves the main queue and the layer's events until done or the timeout.
bool runUntil(WaylandDesktopLayer& layer, const std::function<bool()>& done, double seconds) {
    MainQueue::shared().adoptCurrentThread();
    return MainQueue::shared().runUntil(
        [&] {
            layer.processEvents();
            return done();
        },
        seconds);
}

class WaylandLayer : public ::testing::Test {
protected:
    // False (the test skipped) when there is no compositor to test on.
    bool start(int outputs, const std::vector<std::string>& configuration = {}) {
        sway = std::make_unique<test::SwaySession>(outputs, configuration);
        if (!sway->available()) return false;
        layer = WaylandDesktopLayer::open(sway->socketPath());
        return true;
    }
    Screen screenNamed(const std::string& name) {
        for (const auto& screen : layer->screens())
            if (screen.monitorName == name) return screen;
        ADD_FAILURE() << "no screen " << name;
        return {};
    }
    std::unique_ptr<test::SwaySession> sway;
    std::unique_ptr<WaylandDesktopLayer> layer;
};

TEST_F(WaylandLayer, ListsTheOutputsAsScreens) {
    if (!start(2, {"output HEADLESS-1 mode 640x360 position 0 0", "output HEADLESS-2 mode 320x240 position 640 0"}))
        GTEST_SKIP() << sway->skipReason();
    const auto screens = layer->screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].monitorName, "HEADLESS-1");
    EXPECT_EQ(screens[0].pixelFrame, (Rect{0, 0, 640, 360}));
    EXPECT_EQ(screens[0].frame, (Rect{0, 0, 640, 360}));
    EXPECT_EQ(screens[0].backingScaleFactor, 1);
    EXPECT_EQ(screens[1].frame, (Rect{640, 0, 320, 240}));
    // Headless outputs tell no serial: the connector names them, stable as long as it is.
    EXPECT_EQ(screens[0].displayKey, "HEADLESS-1");
    EXPECT_EQ(screens[1].displayKey, "HEADLESS-2");
    EXPECT_EQ(layer->name(), "Wayland (layer-shell)");
}

TEST(WaylandOutputInfo, KeysPanelsByMakeModelAndSerialWhereTheCompositorTellsThem) {
    wayland::OutputInfo dell;
    dell.name = "DP-1";
    dell.make = "Dell Inc.";
    dell.model = "DELL U2720Q";
    dell.description = "Dell Inc. DELL U2720Q 7X3BQ13 (DP-1)";
    EXPECT_EQ(wayland::serialFromDescription(dell), "7X3BQ13");
    const std::string key = wayland::displayKeyOf(dell);
    EXPECT_EQ(key.size(), 36u) << key;
    // The same panel on another connector keeps its key; another panel of the model gets another.
    wayland::OutputInfo moved = dell;
    moved.name = "DP-2";
    moved.description = "Dell Inc. DELL U2720Q 7X3BQ13 (DP-2)";
    EXPECT_EQ(wayland::displayKeyOf(moved), key);
    // Unplugged and back on another connector, it is the same display to the settings: the screen
    // keeps its key and is named by its new connector.
    dell.done = moved.done = true;
    dell.modeWidth = moved.modeWidth = 3840, dell.modeHeight = moved.modeHeight = 2160;
    const auto before = wayland::screenOf(dell), after = wayland::screenOf(moved);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(after->displayKey, before->displayKey);
    EXPECT_EQ(after->monitorName, "DP-2");
    wayland::OutputInfo twin = dell;
    twin.description = "Dell Inc. DELL U2720Q 9Z1AA02 (DP-1)";
    EXPECT_NE(wayland::displayKeyOf(twin), key);

    // Without a serial, or with a description of another form, the connector is the key.
    const struct {
        const char* make;
        const char* model;
        const char* description;
    } unnamed[] = {
        {"Unknown", "Unknown", "Unknown Unknown Unknown (DP-1)"},
        {"Dell Inc.", "DELL U2720Q", "Dell Inc. DELL U2720Q Unknown (DP-1)"},
        {"Dell Inc.", "DELL U2720Q", "Built-in display"},
        {"Dell Inc.", "DELL U2720Q", ""},
    };
    for (const auto& c : unnamed) {
        wayland::OutputInfo output;
        output.name = "DP-1";
        output.make = c.make, output.model = c.model, output.description = c.description;
        EXPECT_EQ(wayland::displayKeyOf(output), "DP-1") << c.description;
    }
}

TEST(WaylandOutputInfo, ScaleAndFramesFollowTheLogicalLayout) {
    wayland::OutputInfo output;
    output.name = "eDP-1";
    output.modeWidth = 2880, output.modeHeight = 1800;
    output.scale = 2;
    output.done = true;
    output.logical = Rect{0, 0, 1920, 1200};  // 1.5x
    auto screen = wayland::screenOf(output);
    ASSERT_TRUE(screen);
    EXPECT_DOUBLE_EQ(screen->backingScaleFactor, 1.5);
    EXPECT_EQ(screen->pixelFrame, (Rect{0, 0, 2880, 1800}));
    EXPECT_EQ(screen->frame, (Rect{0, 0, 1920, 1200}));
    // A quarter turn shows the mode on its side.
    output.transform = 1;
    output.logical = Rect{0, 0, 1200, 1920};
    screen = wayland::screenOf(output);
    EXPECT_EQ(screen->pixelFrame, (Rect{0, 0, 1800, 2880}));
    // What the compositor prefers for our surfaces wins over the ratio.
    output.preferredScale120 = 174;
    EXPECT_DOUBLE_EQ(wayland::backingScaleOf(output), 1.45);
    // Not a screen until it is fully described.
    output.done = false;
    EXPECT_FALSE(wayland::screenOf(output));
}

// Whatever an output says of itself, its screen is one Zorvik can draw: a size of nothing is no
// screen, a scale that is nonsense is brought within reason, and the pixels drawn keep within
// the bound.
TEST(WaylandOutputInfo, HostileSizesAndScalesMakeDrawableScreensOrNone) {
    const struct {
        const char* name;
        int modeWidth, modeHeight, scale;
        std::optional<Rect> logical;
        std::optional<int> preferred120;
        std::optional<Rect> frame;       // none: no screen
        double backing;
        Size drawn;
    } cases[] = {
        {"no size", 0, 0, 1, {}, {}, {}, 0, {}},
        {"a negative size", -640, -360, 1, {}, {}, {}, 0, {}},
        {"16384 square", 16384, 16384, 1, Rect{0, 0, 16384, 16384}, {}, Rect{0, 0, 16384, 16384}, 1, {2880, 2880}},
        {"20000 square, no layout", 20000, 20000, 1, {}, {}, Rect{0, 0, 20000, 20000}, 1, {2880, 2880}},
        {"a huge integer scale", 640, 360, INT32_MAX, {}, {}, Rect{0, 0, 80, 45}, 8, {640, 360}},
        {"a negative layout", 640, 360, 1, Rect{0, 0, -640, -360}, {}, Rect{0, 0, 640, 360}, 1, {640, 360}},
        {"a huge mode in a small layout", 20000, 20000, 1, Rect{0, 0, 640, 360}, {}, Rect{0, 0, 640, 360}, 8,
         {3840, 2160}},
        {"a huge preferred scale", 640, 360, 1, Rect{0, 0, 640, 360}, INT32_MAX, Rect{0, 0, 640, 360}, 8,
         {3840, 2160}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wayland::OutputInfo output;
        output.name = "HOSTILE-1";
        output.done = true;
        output.modeWidth = c.modeWidth, output.modeHeight = c.modeHeight, output.scale = c.scale;
        output.logical = c.logical;
        output.preferredScale120 = c.preferred120;
        auto screen = wayland::screenOf(output);
        ASSERT_EQ(screen.has_value(), c.frame.has_value());
        if (!screen) continue;
        screen->stretchable = true;  // as on a compositor with a viewporter
        EXPECT_EQ(screen->frame, *c.frame);
        EXPECT_DOUBLE_EQ(screen->backingScaleFactor, c.backing);
        EXPECT_EQ(renderPixelsOf(*screen), c.drawn);
    }
}

TEST_F(WaylandLayer, ASurfaceShowsItsStillFromItsFirstCommit) {
    if (!start(1, {"output HEADLESS-1 mode 640x360"})) GTEST_SKIP() << sway->skipReason();
    const Screen screen = screenNamed("HEADLESS-1");
    DesktopLayer::SurfaceOptions options;
    options.title = "still";
    options.still = test::bandedStill(640, 360, 8);
    auto surface = layer->makeSurface(screen, options, gpu::RenderBackend::cpu);
    EXPECT_TRUE(surface->isViewable());
    EXPECT_TRUE(surface->ignoresMouseEvents());
    EXPECT_EQ(surface->pixelFrame(), (Rect{0, 0, 640, 360}));
    layer->sync();
    ImageRef shot;
    // The compositor shows it at its next output frame.
    ASSERT_TRUE(runUntil(*layer, [&] {
        shot = sway->screenshot("HEADLESS-1");
        return shot && test::maxChannelDifference(*shot, *options.still) == 0;
    }, 5));
}

// An output wider than Zorvik draws (9000 pixels, beyond 8192 a side) gets a surface drawn at a
// lower scale, which the viewport stretches over the whole output: the still covers it edge to
// edge, each part where it belongs, and the frames' buffers keep within the bound.
TEST_F(WaylandLayer, AnOutputLargerThanTheBoundIsDrawnLowerAndStretchedOverIt) {
    if (!start(1, {"output HEADLESS-1 mode --custom 9000x400"})) GTEST_SKIP() << sway->skipReason();
    const Screen screen = screenNamed("HEADLESS-1");
    ASSERT_EQ(screen.pixelFrame.size(), (Size{9000, 400}));
    const Size drawn = renderPixelsOf(screen);
    EXPECT_EQ(drawn, (Size{8192, 364}));
    DesktopLayer::SurfaceOptions options;
    options.still = test::bandedStill(8192, 364, 36);  // green along the top tenth
    auto made = layer->makeSurface(screen, options, gpu::RenderBackend::cpu);
    auto* surface = dynamic_cast<wayland::LayerSurface*>(made.get());
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->usesViewport());
    EXPECT_FALSE(surface->showsStillOnly());
    EXPECT_EQ(surface->pixelFrame().size(), drawn);
    const auto target = made->makeTarget(gpu::RenderBackend::cpu);
    EXPECT_EQ(target->width(), 8192);
    EXPECT_EQ(target->height(), 364);
    // On screen: 9000x400, the still stretched by 9000/8192 and 400/364.
    const auto colourAt = [](const Image& shot, int x, int y) {
        const std::uint8_t* p = shot.row(y) + std::size_t(x) * 4;
        return std::tuple<int, int, int>{p[2], p[1], p[0]};
    };
    ImageRef shot;
    ASSERT_TRUE(runUntil(*layer, [&] {
        shot = sway->screenshot("HEADLESS-1");
        return shot && shot->width() == 9000 && colourAt(*shot, 8990, 390) == std::tuple(0, 0, 255);
    }, 10)) << "the far corner is not the still's";
    const struct {
        int x, y;
        std::tuple<int, int, int> rgb;
    } points[] = {
        {10, 10, {0, 255, 0}},      {8990, 30, {0, 255, 0}},     // the green band, stretched to 39 rows
        {10, 50, {255, 0, 0}},      {4480, 390, {255, 0, 0}},    // red up to the middle, 4500
        {4520, 50, {0, 0, 255}},    {8990, 390, {0, 0, 255}},    // blue to the far edge
    };
    for (const auto& point : points)
        EXPECT_EQ(colourAt(*shot, point.x, point.y), point.rgb) << point.x << "," << point.y;
}

TEST_F(WaylandLayer, FramesArePacedByTheCompositorsCallbacks) {
    if (!start(1, {"output HEADLESS-1 mode 320x240"})) GTEST_SKIP() << sway->skipReason();
    auto made = layer->makeSurface(screenNamed("HEADLESS-1"), {}, gpu::RenderBackend::cpu);
    auto* surface = dynamic_cast<wayland::LayerSurface*>(made.get());
    ASSERT_NE(surface, nullptr);
    auto target = surface->makeTarget(gpu::RenderBackend::cpu);
    auto* shm = dynamic_cast<wayland::ShmBufferTarget*>(target.get());
    ASSERT_NE(shm, nullptr);
    ASSERT_EQ(shm->width(), 320);
    ASSERT_EQ(shm->height(), 240);
    // A render thread as the CPU host runs one: acquire, draw, present, as fast as it is let.
    std::atomic<bool> stop{false};
    std::atomic<int> aheadOfCallbacks{0};
    const double begin = hostTime();
    std::thread drawing([&] {
        for (int frame = 0; !stop; ++frame) {
            const int index = shm->acquire();
            // Never more than one frame on its way: each is drawn after the last one's callback.
            if (!stop && shm->presents() > shm->callbacks()) aheadOfCallbacks = aheadOfCallbacks + 1;
            auto buffer = shm->buffer(index);
            std::fill(buffer.pixels.begin(), buffer.pixels.end(), 0xff000000u | std::uint32_t(frame * 5 % 256));
            shm->present(index, {{0, 0, 320, 240}});
        }
    });
    // Thirty frames: half a second at the compositor's pace, longer on a loaded machine.
    runUntil(
        *layer, [&] { return shm->presents() >= 30; }, 20);
    stop = true;
    shm->cancelWaits();
    drawing.join();
    const double seconds = hostTime() - begin;
    EXPECT_EQ(aheadOfCallbacks.load(), 0);
    EXPECT_GE(shm->presents(), 30u) << "the compositor stopped calling back";
    // sway's headless outputs refresh at 60 Hz: the loop ran at the compositor's pace, not faster.
    EXPECT_LE(double(shm->presents()), 60 * seconds * 1.3 + 2) << "in " << seconds << " s";
    target.reset();
}

// A frame of many small changes reaches the compositor as a region of few boxes: wlroots repaints
// a region of more than 20 as its bounding box. Every change is on screen all the same, since the
// compositor repaints only what the commit damaged.
TEST_F(WaylandLayer, ManySmallChangesAreDamagedAsAFewBoxesAndAllShow) {
    if (!start(1, {"output HEADLESS-1 mode 320x240"})) GTEST_SKIP() << sway->skipReason();
    auto made = layer->makeSurface(screenNamed("HEADLESS-1"), {}, gpu::RenderBackend::cpu);
    auto target = made->makeTarget(gpu::RenderBackend::cpu);
    auto* shm = dynamic_cast<wayland::ShmBufferTarget*>(target.get());
    ASSERT_NE(shm, nullptr);
    constexpr std::uint32_t grey = 0xff404040u, red = 0xffff0000u;
    // Thirty squares of 4x4 along a zigzag: a region of far more than 20 boxes.
    std::vector<PixelRect> squares;
    for (int i = 0; i < 30; ++i) {
        const int x = 8 + i * 10, y = 20 + (i % 5) * 37 + (i % 3) * 5;
        squares.push_back({x, y, x + 4, y + 4});
    }
    std::vector<std::uint8_t> expected(320u * 240u * 4u);
    auto frames = std::async(std::launch::async, [&] {
        // The first frame whole and grey, the second grey again with one corner damaged (so the
        // compositor's repaint of the frame before holds nothing of the squares), the third grey
        // with the squares red, each buffer holding its whole frame as the CPU compositor's do.
        const std::vector<std::vector<PixelRect>> damage = {{}, {{0, 0, 2, 2}}, squares};
        for (std::size_t frame = 0; frame < damage.size(); ++frame) {
            const int index = shm->acquire();
            auto pixels = shm->buffer(index).pixels;
            std::fill(pixels.begin(), pixels.end(), grey);
            if (frame == 2)
                for (const PixelRect& r : squares)
                    for (int y = r.y0; y < r.y1; ++y) std::fill_n(&pixels[y * 320 + r.x0], r.width(), red);
            std::memcpy(expected.data(), pixels.data(), expected.size());
            const auto before = shm->rectanglesDamaged();
            shm->present(index, damage[frame]);
            if (frame == 2) return shm->rectanglesDamaged() - before;
        }
        return std::uint64_t{0};
    });
    if (frames.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        target->cancelWaits();
        frames.wait();
        FAIL() << "the frames were not let through";
    }
    const std::uint64_t boxes = frames.get();
    EXPECT_GE(boxes, 1u);
    EXPECT_LE(boxes, wayland::kMaxSurfaceDamageBoxes);
    Image::Description d;
    d.width = 320;
    d.height = 240;
    d.bytesPerRow = 320 * 4;
    const ImageRef picture = Image::make(d, std::move(expected));
    ImageRef shot;
    EXPECT_TRUE(runUntil(*layer, [&] {
        shot = sway->screenshot("HEADLESS-1");
        return shot && test::maxChannelDifference(*shot, *picture) == 0;
    }, 5)) << "a change the compositor was not told of";
    target->cancelWaits();
}

// sway 1.7's headless outputs can be added (create_output) but not taken away (its disable fails
// to commit them), so the removal is not seen here; a mode change is.
// The compositor keeps the buffer it shows until another replaces it: after a frame that sent
// nothing, the next buffer in turn is the one on screen, and waiting for it would wait forever.
TEST_F(WaylandLayer, AFrameThatSentNothingDoesNotWaitForTheBufferOnScreen) {
    if (!start(1, {"output HEADLESS-1 mode 320x240"})) GTEST_SKIP() << sway->skipReason();
    auto made = layer->makeSurface(screenNamed("HEADLESS-1"), {}, gpu::RenderBackend::cpu);
    auto target = made->makeTarget(gpu::RenderBackend::cpu);
    auto frames = std::async(std::launch::async, [&] {
        const int shown = target->acquire();
        target->present(shown, {});
        const int unsent = target->acquire();  // drawn, nothing changed: not presented
        const int next = target->acquire();
        return std::make_tuple(shown, unsent, next);
    });
    if (frames.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        target->cancelWaits();
        frames.wait();
        FAIL() << "the frame after one that sent nothing waited for the buffer on screen";
    }
    const auto [shown, unsent, next] = frames.get();
    EXPECT_NE(unsent, shown);
    EXPECT_NE(next, shown);
}

// A host that draws another's frames into this surface too must not wait for ever when the
// compositor stops calling back (here: the output is unplugged, on the nested sway): however long
// it would wait, its wait gives up once the callback is overdue, and then does not wait at all
// while it stays so.
TEST_F(WaylandLayer, AWaitUnlessStalledGivesUpOnceTheOutputIsGone) {
    sway = std::make_unique<test::SwaySession>(test::SwaySession::Nested{.outputs = 2, .width = 320, .height = 240});
    if (!sway->available()) GTEST_SKIP() << sway->skipReason();
    layer = WaylandDesktopLayer::open(sway->socketPath());
    auto made = layer->makeSurface(screenNamed("WL-2"), {}, gpu::RenderBackend::cpu);
    auto target = made->makeTarget(gpu::RenderBackend::cpu);
    constexpr double patience = 20;
    // While the output is there it waits for the callback as acquire() does, and gets a buffer.
    auto shown = std::async(std::launch::async, [&] {
        target->present(target->acquire(), {});
        return target->acquireWithin(patience);
    });
    ASSERT_EQ(shown.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    std::optional<int> index = shown.get();
    ASSERT_TRUE(index);
    target->present(*index, {});

    ASSERT_TRUE(sway->unplug("WL-2"));
    auto frames = std::async(std::launch::async, [&] {
        // Frames go on until the callback of the last one sent before the output went is the
        // one that never comes.
        for (int frame = 0; frame < 600; ++frame) {
            const std::optional<int> next = target->acquireWithin(patience);
            if (!next) return !target->acquireWithin(patience);
            target->present(*next, {});
        }
        return false;
    });
    if (frames.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        target->cancelWaits();
        frames.wait();
        FAIL() << "the wait did not give up on an output that is gone";
    }
    EXPECT_TRUE(frames.get()) << "it gave up once, then waited again or was given a buffer";
}

TEST_F(WaylandLayer, OutputsComeAndChangeAsTheCompositorAnnouncesThem) {
    if (!start(1, {"output HEADLESS-1 mode 320x240"})) GTEST_SKIP() << sway->skipReason();
    int notices = 0;
    MainQueue::shared().adoptCurrentThread();
    const auto token = NotificationCenter::defaultCenter().addObserver(screenParametersChangedNotification,
                                                                      [&](const Notification&) { ++notices; });
    const std::string answer = sway->swaymsg("create_output");
    ASSERT_TRUE(runUntil(*layer, [&] { return layer->screens().size() == 2; }, 5)) << answer;
    EXPECT_TRUE(runUntil(*layer, [&] { return notices >= 1; }, 1));
    const Screen added = layer->screens().back();
    EXPECT_EQ(added.monitorName, "HEADLESS-2");
    auto surface = layer->makeSurface(added, {}, gpu::RenderBackend::cpu);
    EXPECT_TRUE(surface->isViewable());

    const int before = notices;
    sway->swaymsg("output HEADLESS-2 mode 640x480");
    ASSERT_TRUE(runUntil(*layer, [&] { return screenNamed("HEADLESS-2").pixelFrame.width == 640; }, 5));
    EXPECT_TRUE(runUntil(*layer, [&] { return notices > before; }, 1));
    EXPECT_EQ(screenNamed("HEADLESS-2").pixelFrame.height, 480);
}

// Scaled outputs get buffers of their pixel size: drawn 1:1 through a viewport at 1.5 (sharp),
// and at 2 alike.
TEST_F(WaylandLayer, BuffersHaveTheOutputsPixelSizeAtEveryScale) {
    if (!start(1, {"output HEADLESS-1 mode 1200x720"})) GTEST_SKIP() << sway->skipReason();
    for (const double scale : {2.0, 1.5}) {
        SCOPED_TRACE(scale);
        sway->swaymsg("output HEADLESS-1 scale " + std::to_string(scale));
        ASSERT_TRUE(runUntil(*layer, [&] { return screenNamed("HEADLESS-1").backingScaleFactor == scale; }, 5));
        const Screen screen = screenNamed("HEADLESS-1");
        EXPECT_EQ(screen.pixelFrame, (Rect{0, 0, 1200, 720}));
        EXPECT_EQ(screen.frame.width, 1200 / scale);
        DesktopLayer::SurfaceOptions options;
        options.still = test::bandedStill(1200, 720, 8);
        auto made = layer->makeSurface(screen, options, gpu::RenderBackend::cpu);
        auto* surface = dynamic_cast<wayland::LayerSurface*>(made.get());
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(surface->pixelWidth(), 1200);
        EXPECT_EQ(surface->pixelHeight(), 720);
        EXPECT_TRUE(surface->usesViewport()) << "wlroots offers wp_viewporter";
        auto target = surface->makeTarget(gpu::RenderBackend::cpu);
        EXPECT_EQ(target->width(), 1200);
        EXPECT_EQ(target->height(), 720);
        target.reset();
        // The still, pixel for pixel: nothing was scaled on its way.
        ImageRef shot;
        EXPECT_TRUE(runUntil(*layer, [&] {
            shot = sway->screenshot("HEADLESS-1");
            return shot && shot->width() == 1200 && test::maxChannelDifference(*shot, *options.still) == 0;
        }, 5)) << (shot ? std::to_string(shot->width()) + "x" + std::to_string(shot->height()) : "no shot");
    }
}

}  // namespace
}  // namespace zorvik::desktop
