/*
 * Renders a fixed animated scene at set times and compares each frame with a PNG reference in the
 * fixtures folder. It then checks that pausing and resuming the scene's clock layer freezes every
 * animation and later continues it from the same point. A last test checks that a renderer drawing
 * into a Display P3 surface converts sRGB colours into that space. WallpaperScene builds the tree
 * and times its tracks from epoch, so a render at epoch + t shows the scene t seconds in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "base/files.h"
#include "platform/graphics/image_decoder.h"
#include "platform/graphics/png_encode.h"
#include "platform/gpu/surface.h"
#include "layers_test_support.h"

namespace zorvik {
namespace {

using namespace layertest;

// An 8×8 checkerboard of two opaque colours, so every artwork pixel is opaque.
ImageRef checkerArtwork() {
    std::vector<Pixel> px;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            px.push_back((x + y) % 2 ? Pixel{40, 90, 140, 255} : Pixel{200, 170, 90, 255});
    return makeImage(8, 8, px);
}

// A repeating track from repeatingTrack that begins at epochLocal, a time already converted into
// the animated layer's clock, and asks for the frame-rate range {12, 30, 30}.
KeyframeAnimation loopTrack(const char* keyPath, std::vector<AnimationValue> values, double duration,
                            double epochLocal, CalculationMode mode = CalculationMode::linear) {
    KeyframeAnimation a = repeatingTrack(keyPath, std::move(values), duration, mode);
    a.beginTime = epochLocal;
    a.preferredFrameRateRange = {12, 30, 30};
    return a;
}

// A small wallpaper-like scene: artwork, a mirrored sprite breathing on a swinging holder, a
// blink window with a gradient lid, a ring stroke added with plusL and a cool multiply light,
// all under a clock layer, at scale 2.
struct WallpaperScene {
    LayerRef host, clock;
    // Scene time zero on the clock's timeline; the tests render at epoch + t to show t seconds
    // into the loops.
    static constexpr double epoch = 50;

    WallpaperScene() {
        host = makeHost(160, 120);
        // Scale 2 maps the 80×60 root onto the 160×120 host, so one scene point covers two pixels.
        host->setSublayerTransform(Transform3D::scale(2, 2));
        auto root = Layer::make();
        root->setFrame({0, 0, 80, 60});
        // Clips everything in the scene to the 80×60 frame.
        root->setMasksToBounds(true);
        host->addSublayer(root);
        auto artwork = Layer::make();
        artwork->setFrame({0, 0, 80, 60});
        artwork->setContents(checkerArtwork());
        artwork->setContentsGravity(ContentsGravity::resizeAspectFill);
        artwork->setMagnificationFilter(ScalingFilter::nearest);
        artwork->setOpaque(true);
        root->addSublayer(artwork);
        // Every animated layer sits under clock, directly or as a mask of one that does. Changing
        // clock's speed and time offset therefore moves all their tracks together.
        clock = Layer::make();
        clock->setFrame({0, 0, 80, 60});
        root->addSublayer(clock);

        auto holder = Layer::make();
        holder->setPosition({20, 40});
        holder->setName("sprite");
        clock->addSublayer(holder);
        auto sprite = Layer::make();
        sprite->setBounds({0, 0, 16, 12});
        sprite->setAnchorPoint({0.5, 1});
        sprite->setContents(makeImage(2, 1, {Pixel{255, 60, 60, 255}, Pixel{60, 60, 255, 255}}));
        sprite->setMagnificationFilter(ScalingFilter::nearest);
        // Mirrored on x about its anchor at the middle of the bottom edge; the scale.y track
        // breathes it about the same point.
        sprite->setTransform(Transform3D::scale(-1, 1));
        holder->addSublayer(sprite);
        holder->addAnimation(loopTrack("transform.rotation.z", {0.0, 0.4, 0.0}, 4, clock->convertTime(epoch)),
                             "transform.rotation.z");
        sprite->addAnimation(loopTrack("transform.scale.y", {1.0, 1.5, 1.0}, 4, clock->convertTime(epoch)),
                             "transform.scale.y");

        auto blink = Layer::make();
        blink->setFrame({50, 10, 20, 14});
        blink->setMasksToBounds(true);
        blink->setBackgroundColor(Color::sRGB(0.1, 0.1, 0.1, 1));
        auto lid = GradientLayer::make();
        lid->setFrame(blink->bounds());
        lid->setColors(Color::sRGB(1, 1, 1, 1), Color::sRGB(1, 1, 1, 0));
        // The gradient lid is the blink window's mask, so where its alpha falls to 0 the window
        // vanishes. The two point tracks slide that ramp over the 4-second loop.
        blink->setMask(lid);
        lid->addAnimation(loopTrack("startPoint", {Point{0.5, -0.2}, Point{0.5, 0.8}}, 4, lid->convertTime(epoch)),
                          "startPoint");
        lid->addAnimation(loopTrack("endPoint", {Point{0.5, 0.0}, Point{0.5, 1.2}}, 4, lid->convertTime(epoch)),
                          "endPoint");
        clock->addSublayer(blink);

        auto ring = ShapeLayer::make();
        ring->setPosition({45, 45});
        ring->setFillColor(Color::sRGB(0, 0, 0, 0));
        ring->setStrokeColor(Color::sRGB(0.5, 0.6, 0.7, 1));
        ring->setCompositingFilter(CompositingFilter::plusL);
        auto small = std::make_shared<const ShapePath>(ShapePath::ellipse({-2, -0.6, 4, 1.2}));
        auto large = std::make_shared<const ShapePath>(ShapePath::ellipse({-14, -4.2, 28, 8.4}));
        ring->addAnimation(loopTrack("path", {small, large}, 4, clock->convertTime(epoch)), "path");
        ring->addAnimation(loopTrack("lineWidth", {2.0, 1.0}, 4, clock->convertTime(epoch)), "lineWidth");
        clock->addSublayer(ring);

        auto cool = Layer::make();
        cool->setFrame({0, 0, 80, 60});
        cool->setBackgroundColor(Color::sRGB(0.8, 0.9, 1, 1));
        cool->setCompositingFilter(CompositingFilter::multiplyBlendMode);
        // Discrete steps of 0, 1 and 0 over four seconds, so the multiply light switches on and
        // off rather than fading.
        cool->addAnimation(loopTrack("opacity", {0.0, 1.0, 0.0}, 4, clock->convertTime(epoch), CalculationMode::discrete),
                           "opacity");
        clock->addSublayer(cool);
    }

    // With speed 0 the clock's local time stays at epoch + sceneTime whatever the host time. For
    // example, pauseAt(1.5) holds it at 51.5.
    void pauseAt(double sceneTime) {
        clock->setSpeed(0);
        clock->setTimeOffset(epoch + sceneTime);
    }
    // Moves the begin time so local time continues from the paused value. After pauseAt(1.5),
    // resumeAt(10000) sets beginTime 9948.5, so host time 10001.7 maps to 53.2, that is epoch +
    // 3.2. The pause test compares that frame with a fresh scene at epoch + 3.2.
    void resumeAt(double hostTime) {
        double paused = clock->timeOffset();
        clock->setSpeed(1);
        clock->setTimeOffset(0);
        clock->setBeginTime(hostTime - paused);
    }
};

void compareWithReference(const Image& image, const std::string& name) {
    std::filesystem::path path = std::filesystem::path(ZORVIK_FIXTURES_DIR) / "layers" / name;
    // With ZORVIK_UPDATE_FIXTURES set, the reference is first rewritten from this frame, so the
    // comparison then only measures the PNG round trip.
    if (std::getenv("ZORVIK_UPDATE_FIXTURES")) writePNG(path, image);
    // Reads at most 4 MiB (1 << 22 bytes).
    Bytes bytes = readFileCapped(path, 1 << 22);
    ImageRef reference = ImageSource::open(bytes).createImage();
    ASSERT_EQ(reference->width(), image.width());
    ASSERT_EQ(reference->height(), image.height());
    // The largest difference in any channel of any pixel; a single pixel off by more than 3 fails
    // the frame.
    int worst = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            Pixel a = pixelAt(image, x, y), b = pixelAt(*reference, x, y);
            worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
        }
    // Opaque scenes round-trip through PNG exactly; the slack covers rasteriser differences.
    EXPECT_LE(worst, 3) << name;
}

TEST(ScenePixels, WallpaperSceneMatchesItsReferenceFrames) {
    WallpaperScene scene;
    LayerRenderer renderer(device(), 160, 120);
    // Frames at 0, 1, 1.5 and 3.2 seconds. The file names use tenths, so 3.2 gives
    // wallpaper_t32.png.
    for (double t : {0.0, 1.0, 1.5, 3.2}) {
        renderer.render(*scene.host, WallpaperScene::epoch + t);
        compareWithReference(*renderer.readImage(), "wallpaper_t" + std::to_string(int(t * 10)) + ".png");
    }
}

TEST(ScenePixels, PausedClockHoldsEveryTrackAndResumesWhereItStopped) {
    WallpaperScene scene;
    LayerRenderer renderer(device(), 160, 120);
    renderer.render(*scene.host, WallpaperScene::epoch + 1.5);
    auto running = renderer.readImage();

    scene.pauseAt(1.5);
    // Host time 9000 is far past the running frame, yet the paused clock must give the same
    // picture byte for byte.
    renderer.render(*scene.host, 9000);
    EXPECT_EQ(differingBytes(*renderer.readImage(), *running), 0);
    EXPECT_FALSE(renderer.render(*scene.host, 9500).drew);  // a paused scene draws nothing more
    // No later change is pending either, so a caller has nothing to schedule.
    EXPECT_FALSE(LayerRenderer::nextChangeTime(*scene.host, 9500).has_value());

    scene.resumeAt(10000);
    // Resuming at 10000 puts local time back at the paused 51.5, so this frame equals the one
    // already drawn.
    EXPECT_FALSE(renderer.render(*scene.host, 10000).drew);
    renderer.render(*scene.host, 10001.7);
    LayerRenderer fresh(device(), 160, 120);
    WallpaperScene reference;
    // A new scene never paused, rendered at the local time the resumed clock should have reached.
    fresh.render(*reference.host, WallpaperScene::epoch + 3.2);
    EXPECT_EQ(differingBytes(*renderer.readImage(), *fresh.readImage()), 0);
}

TEST(ScenePixels, RendersIntoASurfaceInItsColourSpace) {
    auto surface = gpu::Surface::make(device(), 32, 16, ColorSpace::displayP3());
    auto host = makeHost(32, 16);
    host->addSublayer(solidLayer({0, 0, 16, 16}, Color::sRGB(0, 1, 0, 1)));
    LayerRenderer renderer(device(), surface);
    // The output space is taken from the surface the renderer was given.
    EXPECT_EQ(renderer.outputSpace(), ColorSpace::displayP3());
    renderer.render(*host, 0);
    ImageRef image = surface->makeImage();
    Pixel p = pixelAt(*image, 4, 4);
    EXPECT_GT(p.g, 200);
    EXPECT_GT(p.r, 60);  // sRGB green sits inside P3, away from its primary
    // Pixel x = 24 lies right of the 16-wide green layer, where the host stays clear.
    EXPECT_EQ(pixelAt(*image, 24, 4), clear);
}

}  // namespace
}  // namespace zorvik
