// The GPU background on the headless device: its band, its grid and its frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "core/reference/metal_background.h"
#include "tests/core/reference/modules/modules_test_support.h"
#include "core/reference/scene_renderer.h"
#include "core/package/motion_error.h"
#include "platform/gpu/device.h"
#include "platform/gpu/texture.h"

namespace zorvik::test {
namespace {

class MetalBackgroundTest : public MainThreadTest {
protected:
    // Runs the main queue until the GPU has finished everything submitted.
    static void finishFrames(const std::shared_ptr<gpu::Device>& device) {
        // Waiting for the GPU first means the completion blocks it posts are already queued when
        // runPending drains the main queue.
        device->waitUntilIdle();
        MainQueue::shared().runPending();
    }
};

ImageRef gradient(int width, int height) {
    // Red steps 4 per column and green 5 per row, both wrapping at 256, with blue fixed and full
    // opacity, so neighbouring pixels differ.
    return paintedImage(width, height, [](int x, int y) { return RGBA{(x * 4) & 0xFF, (y * 5) & 0xFF, 160, 255}; });
}

TEST_F(MetalBackgroundTest, WithoutWarpsAFrameMatchesTheCompositor) {
    const auto scene = sceneWith(gradient(64, 48), R"({"loopSeconds": 12})");
    MetalBackground background(scene, true, 64, 48);
    // With no warps the band covers the whole 64 × 48 master.
    EXPECT_EQ(background.sourceRect, (Rect{0, 0, 64, 48}));
    const auto layer = MetalLayer::offscreen(background.mesh->device, 64, 48);
    int calls = 0;
    bool succeeded = false, onMain = false;
    // render returns true once a frame is submitted. Its completion has to run exactly once,
    // report success and run on the main thread.
    ASSERT_TRUE(background.render(
        *layer,
        [&](bool ok) {
            ++calls;
            succeeded = ok;
            onMain = MainQueue::shared().isMainThread();
        },
        64, 48, 0));
    finishFrames(background.mesh->device);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(succeeded);
    EXPECT_TRUE(onMain);

    SceneRenderer renderer(scene);
    // This matches the true given to the background, so both paths place the artwork alike.
    renderer.fitArtwork = true;
    const ImageRef cpu = renderer.render(64, 48, 0);
    const std::vector<std::uint8_t> gpu = layer->texture->readBytes();
    int worst = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            // The texture holds tightly packed BGRA rows of 64 × 4 bytes; each channel may differ
            // from the CPU frame by at most 2.
            const std::uint8_t* p = gpu.data() + (static_cast<std::size_t>(y) * 64 + x) * 4;  // B, G, R, A
            const RGBA expected = pixel(*cpu, x, y);
            worst = std::max({worst, std::abs(p[2] - expected.r), std::abs(p[1] - expected.g),
                              std::abs(p[0] - expected.b), std::abs(p[3] - expected.a)});
        }
    EXPECT_LE(worst, 2);
}

// The target's BGRA bytes as an image.
ImageRef targetImage(const gpu::Texture& texture) {
    Image::Description d;
    d.width = texture.width();
    d.height = texture.height();
    d.bytesPerRow = static_cast<std::size_t>(d.width) * 4;
    d.format = PixelFormat::bgra8;
    // The target's bytes are premultiplied BGRA with alpha in the first slot of the word, which is
    // how they are read back.
    d.alphaInfo = AlphaInfo::premultipliedFirst;
    return Image::make(d, texture.readBytes());
}

TEST_F(MetalBackgroundTest, AWarpMovesTheArtworkWhereItsRegionLies) {
    const auto still = sceneWith(checkerImage(128, 96, 8), R"({"loopSeconds": 12})");
    const auto swaying = sceneWith(checkerImage(128, 96, 8), R"({"loopSeconds": 12, "warps": [
        {"kind": "WAVE", "region": {"left": 0.3, "top": 0.3, "right": 0.7, "bottom": 0.7}, "amplitudeDp": 40,
         "cyclesPerLoop": 1}]})");
    MetalBackground flat(still, true, 128, 96);
    MetalBackground warped(swaying, true, 128, 96);
    const auto flatLayer = MetalLayer::offscreen(flat.mesh->device, 128, 96);
    // Both layers are made on flat's device, and the warped background renders into one of them.
    const auto warpedLayer = MetalLayer::offscreen(flat.mesh->device, 128, 96);
    // Both frames are drawn at t = 2 s, when the one-cycle wave is away from rest.
    ASSERT_TRUE(flat.render(*flatLayer, nullptr, 128, 96, 2));
    ASSERT_TRUE(warped.render(*warpedLayer, nullptr, 128, 96, 2));
    finishFrames(flat.mesh->device);
    const ImageRef a = targetImage(*flatLayer->texture), b = targetImage(*warpedLayer->texture);
    keepFrame(*b, "metal-background-wave");
    // The region covers roughly x 38…90 and y 29…67 in points. Pixel (2, 2) lies outside it, while
    // the block probed below lies inside.
    EXPECT_EQ(pixel(*a, 2, 2), pixel(*b, 2, 2)) << "outside the region";
    int moved = 0;
    for (int y = 36; y < 60; ++y)
        for (int x = 48; x < 80; ++x) moved += pixel(*a, x, y) != pixel(*b, x, y);
    EXPECT_GT(moved, 100) << "inside the region";
}

TEST_F(MetalBackgroundTest, TheGridStartsAtTheArtworksTopLeftAndHasEveryTriangle) {
    // A wide master fitted into a square view: the artwork sits in (0, 75, 200, 50).
    MetalBackground background(sceneWith(gradient(400, 100), R"({"loopSeconds": 12})"), true, 200, 200);
    const Rect a = background.renderer->artworkRect(200, 200);
    ASSERT_EQ(a, (Rect{0, 75, 200, 50}));
    EXPECT_EQ(background.sourceRect.minY(), 0) << "an artwork below the top starts its band at row 0";
    // A grid of 16 columns by 32 rows with two triangles per cell gives 16 × 32 × 6 = 3072
    // vertices.
    const auto vertices = background.vertices(200, 200, 3);
    ASSERT_TRUE(vertices);
    ASSERT_EQ(vertices->size(), 3072u);
    // Positions are in clip space: x = 0 / 200 × 2 − 1 = −1 and y = 1 − 75 / 200 × 2 = 0.25, with
    // u starting at 0.
    EXPECT_FLOAT_EQ((*vertices)[0].position[0], static_cast<float>(a.minX() / 200 * 2 - 1));
    EXPECT_FLOAT_EQ((*vertices)[0].position[1], static_cast<float>(1 - a.minY() / 200 * 2));
    EXPECT_FLOAT_EQ((*vertices)[0].uv[0], 0);
    // The second vertex of the first triangle is one row down, the third one row down and across.
    EXPECT_FLOAT_EQ((*vertices)[1].position[1], static_cast<float>(1 - (75 + 50.0 / 32) / 200 * 2));
    // Each column step is 200 / 16 = 12.5 points, putting the third vertex at clip x −0.875.
    EXPECT_FLOAT_EQ((*vertices)[2].position[0], static_cast<float>(200.0 / 16 / 200 * 2 - 1));
}

TEST_F(MetalBackgroundTest, ATallArtworkUploadsOnlyTheRowsTheViewShows) {
    // 100 × 400 filling a 200 × 200 view: 200 × 800 points, centred, 4 points per master row.
    MetalBackground background(sceneWith(gradient(100, 400), R"({"loopSeconds": 12})"), false, 200, 200);
    // The artwork is (0, −300, 200, 800), and m is a 2-point margin.
    const Rect a = background.renderer->artworkRect(200, 200);
    const double m = 2;
    // The band runs from floor(298 / 800 × 400) = 149 to ceil(502 / 800 × 400) = 251, so 102 of
    // the 400 rows are uploaded.
    EXPECT_EQ(background.sourceRect.minY(), std::floor((-a.minY() - m) / a.height * 400));
    EXPECT_EQ(background.sourceRect.maxY(), std::ceil((m + 200 - a.minY()) / a.height * 400));
    EXPECT_LT(background.sourceRect.height, 400);
    // Both the CPU crop and the GPU texture hold only the band's rows.
    EXPECT_EQ(background.crop->height(), static_cast<int>(background.sourceRect.height));
    EXPECT_EQ(background.texture->height(), static_cast<int>(background.sourceRect.height));
}

TEST_F(MetalBackgroundTest, WithoutADrawableNothingIsSubmittedAndNoCompletionRuns) {
    MetalBackground background(sceneWith(gradient(32, 32), R"({"loopSeconds": 12})"), true, 32, 32);
    // A default MetalLayer has no drawable to render into.
    MetalLayer empty;
    int calls = 0;
    // render returns false and submits nothing, so the completion never runs.
    EXPECT_FALSE(background.render(empty, [&](bool) { ++calls; }, 32, 32, 0));
    finishFrames(background.mesh->device);
    EXPECT_EQ(calls, 0);
}

TEST_F(MetalBackgroundTest, WarpsBeyondRangeTakeTheWholeMasterAndDrawNoFrame) {
    // Two amplitudes whose sum is infinite: no band can be worked out, the whole master is kept.
    const char* endless = R"({"loopSeconds": 12, "warps": [
        {"kind": "SWAY", "region": {"left": 0, "top": 0, "right": 1, "bottom": 1}, "amplitudeDp": 1e308},
        {"kind": "SWAY", "region": {"left": 0, "top": 0, "right": 1, "bottom": 1}, "amplitudeDp": 1e308}]})";
    MetalBackground whole(sceneWith(gradient(100, 400), endless), false, 200, 200);
    // The whole 100 × 400 master is kept instead of a band.
    EXPECT_EQ(whole.sourceRect, (Rect{0, 0, 100, 400}));

    // A displacement beyond float range: the frame is refused.
    const char* huge = R"({"loopSeconds": 12, "warps": [
        {"kind": "SWAY", "region": {"left": 0, "top": 0, "right": 1, "bottom": 1}, "amplitudeDp": 1e300,
         "cyclesPerLoop": 1}]})";
    MetalBackground far(sceneWith(gradient(64, 64), huge), true, 64, 64);
    const auto layer = MetalLayer::offscreen(far.mesh->device, 64, 64);
    // vertices comes back empty when a vertex would leave float range.
    ASSERT_FALSE(far.vertices(64, 64, 3));
    int calls = 0;
    // The refused frame returns false and its completion is never called.
    EXPECT_FALSE(far.render(*layer, [&](bool) { ++calls; }, 64, 64, 3));
    finishFrames(far.mesh->device);
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace zorvik::test
