// Rain on glass judged by its pixels on the headless renderer: loop closure, determinism, and
// the bead pass against the bead layers it stands in for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/gpu/command_buffer.h"
#include "core/zones/rain/v2_rain_pass_gl.h"
#include "platform/gpu/texture.h"
#include "platform/graphics/png_encode.h"
#include "platform/layers/layers_test_support.h"
#include "tests/helpers/pixel_difference.h"
#include "rain_layers_fixture.h"

namespace zorvik {
namespace {

using test::kGlassHeight;
using test::kGlassPeriod;
using test::kGlassWidth;
using test::maxChannelDifference;
using test::RainScene;
using test::rainModel;
using test::rainSpec;

// Backing pixels per glass point; W and H are the glass size in backing pixels, and every box
// below is measured in them.
constexpr double kScale = 2;
constexpr int W = static_cast<int>(kGlassWidth * kScale), H = static_cast<int>(kGlassHeight * kScale);

// Passes 0 as the render time; each test fixes the rain's moment through scene.update before it
// renders.
ImageRef render(const RainScene& scene) { return layertest::render(*scene.host, W, H, 0); }

// Copies only 4 × width bytes from each row, so two images compare by their pixels and not by any
// padding after a row.
std::vector<std::uint8_t> bytes(const Image& image) {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < image.height(); ++y) out.insert(out.end(), image.row(y), image.row(y) + 4 * image.width());
    return out;
}

// Counts the pixels with nonzero alpha, that is, the pixels where anything was drawn over the
// clear background.
int nonClearPixels(const Image& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += layertest::pixelAt(image, x, y).a > 0;
    return n;
}

// Set ZORVIK_TEST_PNG to a folder to look at what the tests draw.
void keep(const Image& image, const char* name) {
    // Writes nothing unless the variable is set, so normal runs leave no files behind.
    if (const char* folder = std::getenv("ZORVIK_TEST_PNG"))
        writePNG(std::filesystem::path(folder) / (std::string(name) + ".png"), image);
}

// For each start time, a forced update at t and another at t plus one glass period must give
// identical bytes.
TEST(RainPixels, ForcedUpdatesOneGlassPeriodApartRenderTheSameBytes) {
    RainScene scene(rainModel(), true, kScale);
    for (const double t : {2.5, 7.75}) {
        scene.update(true, t);
        const ImageRef first = render(scene);
        keep(*first, "rain-forced");
        scene.update(true, t + kGlassPeriod);
        const ImageRef later = render(scene);
        // Checked so that the equality below cannot pass between two empty frames.
        EXPECT_GT(nonClearPixels(*first), 500) << t;
        EXPECT_EQ(bytes(*first), bytes(*later)) << t;
    }
}

TEST(RainPixels, TickedFramesOnePeriodApartAreTheSameBytes) {
    RainScene scene(rainModel(), true, kScale);
    // The scene ticks at 32 updates a second, so one period is perPeriod ticks.
    const int perPeriod = static_cast<int>(32 * kGlassPeriod);
    // Ticking starts 3 seconds in (96 ticks), after one forced update at that time.
    const int start = 3 * 32;
    scene.update(true, start / 32.0);
    std::vector<std::uint8_t> frames[2];
    // Every step after the start is unforced, so both captured frames, one and two periods after
    // the start, are reached only by ticking.
    for (int k = start + 1; k <= start + 2 * perPeriod; ++k) {
        scene.update(false, k / 32.0);
        if (k == start + perPeriod) frames[0] = bytes(*render(scene));
        if (k == start + 2 * perPeriod) frames[1] = bytes(*render(scene));
    }
    // Fails if the loop never reached the first capture tick.
    ASSERT_FALSE(frames[0].empty());
    EXPECT_EQ(frames[0], frames[1]);
}

// Each iteration builds a fresh scene, so equal bytes for seed 7 come from the spec alone; seed 8
// must change the picture.
TEST(RainPixels, OneSpecDrawsTheSameBytesAndAnotherSeedDiffers) {
    const double t = 5.25;
    std::vector<std::uint8_t> frames[3];
    const std::uint64_t seeds[3] = {7, 7, 8};
    for (int i = 0; i < 3; ++i) {
        RainScene scene(rainModel(rainSpec(160, 6, seeds[i])), true, kScale);
        scene.update(true, t);
        frames[i] = bytes(*render(scene));
    }
    EXPECT_EQ(frames[0], frames[1]);
    EXPECT_NE(frames[0], frames[2]);
}

// The bead pass of pane 0 into a box of backing pixels at a time, read back as BGRA rows.
std::vector<std::uint8_t> passFrame(V2RainBeadPass& pass, const Rect& box, double t) {
    // The target is a new BGRA texture of the box's size, so nothing from an earlier call can
    // remain in it.
    auto device = layertest::device();
    auto target = device->makeTexture({gpu::TextureType::texture2D, gpu::PixelFormat::bgra8Unorm,
                                       static_cast<int>(box.width), static_cast<int>(box.height), 1,
                                       gpu::shaderRead | gpu::renderTarget});
    auto commands = device->makeCommandBuffer();
    EXPECT_TRUE(pass.encode(*commands, target, nullptr, 0, t));
    commands->commit();
    // readBytes must wait for the GPU to finish, or it could read a frame that is only partly
    // drawn.
    commands->waitUntilCompleted();
    return target->readBytes();
}

// The pane's bead layers alone, cropped to the box.
std::vector<std::uint8_t> beadLayersFrame(RainScene& scene, const Rect& box, double t) {
    // The forced update comes first and the other layers are hidden after it, so that the render
    // shows only the bead layers at t.
    scene.update(true, t);
    for (const auto& row : scene.layers->films)
        for (const LayerRef& l : row) l->setOpacity(0);
    for (const auto& row : scene.layers->residues)
        for (const LayerRef& l : row) l->setOpacity(0);
    for (const LayerRef& l : scene.layers->heads) l->setOpacity(0);
    for (const LayerRef& l : scene.layers->tails) l->setOpacity(0);
    scene.layers->containers[1]->setOpacity(0);
    const ImageRef image = render(scene);
    keep(*image, "rain-bead-layers");
    std::vector<std::uint8_t> out;
    // Crops the full W×H render to the box, 4 bytes per pixel and row by row, the same layout that
    // passFrame reads back.
    for (int y = static_cast<int>(box.y); y < static_cast<int>(box.maxY()); ++y)
        out.insert(out.end(), image->row(y) + 4 * static_cast<int>(box.x), image->row(y) + 4 * static_cast<int>(box.maxX()));
    return out;
}

TEST(RainPixels, TheBeadPassDrawsWhatThePanesBeadLayersShow) {
    const auto model = rainModel(rainSpec(240, 3));
    // Pane coordinates are multiplied by kScale below to turn them into backing pixels.
    const Rect pane = model->panes[0];  // dp = points here
    // The whole pane, and its lower right part: beads across the cut are clipped by the box.
    const Rect boxes[] = {{pane.x * kScale, pane.y * kScale, pane.width * kScale, pane.height * kScale},
                          {pane.x * kScale + 37, pane.y * kScale + 51, pane.width * kScale - 37, pane.height * kScale - 51}};
    for (const Rect& box : boxes) {
        // One pass and one scene are made per box and reused at both times.
        auto pass = std::make_shared<V2RainBeadPass>(*model, 0, layertest::device(), Rect{0, 0, kGlassWidth, kGlassHeight},
                                                     1, kScale, box);
        RainScene scene(model, true, kScale);
        for (const double t : {1.5, 6.25}) {
            const auto drawn = passFrame(*pass, box, t);
            const auto expected = beadLayersFrame(scene, box, t);
            ASSERT_EQ(drawn.size(), expected.size());
            // Allows up to 2 levels of difference per channel between the pass and the layers.
            EXPECT_LE(maxChannelDifference(drawn, expected), 2) << t;
            std::size_t covered = 0;
            // Byte 3 of each BGRA pixel is alpha; more than 200 covered pixels keeps the
            // comparison from being one of two empty frames.
            for (std::size_t i = 3; i < drawn.size(); i += 4) covered += drawn[i] > 0;
            EXPECT_GT(covered, 200u) << t;
        }
    }
}

TEST(RainPixels, ATimeWithoutVisibleBeadsGivesAClearedFrame) {
    const auto model = rainModel(rainSpec(1, 0));
    const Rect pane = model->panes[model->beadSlots[0].pane];
    const Rect box{pane.x * kScale, pane.y * kScale, pane.width * kScale, pane.height * kScale};
    auto pass = std::make_shared<V2RainBeadPass>(*model, model->beadSlots[0].pane, layertest::device(),
                                                 Rect{0, 0, kGlassWidth, kGlassHeight}, 1, kScale, box);
    // A second model built from the same spec is asked where the bead is visible.
    const auto reference = rainModel(rainSpec(1, 0));
    double shown = -1, absent = -1;
    // Scans 12 seconds in steps of 0.05 s (240 steps) and stops as soon as it has found both a
    // visible time and an absent time.
    for (int k = 0; k < 12 * 20 && (shown < 0 || absent < 0); ++k) {
        const double t = k / 20.0;
        (reference->beadDrop(0, t) ? shown : absent) = t;
    }
    // Without both kinds of time the checks below would prove nothing.
    ASSERT_GE(shown, 0);
    ASSERT_GE(absent, 0);
    auto device = layertest::device();
    auto target = device->makeTexture({gpu::TextureType::texture2D, gpu::PixelFormat::bgra8Unorm,
                                       static_cast<int>(box.width), static_cast<int>(box.height), 1,
                                       gpu::shaderRead | gpu::renderTarget});
    // The visible time is drawn first into the same texture, so an absent frame with any nonzero
    // byte would mean the pass left the old frame in place.
    for (const double t : {shown, absent}) {
        auto commands = device->makeCommandBuffer();
        ASSERT_TRUE(pass->encode(*commands, target, nullptr, 0, t));
        commands->commit();
        commands->waitUntilCompleted();
        const auto pixels = target->readBytes();
        const bool any = std::any_of(pixels.begin(), pixels.end(), [](std::uint8_t b) { return b != 0; });
        // Any nonzero byte counts as drawn; only the visible time may draw.
        EXPECT_EQ(any, t == shown) << t;
    }
}

}  // namespace
}  // namespace zorvik
