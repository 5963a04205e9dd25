// The reference renderer's artwork on this machine (llvmpipe where there is no GPU): the warped
// artwork through the GPU mesh against a flat Cairo draw of the same master into the same rect
// (the WebP master's own layout, which Cairo converts on every draw, and for comparison the
// same pixels in Cairo's layout), and a frame without warps (the cached flat background)
// against one draw of a 1080p image. GPU work runs on llvmpipe's threads, so every case is
// timed in process CPU time.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/ratio_reporter.h"
#include "base/dispatch.h"
#include "core/layertree/image_drawing.h"
#include "core/reference/scene_mesh.h"
#include "core/reference/scene_renderer.h"
#include "core/package/loaded_scene.h"
#include "tests/core/reference/modules/modules_test_support.h"

namespace zorvik {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Gradients under a 64-pixel checker, so a shift or a blur changes every pixel; in Cairo's own
// layout, as decoded masters are, so no case pays for a conversion the others skip.
ImageRef patterned(int width, int height) {
    const ImageRef rgba = test::paintedImage(width, height, [](int x, int y) {
        return test::RGBA{x & 0xFF, y & 0xFF, ((x / 64) + (y / 64)) % 2 ? 220 : 40, 255};
    });
    return drawnBitmap(*rgba, width, height, {0, 0, double(width), double(height)}, InterpolationQuality::none)
        ->makeImage();
}

std::shared_ptr<LoadedScene> sceneOf(const ImageRef& master, const char* sceneJSON) {
    return test::sceneWith(master, sceneJSON);
}

std::unique_ptr<BitmapContext> canvas() {
    auto context = std::make_unique<BitmapContext>(kWidth, kHeight, BitmapLayout::rgbaPremultipliedLast);
    context->translate(0, kHeight);
    context->scale(1, -1);
    context->setInterpolationQuality(InterpolationQuality::high);
    return context;
}

// A 3840×2160 master is a version-2 WebP master: R, G, B and an unused byte kept at 255, as the
// package's master preparation maps it.
const ImageRef& master4K() {
    static const ImageRef image = [] {
        const ImageRef rgba = test::paintedImage(3840, 2160, [](int x, int y) {
            return test::RGBA{x & 0xFF, y & 0xFF, ((x / 64) + (y / 64)) % 2 ? 220 : 40, 255};
        });
        Image::Description d;
        d.width = rgba->width();
        d.height = rgba->height();
        d.bytesPerRow = rgba->bytesPerRow();
        d.format = PixelFormat::rgba8;
        d.alphaInfo = AlphaInfo::noneSkipLast;
        return Image::make(d, std::vector<std::uint8_t>(rgba->data(), rgba->data() + rgba->byteCount()));
    }();
    return image;
}

// The same master in Cairo's own layout, as a decoded PNG is: a flat draw without conversion.
const ImageRef& nativeMaster4K() {
    static const ImageRef image = patterned(3840, 2160);
    return image;
}

constexpr const char* kWarps = R"({"loopSeconds":12,"warps":[
    {"kind":"SWAY","region":{"left":0.05,"top":0.4,"right":0.45,"bottom":0.95},"amplitudeDp":12,"cyclesPerLoop":2},
    {"kind":"WAVE","region":{"left":0.5,"top":0.6,"right":0.98,"bottom":0.98},"amplitudeDp":6,"cyclesPerLoop":3},
    {"kind":"DRIFT","region":{"left":0.1,"top":0.05,"right":0.9,"bottom":0.35},"amplitudeDp":20,"cyclesPerLoop":1}]})";

void warpedArtwork(benchmark::State& state) {
    MainQueue::shared().adoptCurrentThread();
    SceneRenderer renderer(sceneOf(master4K(), kWarps));
    auto context = canvas();
    double t = 0;
    renderer.drawArtwork(*context, kWidth, kHeight, t);  // the one upload of the master
    if (renderer.renderingError) state.SkipWithError("the mesh warp failed");
    for (auto _ : state) {
        renderer.drawArtwork(*context, kWidth, kHeight, t += 1.0 / 30);
        MainQueue::shared().runPending();
    }
}
BENCHMARK(warpedArtwork)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The GPU warp alone, without drawing its image into the canvas: where the warped case's time goes.
void meshWarpOnly(benchmark::State& state) {
    MainQueue::shared().adoptCurrentThread();
    SceneRenderer renderer(sceneOf(master4K(), kWarps));
    auto context = canvas();
    renderer.drawArtwork(*context, kWidth, kHeight, 0);
    if (!renderer.mesh) state.SkipWithError("the mesh warp failed");
    const Rect artwork = renderer.artworkRect(kWidth, kHeight);
    double t = 0;
    for (auto _ : state) {
        t += 1.0 / 30;
        benchmark::DoNotOptimize(renderer.mesh->warp(
            master4K(), 16, 32, [&](double u, double v) { return renderer.warpedArtworkPoint(u, v, t, artwork); },
            {0, 0, kWidth, kHeight}));
        MainQueue::shared().runPending();
    }
}
BENCHMARK(meshWarpOnly)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void flatMasterDraw(benchmark::State& state) {
    SceneRenderer renderer(sceneOf(master4K(), R"({"loopSeconds":12})"));
    auto context = canvas();
    for (auto _ : state) renderer.drawImage(*context, *master4K(), {0, 0, kWidth, kHeight});
}
BENCHMARK(flatMasterDraw)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void flatNativeMasterDraw(benchmark::State& state) {
    SceneRenderer renderer(sceneOf(nativeMaster4K(), R"({"loopSeconds":12})"));
    auto context = canvas();
    for (auto _ : state) renderer.drawImage(*context, *nativeMaster4K(), {0, 0, kWidth, kHeight});
}
BENCHMARK(flatNativeMasterDraw)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void frameWithoutWarps(benchmark::State& state) {
    SceneRenderer renderer(sceneOf(master4K(), R"({"loopSeconds":12})"));
    auto context = canvas();
    double t = 0;
    renderer.draw(*context, kWidth, kHeight, t);  // renders the flat background once
    for (auto _ : state) renderer.draw(*context, kWidth, kHeight, t += 1.0 / 30);
}
BENCHMARK(frameWithoutWarps)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void drawOne1080pImage(benchmark::State& state) {
    static const ImageRef image = patterned(kWidth, kHeight);
    SceneRenderer renderer(sceneOf(image, R"({"loopSeconds":12})"));
    auto context = canvas();
    for (auto _ : state) renderer.drawImage(*context, *image, {0, 0, kWidth, kHeight});
}
BENCHMARK(drawOne1080pImage)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
    return runWithRatios(
        argc, argv,
        {{"warpedArtwork", "flatMasterDraw", "warped artwork / flat drawImage of the WebP master", 3.0},
         {"warpedArtwork", "flatNativeMasterDraw", "warped artwork / flat drawImage of a native-layout master", 3.0},
         {"frameWithoutWarps", "drawOne1080pImage", "frame without warps / one 1080p drawImage", 1.2}});
}
