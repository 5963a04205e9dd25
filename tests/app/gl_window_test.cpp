// A window on the GL backend under a private Xvfb: what it shows equals a headless render of the
// same tree by the GL compositor while frames alternate between its two targets, and a slow GPU
// (a present that takes 500 ms) never holds the main thread: frames due meanwhile are dropped,
// not queued, and the last state still reaches the window.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

#include "app/window_compositor.h"
#include "base/dispatch.h"
#include "base/host_time.h"
#include "platform/desktop/x11/desktop_window.h"
#include "platform/gpu/device.h"
#include "platform/gpu/window_surface.h"
#include "platform/layers/gl/window_host.h"
#include "platform/layers/transaction.h"
#include "tests/helpers/x_server.h"

namespace zorvik {
namespace {

constexpr int kGlWidth = 120, kGlHeight = 80;

// The largest difference of any channel between the window and a headless render of the tree by
// the GL compositor on the same device (over black: the window's visual has no alpha), or 256
// when the window cannot be read.
int glWorstDifference(Display* display, unsigned long window, gpu::Device& device, const Layer& root) {
    LayerRenderer headless(device.shared_from_this(), kGlWidth, kGlHeight);
    headless.render(root, hostTime());
    const ImageRef expected = headless.readImage();
    XImage* shown = XGetImage(display, window, 0, 0, kGlWidth, kGlHeight, AllPlanes, ZPixmap);
    if (!shown) return 256;
    int worst = 0;
    for (int y = 0; y < kGlHeight; ++y)
        for (int x = 0; x < kGlWidth; ++x) {
            const std::uint8_t* p = expected->row(y) + x * 4;
            const unsigned long s = XGetPixel(shown, x, y);
            worst = std::max({worst, std::abs(int(p[2]) - int((s >> 16) & 0xff)),
                              std::abs(int(p[1]) - int((s >> 8) & 0xff)), std::abs(int(p[0]) - int(s & 0xff))});
        }
    XDestroyImage(shown);
    return worst;
}

ImageRef glGradientImage(int width, int height) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &bytes[static_cast<std::size_t>((y * width + x) * 4)];
            p[0] = static_cast<std::uint8_t>(x * 255 / (width - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / (height - 1));
            p[2] = 90;
            p[3] = 255;
        }
    Image::Description d;
    d.width = width;
    d.height = height;
    d.bytesPerRow = static_cast<std::size_t>(width) * 4;
    return Image::make(d, std::move(bytes));
}

// An X server, a GL device presenting into it and a desktop window with the device's visual.
struct GlWindowFixture {
    test::PrivateXServer server{"320x240x24"};
    std::shared_ptr<gpu::Device> device;
    std::unique_ptr<desktop::DesktopWindow> window;
    std::shared_ptr<gpu::WindowSurface> surface;

    bool open() {
        if (!server.display()) return false;
        MainQueue::shared().adoptCurrentThread();
        device = gpu::Device::create({server.display()});
        window = std::make_unique<desktop::DesktopWindow>(server.display(), device->windowVisualID(),
                                                          Rect{0, 0, double(kGlWidth), double(kGlHeight)}, "gl");
        surface = device->makeWindowSurface(window->window());
        surface->setSwapInterval(0);
        return true;
    }
    // The window equals the headless render, once the server has taken the put (it comes from
    // the helper's own connection).
    bool settles(const Layer& root) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (difference(root) == 0) return true;
            MainQueue::shared().runUntil([] { return false; }, 0.02);
        }
        return false;
    }
    int difference(const Layer& root) { return glWorstDifference(server.display(), window->window(), *device, root); }
    ~GlWindowFixture() {
        surface.reset();
        if (device) device->waitUntilIdle();
        window.reset();
    }
};

TEST(GlWindow, ShowsTheHeadlessRenderWhileFramesAlternateTargets) {
    GlWindowFixture gl;
    ASSERT_TRUE(gl.open());
    auto compositor = WindowCompositor::make(gl.device, gl.surface, 60);
    EXPECT_EQ(static_cast<GlWindowHost&>(compositor->host()).renderer().targetCount(), 2);
    std::vector<std::vector<gpu::Region>> sent;
    compositor->onPresent = [&](const std::vector<gpu::Region>& damage) { sent.push_back(damage); };

    // The compositor's common cases: an opaque background, an image, a translucent rotated
    // layer, an opacity group and the small layer that will move.
    auto root = Layer::make();
    root->setAnchorPoint({0, 0});
    root->setBounds({0, 0, double(kGlWidth), double(kGlHeight)});
    root->setGeometryFlipped(true);
    root->setBackgroundColor(Color::sRGB(0.1, 0.2, 0.3));
    auto picture = Layer::make();
    picture->setFrame({10, 10, 60, 40});
    picture->setContents(glGradientImage(30, 20));
    root->addSublayer(picture);
    auto tilted = Layer::make();
    tilted->setFrame({60, 30, 40, 24});
    tilted->setBackgroundColor(Color::sRGB(1, 0.8, 0, 0.6));
    tilted->setTransform(Transform3D::rotation(0.4, 0, 0, 1));
    root->addSublayer(tilted);
    auto group = Layer::make();
    group->setFrame({20, 50, 30, 20});
    group->setOpacity(0.5);
    group->setAllowsGroupOpacity(true);
    group->setBackgroundColor(Color::sRGB(1, 0, 1));
    auto inner = Layer::make();
    inner->setFrame({5, 5, 20, 10});
    inner->setBackgroundColor(Color::sRGB(0, 1, 0.5));
    group->addSublayer(inner);
    root->addSublayer(group);
    auto mover = Layer::make();
    mover->setFrame({2, 2, 6, 6});
    mover->setBackgroundColor(Color::sRGB(1, 1, 1));
    root->addSublayer(mover);
    compositor->setRoot(root);

    auto presented = [&](std::uint64_t count) {
        return MainQueue::shared().runUntil([&] { return compositor->presents() >= count; }, 5);
    };
    compositor->drawNow();
    ASSERT_TRUE(presented(1));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(gl.settles(*root)) << "worst difference " << gl.difference(*root);

    // The mover steps right, its frames going to one target and the other in turn: each target
    // repaints what it missed, the window gets only the rectangles that changed.
    for (int step = 1; step <= 5; ++step) {
        {
            Transaction::Scope scope;
            mover->setFrame({2.0 + 8 * step, 2, 6, 6});
            if (step == 3) tilted->setOpacity(0.5);
        }
        compositor->drawNow();
        ASSERT_TRUE(presented(1 + static_cast<std::uint64_t>(step)));
        long long pixels = 0;
        for (const gpu::Region& r : sent.back()) pixels += static_cast<long long>(r.width) * r.height;
        EXPECT_FALSE(sent.back().empty()) << "step " << step;
        if (step != 3) {
            EXPECT_LE(pixels, 2 * 6 * 6 + 16 * 6) << "step " << step;
        }
        EXPECT_TRUE(gl.settles(*root)) << "step " << step << ": worst difference " << gl.difference(*root);
    }
    EXPECT_EQ(compositor->framesDropped(), 0u);
}

TEST(GlFrameLoop, ASlowGpuNeverHoldsTheMainThreadAndDropsFrames) {
    GlWindowFixture gl;
    ASSERT_TRUE(gl.open());
    std::atomic<int> presenting{0}, mostPresenting{0}, slowPresents{0};
    gl.surface->setBeforePresentForTesting([&] {
        const int now = ++presenting;
        mostPresenting = std::max(mostPresenting.load(), now);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        --presenting;
        ++slowPresents;
    });
    auto compositor = WindowCompositor::make(gl.device, gl.surface, 60);
    auto root = Layer::make();
    root->setAnchorPoint({0, 0});
    root->setBounds({0, 0, double(kGlWidth), double(kGlHeight)});
    root->setGeometryFlipped(true);
    root->setBackgroundColor(Color::sRGB(0, 0, 0.4));
    auto mover = Layer::make();
    mover->setAnchorPoint({0, 0});
    mover->setBounds({0, 0, 4, 4});
    mover->setBackgroundColor(Color{1, 0, 0, 1});
    root->addSublayer(mover);
    compositor->setRoot(root);
    // The first frame compiles the compositor's shaders on the main thread, seconds on a busy
    // machine under the sanitizers: it is drawn and presented before the clock starts.
    compositor->drawNow();
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return compositor->presents() >= 1; }, 30));

    // Every 10 ms a main-queue task moves the layer and notes whether a present was under way.
    const double start = hostTime();
    double due = start;
    int moves = 0, movesDuringPresents = 0;
    // The last posted move can outlive this test in the shared main queue: it holds the flag by
    // value, and the guard lowers it however the test ends, so it never reaches the test's locals.
    const auto going = std::make_shared<bool>(true);
    const std::unique_ptr<bool, void (*)(bool*)> stopOnReturn(going.get(), [](bool* flag) { *flag = false; });
    std::function<void()> step = [&, going] {
        if (!*going) return;
        if (presenting.load() > 0) ++movesDuringPresents;
        Transaction::Scope scope;
        ++moves;
        mover->setPosition({static_cast<double>(moves % 100), 4});
        due += 0.010;
        MainQueue::shared().postAfter(due - hostTime(), step);
    };
    MainQueue::shared().postAfter(0, step);
    MainQueue::shared().runUntil([&] { return hostTime() - start > 1.6; }, 5);
    const int finalMoves = moves;
    *going = false;

    // Slow presents cover nearly all of the time, so a main thread that goes on while they run
    // makes most of its moves during one; a main thread that waited for them would make its moves
    // only between presents. Counting moves rather than timing them keeps the check independent
    // of how late a busy machine's scheduler runs a task (hundreds of milliseconds under the
    // sanitizers with other suites on two cores).
    EXPECT_GE(movesDuringPresents, finalMoves / 2)
        << movesDuringPresents << " of " << finalMoves << " moves were made while a frame was presented";
    EXPECT_GE(finalMoves, 100);
    // At 500 ms a present, with one frame drawn while the other is presented, a handful of frames
    // fit in the time; the other changes were dropped, not queued: never more than the two
    // targets' frames in flight, presented one at a time.
    EXPECT_LE(compositor->framesDrawn(), 8u);  // with the first frame
    EXPECT_GE(compositor->framesDrawn(), 2u);
    EXPECT_GT(compositor->framesDropped(), 20u);
    EXPECT_EQ(mostPresenting.load(), 1);
    EXPECT_LE(compositor->framesDrawn() - compositor->presents(), 2u);

    // With the writes over, the last state reaches the window and nothing more is drawn.
    ASSERT_TRUE(MainQueue::shared().runUntil(
        [&] {
            return compositor->presents() == compositor->framesDrawn() && !compositor->host().needsFrame(hostTime());
        },
        5));
    EXPECT_EQ(slowPresents.load(), static_cast<int>(compositor->presents()));
    EXPECT_TRUE(gl.settles(*root)) << "worst difference " << gl.difference(*root);
    compositor.reset();  // waits for its presents, the window still there
}

}  // namespace
}  // namespace zorvik
