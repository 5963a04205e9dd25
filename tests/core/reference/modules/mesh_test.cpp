// The GPU mesh warp on the headless device: identity, reuse of the target and the sources,
// folded grids, grids off the canvas and the sizes of the target.

#include <gtest/gtest.h>

#include <cmath>

#include "core/reference/scene_mesh.h"
#include "core/package/motion_error.h"
#include "platform/gpu/library.h"
#include "platform/gpu/texture.h"
#include "tests/core/reference/modules/modules_test_support.h"

namespace zorvik {
namespace {

using test::expectNear;
using test::pixel;
using test::RGBA;

class SceneMeshTest : public test::MainThreadTest {};

// Every pixel distinct enough to show a shift or a flip.
ImageRef gradientImage(int width, int height) {
    return test::paintedImage(width, height, [=](int x, int y) {
        return RGBA{x * 255 / (width - 1), y * 255 / (height - 1), 128, 255};
    });
}

MotionError::Case errorCaseOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const MotionError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "no MotionError";
    return MotionError::Case::invalid;
}

TEST_F(SceneMeshTest, IdentityReturnsTheSourceTopRowFirst) {
    SceneMesh mesh;
    const ImageRef source = gradientImage(16, 8);
    const ImageRef out = mesh.warpCanvas(source, 4, 4, 16, 8, [](double u, double v) { return Point{u * 16, v * 8}; });
    ASSERT_EQ(out->width(), 16);
    ASSERT_EQ(out->height(), 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            expectNear(pixel(*out, x, y), pixel(*source, x, y), 1, "identity at " + std::to_string(x) + "," + std::to_string(y));
}

TEST_F(SceneMeshTest, TargetAndSourcesAreReused) {
    SceneMesh mesh;
    const ImageRef source = gradientImage(16, 8);
    const auto identity = [](double u, double v) { return Point{u * 16, v * 8}; };
    const ImageRef first = mesh.warpCanvas(source, 2, 2, 16, 8, identity);
    const auto target = mesh.output;
    const std::vector<std::uint8_t> firstBytes(first->data(), first->data() + first->byteCount());
    mesh.warpCanvas(source, 2, 2, 16, 8, [](double u, double v) { return Point{u * 8, v * 4}; });
    EXPECT_EQ(mesh.output, target) << "same size, same target";
    EXPECT_EQ(mesh.sources.size(), 1u) << "one upload per image";
    mesh.warpCanvas(source, 2, 2, 12, 6, identity);
    EXPECT_NE(mesh.output, target);
    EXPECT_EQ(mesh.storage.size(), 12u * 6 * 4);
    EXPECT_TRUE(std::equal(firstBytes.begin(), firstBytes.end(), first->data())) << "earlier image unchanged";
    // Equal contents in another image object are another upload.
    mesh.warpCanvas(gradientImage(16, 8), 2, 2, 16, 8, identity);
    EXPECT_EQ(mesh.sources.size(), 2u);
}

TEST_F(SceneMeshTest, FoldedGridShowsTheLaterTriangles) {
    SceneMesh mesh;
    // Left half red, right half blue; both cells of a 2 × 1 grid folded onto the same area.
    const ImageRef source =
        test::paintedImage(16, 4, [](int x, int) { return x < 8 ? RGBA{255, 0, 0, 255} : RGBA{0, 0, 255, 255}; });
    const ImageRef out = mesh.warpCanvas(source, 2, 1, 16, 4, [](double u, double v) {
        return Point{16 * (1 - std::fabs(2 * u - 1)), v * 4};
    });
    expectNear(pixel(*out, 8, 2), {0, 0, 255, 255}, 1, "the second cell is on top");
    expectNear(pixel(*out, 2, 2), {0, 0, 255, 255}, 1, "the second cell is on top");
}

TEST_F(SceneMeshTest, PatchesOffTheCanvasAndTargetSizes) {
    SceneMesh mesh;
    const ImageRef source = gradientImage(8, 8);
    const auto off = mesh.warpedPatch(source, 2, 2, 32, 32, [](double u, double v) { return Point{100 + u, 100 + v}; });
    EXPECT_FALSE(off);
    EXPECT_FALSE(mesh.output) << "no GPU work";
    EXPECT_TRUE(mesh.sources.empty());
    const auto nan = mesh.warpedPatch(source, 2, 2, 32, 32, [](double u, double) { return Point{u == 1 ? NAN : u, 0}; });
    EXPECT_FALSE(nan);

    // The patch covers the grid's bounds grown by one pixel, inside the canvas.
    const auto patch = mesh.warpedPatch(source, 2, 2, 32, 32, [](double u, double v) { return Point{4.5 + 8 * u, 30 + 8 * v}; });
    ASSERT_TRUE(patch);
    EXPECT_EQ(patch->second, (Rect{3, 29, 11, 3}));
    EXPECT_EQ(patch->first->width(), 11);

    const auto line = [](double u, double v) { return Point{0.2 * u, 4 * v}; };
    EXPECT_EQ(mesh.warp(source, 1, 1, line, {0, 0, 0.2, 4})->width(), 1);
    EXPECT_EQ(errorCaseOf([&] { mesh.warp(source, 1, 1, line, {0, 0, 0, 4}); }), MotionError::Case::exportFailed);
    EXPECT_EQ(errorCaseOf([&] { mesh.warp(source, 1, 1, line, {0, 0, INFINITY, 4}); }), MotionError::Case::exportFailed);
    EXPECT_EQ(errorCaseOf([&] { mesh.warpCanvas(source, 1, 1, 0.5, -1, line); }), MotionError::Case::exportFailed);
}

TEST_F(SceneMeshTest, SharedPairsPerColourFormat) {
    EXPECT_NO_THROW(SceneMesh::Shared::check());
    SceneMesh mesh;
    EXPECT_EQ(mesh.pipeline->colorFormat(), gpu::PixelFormat::rgba8Unorm);
    const SceneMesh::Shared bgra = SceneMesh::Shared::make(gpu::PixelFormat::bgra8Unorm);
    EXPECT_EQ(bgra.pipeline->colorFormat(), gpu::PixelFormat::bgra8Unorm);
    EXPECT_EQ(bgra.device, mesh.device);
    // The device keeps one pipeline per format: asking again gives the same one.
    EXPECT_EQ(SceneMesh::Shared::make(gpu::PixelFormat::rgba8Unorm).pipeline, mesh.pipeline);
}

}  // namespace
}  // namespace zorvik
