// The mesh warp off the main thread, as a render thread of the reference renderer draws it: a warped
// artwork, a breathing layer and a candle flame drawn on worker threads come out as they do on
// the main thread, also when one renderer's frames move from thread to thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/reference/scene_mesh.h"
#include "core/package/motion_error.h"
#include "tests/core/reference/modules/modules_test_support.h"

namespace zorvik {
namespace {

using test::maxChannelDifference;
using test::RGBA;

class MeshThreadsTest : public test::MainThreadTest {};

constexpr Rect kFrame{0, 0, 120, 90};

// Stripes across and down, so any displacement changes pixels.
ImageRef stripes(int width, int height) {
    return test::paintedImage(width, height, [](int x, int y) {
        return RGBA{(x / 6) % 2 ? 230 : 20, (y / 6) % 2 ? 200 : 40, 128, 255};
    });
}

// One draw of each mesh module at one time.
std::shared_ptr<LoadedScene> meshScene() {
    const std::string region = R"("region":{"left":0.2,"top":0.2,"right":0.8,"bottom":0.8})";
    return test::sceneWith(
        stripes(120, 90),
        R"({"loopSeconds":12,"warps":[{"kind":"WAVE","amplitudeDp":6,"cyclesPerLoop":1,)" + region +
            R"(}],)"
            R"("breathingLayers":[{"res":"patch.png",)" +
            region +
            R"(,"chest":{"left":0.3,"top":0.4,"right":0.7,"bottom":0.8},"rise":0.15,"cyclesPerLoop":1,"sighAt":-1}],)"
            R"("candleFlames":[{"res":"flame.png","region":{"left":0.45,"top":0.3,"right":0.55,"bottom":0.6},)"
            R"("wickU":0.5,"wickV":0.6,"leanFraction":1}]})",
        nullptr, {{"patch.png", stripes(60, 60)}, {"flame.png", stripes(12, 30)}});
}

using Draw = std::function<void(SceneRenderer&, BitmapContext&, double)>;

struct Module {
    const char* name;
    Draw draw;
};

const Module kModules[] = {
    {"warp",
     [](SceneRenderer& r, BitmapContext& c, double t) {
         r.drawWarpedArtwork(r.scene->images().at("master.png"), c, kFrame, kFrame.width, kFrame.height, t);
     }},
    {"breathing layer", [](SceneRenderer& r, BitmapContext& c,
                           double t) { r.drawBreathingLayers(c, kFrame, kFrame.width, kFrame.height, t); }},
    {"candle flame", [](SceneRenderer& r, BitmapContext& c,
                        double t) { r.drawCandleFlames(c, kFrame, kFrame.width, kFrame.height, t); }},
};

ImageRef drawn(SceneRenderer& renderer, const Draw& draw, double time) {
    auto canvas = test::flippedCanvas(120, 90);
    draw(renderer, *canvas, time);
    return canvas->makeImage();
}

// Runs `work` on a thread of its own and waits for it.
void onWorker(const std::function<void()>& work) {
    std::thread(work).join();
}

TEST_F(MeshThreadsTest, WarpBreathingAndFlameDrawOnWorkerThreadsAsOnTheMainThread) {
    const auto scene = meshScene();
    for (const Module& module : kModules) {
        SCOPED_TRACE(module.name);
        SceneRenderer reference(scene);
        const ImageRef still = drawn(reference, module.draw, 0), moved = drawn(reference, module.draw, 3);
        ASSERT_FALSE(reference.renderingError);
        ASSERT_GT(maxChannelDifference(*still, *moved), 100) << "the mesh moves something between the two times";

        // A renderer made on one worker, its frames drawn there and on another worker in turn.
        std::unique_ptr<SceneRenderer> renderer;
        ImageRef first, second, third;
        onWorker([&] {
            renderer = std::make_unique<SceneRenderer>(scene);
            first = drawn(*renderer, module.draw, 3);
        });
        onWorker([&] { second = drawn(*renderer, module.draw, 0); });
        onWorker([&] { third = drawn(*renderer, module.draw, 3); });
        EXPECT_FALSE(renderer->renderingError);
        test::keepFrame(*first, std::string("worker-") + module.name);
        EXPECT_LE(maxChannelDifference(*first, *moved), 1);
        EXPECT_LE(maxChannelDifference(*second, *still), 1);
        EXPECT_LE(maxChannelDifference(*third, *moved), 1);
        onWorker([&] { renderer.reset(); });
    }
}

// Several worker threads at once, each with its own renderer: the device they share takes one
// step at a time and every frame comes out whole.
TEST_F(MeshThreadsTest, WorkersAtOnceTakeTurnsOnTheirDevice) {
    const auto scene = meshScene();
    SceneRenderer reference(scene);
    const ImageRef expected = drawn(reference, kModules[0].draw, 3);
    constexpr int kWorkers = 4, kFrames = 5;
    int worst[kWorkers] = {};
    bool failed[kWorkers] = {};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            SceneRenderer renderer(scene);
            for (int k = 0; k < kFrames; ++k)
                worst[w] = std::max(worst[w], maxChannelDifference(*drawn(renderer, kModules[0].draw, 3), *expected));
            failed[w] = renderer.renderingError != nullptr;
        });
    for (std::thread& worker : workers) worker.join();
    for (int w = 0; w < kWorkers; ++w) {
        EXPECT_FALSE(failed[w]) << w;
        EXPECT_LE(worst[w], 1) << w;
    }
}

// A mesh made on the main thread draws on the device the main thread keeps, so it stays there.
TEST_F(MeshThreadsTest, AMainThreadMeshStaysOnTheMainThread) {
    SceneMesh mesh;
    const ImageRef source = stripes(8, 8);
    std::optional<MotionError::Case> failure;
    onWorker([&] {
        try {
            mesh.warpCanvas(source, 1, 1, 8, 8, [](double u, double v) { return Point{8 * u, 8 * v}; });
        } catch (const MotionError& error) {
            failure = error.errorCase();
        }
    });
    EXPECT_EQ(failure, MotionError::Case::unsupported);
    EXPECT_TRUE(mesh.sources.empty()) << "no GPU work";
    EXPECT_EQ(mesh.warpCanvas(source, 1, 1, 8, 8, [](double u, double v) { return Point{8 * u, 8 * v}; })->width(), 8);
}

}  // namespace
}  // namespace zorvik
