// The signature emitter in a 1080p frame: what its pass costs over the image draws it makes,
// and what the fold and the snapshots do to frames far into scene time and to jumps back.
// Everything is timed in process CPU time (the machine is shared).

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "base/dispatch.h"
#include "core/reference/metal_background.h"
#include "core/reference/scene_renderer.h"
#include "core/reference/signature_emitter.h"
#include "platform/gpu/device.h"
#include "platform/layers/layer.h"
#include "platform/layers/gl/layer_renderer.h"
#include "tests/core/reference/modules/modules_test_support.h"

namespace zorvik {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Snow with halos and lanterns rising additively: far more births than 600 live particles
// allow, so the emitter stays full.
const std::string kSignature = R"({"layers": [
  {"tuning": {"haloScale": 1.6, "haloAlpha": 0.4, "fadeIn": 0.5, "fadeOut": 1, "sway": 12},
   "config": {"groups": [{"placement": "FULL_AREA", "cells": [
     {"texture": "SNOWFLAKE", "colors": [4294967295, 3439329279], "lifetime": 7, "lifetimeRange": 1,
      "birthRate": 200, "velocity": 30, "velocityRange": 10, "emissionLongitude": 1.5707963267948966,
      "emissionRange": 0.4, "spin": 0.4, "spinRange": 0.6, "scale": 0.1, "scaleRange": 0.03}]}]}},
  {"tuning": {"haloScale": 2, "haloAlpha": 0.5},
   "config": {"groups": [{"placement": "FULL_AREA", "blend": "ADDITIVE", "cells": [
     {"texture": "LANTERN", "colors": [4294944000], "lifetime": 7, "birthRate": 60, "velocity": 20,
      "emissionLongitude": -1.5707963267948966, "scale": 0.12, "scaleRange": 0.04}]}]}}]})";

// One kind of particle, opaque all its life and slow enough to stay on the canvas, so that any
// two moments of a full emitter draw the same amount.
const std::string kSnowOnly = R"({"layers": [
  {"tuning": {"sway": 12},
   "config": {"groups": [{"placement": "FULL_AREA", "cells": [
     {"texture": "SNOWFLAKE", "colors": [4294967295], "lifetime": 7, "lifetimeRange": 1,
      "birthRate": 200, "velocity": 5, "velocityRange": 2, "emissionLongitude": 1.5707963267948966,
      "emissionRange": 0.4, "spin": 0.4, "spinRange": 0.6, "scale": 0.06, "scaleRange": 0.02}]}]}}]})";

std::shared_ptr<LoadedScene> snowScene() {
    return test::sceneWith(test::solidImage(8, 8, {60, 80, 100, 255}), R"({"loopSeconds": 12})", nullptr, {},
                           SceneNode::decode(kSnowOnly));
}

std::shared_ptr<LoadedScene> emitterScene() {
    const ImageRef master = test::solidImage(kWidth, kHeight, {60, 80, 100, 255});
    const ImageRef foreground = test::paintedImage(kWidth / 4, kHeight / 4, [](int x, int) {
        return x < kWidth / 16 ? test::RGBA{20, 20, 20, 255} : test::RGBA{0, 0, 0, 0};
    });
    return test::sceneWith(master, R"({"loopSeconds": 12})", nullptr, {}, SceneNode::decode(kSignature), foreground);
}

std::unique_ptr<BitmapContext> canvas() { return test::flippedCanvas(kWidth, kHeight); }

void emitterFrame(benchmark::State& state) {
    SceneRenderer renderer(emitterScene());
    auto context = canvas();
    double t = 30;
    renderer.draw(*context, kWidth, kHeight, t);
    // Births come before deaths in a step, so a full emitter ends its steps a few short of 600.
    if (renderer.signatureEmitter->particles().size() < 590) state.SkipWithError("the emitter is not full");
    for (auto _ : state) renderer.draw(*context, kWidth, kHeight, t += 1.0 / 60);
}
BENCHMARK(emitterFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The same frame's image draws, made straight: the flat background, every halo and texture
// with the emitter's transform, alpha and blend, and the foreground.
struct Draw {
    const Image* image;
    double x, y, angle, alpha;
    BlendMode blend;
    Rect rect;
};

void sameDrawsStraight(benchmark::State& state) {
    SceneRenderer renderer(emitterScene());
    auto context = canvas();
    renderer.draw(*context, kWidth, kHeight, 30);
    const SignatureEmitter& emitter = *renderer.signatureEmitter;
    std::vector<Draw> draws;
    const double d = emitter.density();
    for (std::int64_t depth = 0; depth <= 2; ++depth)
        for (const auto& p : emitter.particles()) {
            const auto& cell = emitter.cells()[static_cast<std::size_t>(p.cell)];
            if (cell.depth != depth) continue;
            const double o = d * p.scale, w = o * cell.texture->width(), h = o * cell.texture->height();
            if (cell.halo) {
                const double s = w * cell.value("haloScale");
                draws.push_back({cell.halo.get(), p.x, p.y, 0, 0.4, BlendMode::plusLighter, {-s / 2, -s / 2, s, s}});
            }
            draws.push_back({cell.texture.get(), p.x, p.y, p.rotation, 0.8,
                             cell.additive ? BlendMode::plusLighter : BlendMode::normal, {-w / 2, -h / 2, w, h}});
        }
    const ImageRef& background = renderer.flatBackground->image;
    const ImageRef& foreground = renderer.scene->foreground();
    for (auto _ : state) {
        renderer.drawImage(*context, *background, {0, 0, kWidth, kHeight});
        for (const Draw& draw : draws) {
            context->saveGState();
            context->translate(draw.x, draw.y);
            context->setBlendMode(draw.blend);
            context->setAlpha(draw.alpha);
            context->rotate(draw.angle);
            renderer.drawImage(*context, *draw.image, draw.rect);
            context->restoreGState();
        }
        renderer.drawImage(*context, *foreground, {0, 0, kWidth, kHeight});
    }
}
BENCHMARK(sameDrawsStraight)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// One frame of the emitter alone (advance by 1/60 s and draw) at two scene times.
void frameAt(benchmark::State& state, double start) {
    SceneRenderer renderer(snowScene());
    SignatureEmitter emitter(renderer.scene->signature(), renderer, kWidth, kHeight);
    auto context = canvas();
    double t = start;
    emitter.advance(t);
    for (auto _ : state) {
        emitter.advance(t += 1.0 / 60);
        emitter.draw(*context);
    }
}
void frameAtTen(benchmark::State& state) { frameAt(state, 10); }
void frameAtBillion(benchmark::State& state) { frameAt(state, 1e9); }
BENCHMARK(frameAtTen)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->MinTime(2);
BENCHMARK(frameAtBillion)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->MinTime(2);

// A fresh emitter brought to a time: warm-up and every step up to the folded time.
void coldAdvance(benchmark::State& state, double t) {
    SceneRenderer renderer(snowScene());
    for (auto _ : state) {
        SignatureEmitter emitter(renderer.scene->signature(), renderer, kWidth, kHeight);
        emitter.advance(t);
        benchmark::DoNotOptimize(emitter.particles().data());
    }
}
void coldToBillion(benchmark::State& state) { coldAdvance(state, 1e9); }
void coldToFolded(benchmark::State& state) { coldAdvance(state, 1e9 - 600 * std::floor(1e9 / 600)); }
BENCHMARK(coldToBillion)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(3);
BENCHMARK(coldToFolded)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(3);

// A frame that steps back by one frame (from the snapshot 10 s before, 5 s of steps at the
// middle of an interval) against a frame that steps forward by one, both drawn.
void oneFrame(benchmark::State& state, bool back) {
    SceneRenderer renderer(snowScene());
    SignatureEmitter emitter(renderer.scene->signature(), renderer, kWidth, kHeight);
    auto context = canvas();
    const double t = 15;
    emitter.advance(t);
    for (auto _ : state) {
        state.PauseTiming();
        emitter.advance(back ? t : t - 1.0 / 60);
        state.ResumeTiming();
        emitter.advance(back ? t - 1.0 / 60 : t);
        emitter.draw(*context);
    }
}
void jumpBackFrame(benchmark::State& state) { oneFrame(state, true); }
void forwardFrame(benchmark::State& state) { oneFrame(state, false); }
BENCHMARK(jumpBackFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(forwardFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The GPU background: a frame through the warped grid against a full redraw of the still as
// one textured quad by the layer renderer, the master at the view's size in both.
const ImageRef& viewSizedMaster() {
    static const ImageRef image = test::paintedImage(kWidth, kHeight, [](int x, int y) {
        return test::RGBA{x & 0xFF, y & 0xFF, ((x / 64) + (y / 64)) % 2 ? 220 : 40, 255};
    });
    return image;
}

void metalBackgroundFrame(benchmark::State& state) {
    MainQueue::shared().adoptCurrentThread();
    const auto scene = test::sceneWith(viewSizedMaster(), R"({"loopSeconds": 12, "warps": [
        {"kind": "SWAY", "region": {"left": 0.05, "top": 0.4, "right": 0.45, "bottom": 0.95}, "amplitudeDp": 12,
         "cyclesPerLoop": 2},
        {"kind": "WAVE", "region": {"left": 0.5, "top": 0.6, "right": 0.98, "bottom": 0.98}, "amplitudeDp": 6,
         "cyclesPerLoop": 3}]})");
    MetalBackground background(scene, false, kWidth, kHeight);
    const auto device = background.mesh->device;
    const auto layer = MetalLayer::offscreen(device, kWidth, kHeight);
    double t = 0;
    for (auto _ : state) {
        if (!background.render(*layer, nullptr, kWidth, kHeight, t += 1.0 / 60)) state.SkipWithError("no frame");
        device->waitUntilIdle();
        MainQueue::shared().runPending();
    }
    // The band is the one texture; frames upload nothing else.
    state.counters["textures"] = static_cast<double>(background.mesh->sources.size());
    if (background.mesh->sources.size() != 1) state.SkipWithError("a frame uploaded a texture");
}
BENCHMARK(metalBackgroundFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void stillRedraw(benchmark::State& state) {
    MainQueue::shared().adoptCurrentThread();
    const auto device = gpu::sharedDevice();
    LayerRenderer renderer(device, kWidth, kHeight);
    renderer.setDamageTracking(false);
    const auto root = Layer::make();
    root->setAnchorPoint({0, 0});
    root->setBounds({0, 0, kWidth, kHeight});
    root->setGeometryFlipped(true);
    const auto still = Layer::make();
    still->setFrame({0, 0, kWidth, kHeight});
    still->setContents(viewSizedMaster());
    root->addSublayer(still);
    renderer.render(*root, 0);  // the one upload of the still
    device->waitUntilIdle();
    double t = 0;
    for (auto _ : state) {
        renderer.render(*root, t += 1);
        device->waitUntilIdle();
        MainQueue::shared().runPending();
    }
}
BENCHMARK(stillRedraw)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
    return runWithRatios(
        argc, argv,
        {{"emitterFrame", "sameDrawsStraight", "1080p frame with a full emitter / the same draws made straight", 1.3},
         {"frameAtBillion", "frameAtTen", "emitter frame at t = 1e9 / at t = 10", 1.1},
         {"coldToBillion", "coldToFolded", "cold advance to 1e9 / to its folded time", 1.05},
         {"jumpBackFrame", "forwardFrame", "one-frame jump back / forward frame", 2},
         {"metalBackgroundFrame", "stillRedraw", "GPU background frame with warps / full redraw of the still", 2}});
}
