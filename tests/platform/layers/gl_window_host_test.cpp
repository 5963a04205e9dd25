#include <gtest/gtest.h>

#include <cmath>

#include "base/dispatch.h"
#include "layers_test_support.h"
#include "platform/gpu/surface.h"
#include "platform/layers/gl/window_host.h"
#include "platform/layers/transaction.h"
#include "tests/platform/gpu/x_test_support.h"

namespace zorvik {
namespace {

using namespace layertest;

// A 12 fps discrete track: a new value every twelfth of a second.
KeyframeAnimation discreteTwelve() {
    std::vector<AnimationValue> values;
    for (int i = 0; i <= 12; ++i) values.push_back(double(i % 2 ? 0.5 : 1.0));
    auto a = repeatingTrack("opacity", values, 1, CalculationMode::discrete);
    return a;
}

KeyframeAnimation linearAt(double preferredRate) {
    auto a = repeatingTrack("position.x", {0.0, 20.0}, 4);
    a.preferredFrameRateRange = {0, preferredRate, preferredRate};
    return a;
}

TEST(Pacing, NextChangeTimesFollowEachTracksRate) {
    struct Case {
        const char* name;
        bool discrete, linear;
        int perSecond;  // change times asked for in one second
    };
    const Case cases[] = {
        {"a 12 fps discrete track", true, false, 12},
        {"a linear track preferring 30 fps", false, true, 30},
        {"both: every tick of either, the shared ones once", true, true, 30 + 12 - 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = makeHost(20, 20);
        auto layer = solidLayer({0, 0, 4, 4}, LayerColor::gray(1));
        if (c.discrete) layer->addAnimation(discreteTwelve(), "blink");
        if (c.linear) layer->addAnimation(linearAt(30), "slide");
        host->addSublayer(layer);
        double t = 100.01;
        int changes = 0;
        while (true) {
            auto next = LayerRenderer::nextChangeTime(*host, t);
            ASSERT_TRUE(next);
            ASSERT_GT(*next, t);
            if (*next >= 101.01) break;
            if (c.perSecond == 12) {
                EXPECT_NEAR(std::fmod(*next * 12 + 0.5, 1.0), 0.5, 1e-6);  // on the 12 fps grid
            }
            ++changes;
            t = *next;
        }
        EXPECT_EQ(changes, c.perSecond);
    }
    // Without a preferred rate a linear track asks for every frame: the time itself.
    auto host = makeHost(20, 20);
    auto layer = solidLayer({0, 0, 4, 4}, LayerColor::gray(1));
    layer->addAnimation(linearAt(0), "slide");
    host->addSublayer(layer);
    EXPECT_EQ(*LayerRenderer::nextChangeTime(*host, 3.25), 3.25);
    // A paused clock asks for nothing.
    layer->addAnimation(discreteTwelve(), "blink");
    host->setSpeed(0);
    EXPECT_FALSE(LayerRenderer::nextChangeTime(*host, 3.25));
}

TEST(GlWindowHost, DrawsOnlyWhenSomethingShownChanges) {
    auto compositor = GlWindowHost::make(device(), 40, 30);
    auto root = makeHost(40, 30);
    auto layer = solidLayer({0, 0, 10, 10}, LayerColor::sRGB(1, 0, 0));
    root->addSublayer(layer);
    EXPECT_FALSE(compositor->needsFrame(0));  // no root yet
    compositor->setRoot(root);

    // A 60 Hz display link over one second: one frame, then nothing.
    int drawn = 0;
    for (int i = 0; i < 60; ++i) drawn += compositor->tick(i / 60.0).drew;
    EXPECT_EQ(drawn, 1);
    EXPECT_FALSE(compositor->nextFrameTime());

    // A write is seen by the change count; a commit by the transaction observer.
    layer->setPosition({20, 10});
    EXPECT_TRUE(compositor->needsFrame(1));
    EXPECT_TRUE(compositor->tick(1).drew);
    EXPECT_FALSE(compositor->needsFrame(1.1));
    { Transaction::Scope scope; }
    EXPECT_TRUE(compositor->needsFrame(1.1));
    compositor->tick(1.1);
    EXPECT_PIXEL(compositor->renderer().readImage(), 17, 7, red, 0);

    // A linear track preferring 30 fps, ticked at 60 Hz, draws 30 times a second.
    layer->addAnimation(linearAt(30), "slide");
    drawn = 0;
    for (int i = 0; i < 120; ++i) drawn += compositor->tick(2 + i / 60.0 + 0.001).drew;
    EXPECT_NEAR(drawn, 60, 1);
    ASSERT_TRUE(compositor->nextFrameTime());
}

TEST(GlWindowHost, ACommitPostsATickWhenAsked) {
    auto compositor = GlWindowHost::make(device(), 16, 16);
    compositor->setTicksOnCommit(true);
    auto root = makeHost(16, 16);
    compositor->setRoot(root);
    MainQueue::shared().runPending();
    std::uint64_t before = compositor->framesDrawn();
    {
        Transaction::Scope scope;
        root->addSublayer(solidLayer({0, 0, 8, 8}, LayerColor::sRGB(0, 0, 1)));
    }
    { Transaction::Scope again; }  // a second commit before the tick runs: one tick
    MainQueue::shared().runPending();
    EXPECT_EQ(compositor->framesDrawn(), before + 1);
    EXPECT_PIXEL(compositor->renderer().readImage(), 2, 2, blue, 0);
    // A host gone before its tick runs is simply not ticked.
    { Transaction::Scope last; }
    compositor.reset();
    MainQueue::shared().runPending();
}

TEST(GlWindowHost, KeepsShownSurfacesMarkedUntilAFrameNoLongerShowsThem) {
    auto compositor = GlWindowHost::make(device(), 16, 16);
    auto root = makeHost(16, 16);
    auto surface = gpu::Surface::make(device(), 4, 4);
    auto shown = Layer::make();
    shown->setFrame({0, 0, 16, 16});
    shown->setContents(surface);
    root->addSublayer(shown);
    compositor->setRoot(root);
    compositor->tick(0);
    EXPECT_TRUE(surface->isShown());
    compositor->tick(1);  // nothing changed: still shown
    EXPECT_TRUE(surface->isShown());
    shown->setHidden(true);
    compositor->tick(2);
    EXPECT_FALSE(surface->isShown());
}

// A host over a window shows its frames there, each later frame by its damage alone on the
// software rasteriser: the window always equals the composited target.
TEST(GlWindowHost, PresentsItsFramesIntoAWindow) {
    gpu::testing::PrivateXServer server;
    if (!server.display()) GTEST_SKIP() << "no X server could be started (Xvfb missing or failing)";
    auto windowDevice = gpu::Device::create({server.display()});
    const int w = 64, h = 48;
    gpu::testing::TestWindow window(server.display(), *windowDevice, w, h);
    ASSERT_NE(window.window(), 0u);
    {
        auto compositor = GlWindowHost::make(windowDevice, windowDevice->makeWindowSurface(window.window()));
        auto root = makeHost(w, h);
        root->setBackgroundColor(LayerColor::sRGB(0, 0, 0.5));
        auto square = solidLayer({4, 4, 10, 10}, LayerColor::sRGB(1, 0, 0));
        root->addSublayer(square);
        compositor->setRoot(root);
        auto windowMatchesTarget = [&] {
            windowDevice->waitUntilIdle();
            XSync(server.display(), False);
            auto shown = window.pixels(w, h);
            auto frame = compositor->renderer().readImage();
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    Pixel p = pixelAt(*frame, x, y);
                    unsigned long expected = static_cast<unsigned long>(p.r << 16 | p.g << 8 | p.b);
                    if (shown[static_cast<std::size_t>(y * w + x)] != expected) return false;
                }
            return true;
        };
        EXPECT_TRUE(compositor->tick(0).drew);
        EXPECT_TRUE(windowMatchesTarget());
        square->setPosition({40, 30});
        auto moved = compositor->tick(1);
        EXPECT_FALSE(moved.full);
        EXPECT_TRUE(windowMatchesTarget());
        windowDevice->waitUntilIdle();
    }
}

}  // namespace
}  // namespace zorvik
