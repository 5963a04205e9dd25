#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "layers_test_support.h"
#include "platform/layers/cpu/layer_renderer.h"
#include "platform/layers/cpu/target.h"
#include "platform/layers/render_tree.h"

namespace zorvik {
namespace {

using namespace layertest;

constexpr int targetW = 96, targetH = 72;

// The frames of one animation: a random picture, and frames that differ from it only within
// `varying` (contents pixels, row 0 the top row).
struct AnimationFrames {
    AnimationFrames(std::mt19937& random, int width, int height, PixelRect varying)
        : width(width), height(height), varying(varying), random(random) {
        for (int i = 0; i < width * height; ++i) base.push_back(randomPixel());
    }
    ImageRef next() {
        std::vector<Pixel> pixels = base;
        for (int y = varying.y0; y < varying.y1; ++y)
            for (int x = varying.x0; x < varying.x1; ++x)
                if (random() % 2) pixels[static_cast<std::size_t>(y * width + x)] = randomPixel();
        return makeImage(width, height, pixels);
    }
    Pixel randomPixel() {
        const auto byte = [&] { return static_cast<std::uint8_t>(random() % 256); };
        return {byte(), byte(), byte(), static_cast<std::uint8_t>(random() % 3 ? 255 : random() % 256)};
    }

    int width, height;
    PixelRect varying;
    std::vector<Pixel> base;
    std::mt19937& random;
};

// A layer whose contents vary only within a rectangle repaints only that part when they change
// alone: whatever its place, scale, turn, gravity and the geometry's direction, every tracked
// frame (drawn into two buffers in turn, as a window's, and by the GL renderer) equals a full
// redraw, while another layer over it moves now and then.
TEST(VaryingContents, EveryTrackedFrameEqualsAFullRedraw) {
    long long tracked = 0, whole = 0;
    for (unsigned seed = 1; seed <= 48; ++seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> unit(0, 1);
        const int width = 8 + int(random() % 40), height = 8 + int(random() % 40);
        const int x0 = int(random() % unsigned(width)), y0 = int(random() % unsigned(height));
        const PixelRect varying{x0, y0, x0 + 1 + int(random() % unsigned(width - x0)), y0 + 1 + int(random() % unsigned(height - y0))};
        AnimationFrames frames(random, width, height, varying);

        auto host = seed % 2 ? makeHost(targetW, targetH) : Layer::make();
        if (seed % 2 == 0) host->setFrame({0, 0, targetW, targetH});
        host->addSublayer(solidLayer({0, 0, targetW, targetH}, Color::sRGB(0.2, 0.4, 0.6)));
        auto shown = Layer::make();
        shown->setBounds({0, 0, width * (0.5 + unit(random)), height * (0.5 + unit(random))});
        shown->setPosition({targetW * unit(random), targetH * unit(random)});
        if (seed % 3 == 0) shown->setTransform(Transform3D::rotation(unit(random) * 2 * M_PI));
        if (seed % 5 == 0) shown->setContentsGravity(ContentsGravity::resizeAspectFill);
        shown->setOpaque(seed % 4 == 0);
        shown->setVaryingContentsRect(varying);
        host->addSublayer(shown);
        auto over = solidLayer({10, 10, 12, 9}, Color::sRGB(1, 1, 1, 0.5));
        host->addSublayer(over);

        CpuLayerRenderer cpu(targetW, targetH), cpuReference(targetW, targetH);
        cpuReference.setDamageTracking(false);
        cpuReference.setOpaqueCulling(false);
        LayerRenderer gl(device(), targetW, targetH), glReference(device(), targetW, targetH);
        gl.setTargetCount(2);
        glReference.setDamageTracking(false);
        CpuPixelBuffer buffers[2] = {CpuPixelBuffer(targetW, targetH), CpuPixelBuffer(targetW, targetH)};
        for (int step = 0; step < 12; ++step) {
            shown->setContents(frames.next());
            if (step % 4 == 3) over->setPosition({targetW * unit(random), targetH * unit(random)});
            const double time = step;
            cpuReference.render(*host, time);
            glReference.render(*host, time);
            const auto frame = cpu.prepare(*host, time);
            ASSERT_TRUE(frame);
            const FrameStats stats = cpu.draw(*frame, buffers[step % 2].target());
            gl.render(*host, time);
            tracked += stats.damagedPixels;
            whole += targetW * targetH;
            ASSERT_EQ(differingBytes(*buffers[step % 2].image({}), *cpuReference.readImage()), 0) << "seed " << seed << " step " << step;
            ASSERT_EQ(differingBytes(*gl.readImage(), *glReference.readImage()), 0) << "seed " << seed << " step " << step;
        }
    }
    EXPECT_LT(tracked, whole / 4);  // what the frames share was not drawn again
}

// Only the varying part goes to the target: a band of the contents' top rows, shown upright
// under a flipped host, is damaged where it shows, a texel more for the filtering about it, and
// nothing else is; a rectangle that changes, or contents of another size, repaint the whole
// layer.
TEST(VaryingContents, ANewFrameDamagesOnlyTheVaryingPartWhereItShows) {
    std::mt19937 random(3);
    AnimationFrames frames(random, 40, 20, {0, 0, 40, 5});
    auto host = makeHost(targetW, targetH);
    auto shown = Layer::make();
    shown->setFrame({8, 30, 80, 40});  // two pixels a contents pixel
    shown->setOpaque(true);
    shown->setVaryingContentsRect(frames.varying);
    host->addSublayer(shown);
    CpuLayerRenderer renderer(targetW, targetH);
    shown->setContents(frames.next());
    EXPECT_TRUE(renderer.render(*host, 0).full);

    shown->setContents(frames.next());
    FrameStats stats = renderer.render(*host, 1);
    EXPECT_TRUE(stats.drew);
    ASSERT_EQ(renderer.damageRectangles().size(), 1u);
    EXPECT_EQ(renderer.damageRectangles()[0], (PixelRect{8, 30, 88, 42}));

    shown->setVaryingContentsRect(PixelRect{0, 0, 40, 6});
    shown->setContents(frames.next());
    renderer.render(*host, 2);
    ASSERT_EQ(renderer.damageRectangles().size(), 1u);
    EXPECT_EQ(renderer.damageRectangles()[0], (PixelRect{8, 30, 88, 70}));

    AnimationFrames larger(random, 40, 24, {0, 0, 40, 6});
    shown->setContents(larger.next());
    renderer.render(*host, 3);
    ASSERT_EQ(renderer.damageRectangles().size(), 1u);
    EXPECT_EQ(renderer.damageRectangles()[0], (PixelRect{8, 30, 88, 70}));

    // The same contents again: nothing to draw.
    EXPECT_FALSE(renderer.render(*host, 4).drew);
}

}  // namespace
}  // namespace zorvik
