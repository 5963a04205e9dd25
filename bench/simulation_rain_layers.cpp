// Rain glass on screen: one tick of the layer writers at the glass's maximum against computing
// every drawable of that tick without skipping or writing, and the bead pass of a full-screen
// pane against the cheapest full-target pass of the same size.

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/ratio_reporter.h"
#include "bench/trivial_pass.h"
#include "base/dispatch.h"
#include "core/layertree/v2_rain_glass_layers.h"
#include "core/zones/rain/v2_rain_pass_gl.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/texture.h"
#include "platform/layers/layer.h"

namespace zorvik {
namespace {

using nlohmann::json;

constexpr double kTick = 1.0 / 30;
constexpr double kStart = 1000;
constexpr int kTicks = 600;

json window(int beads, int runners, json panes) {
    return {{"panes", std::move(panes)},
            {"light", {{"u", 0.5}, {"v", 0}}},
            {"period", 120},
            {"beads", beads},
            {"runners", runners},
            {"runnerSeconds", 8},
            {"trailSeconds", 0.5}};
}

std::shared_ptr<const V2RainGlass> maximumGlass() {
    const json panes = {{{"left", 0.05}, {"top", 0.1}, {"right", 0.3}, {"bottom", 0.9}},
                        {{"left", 0.35}, {"top", 0.1}, {"right", 0.6}, {"bottom", 0.9}},
                        {{"left", 0.65}, {"top", 0.1}, {"right", 0.9}, {"bottom", 0.9}}};
    return std::make_shared<const V2RainGlass>(SceneNode::decode(window(4000, 64, panes).dump()), 1536, 1024, 120);
}

// The writers: every tick updates the runners and the beads, skipping what cannot have changed.
void tickLayers(benchmark::State& state) {
    auto parent = Layer::make();
    V2RainGlass::Layers layers(maximumGlass(), *parent, nullptr, true, {0, 0, 1536, 1024}, 1, 2);
    // The first ticks paint the images and make every bead and life; the ticks after are measured.
    layers.updateRunners(true, kStart);
    layers.updateBeads(true, kStart);
    for (int k = 1; k <= 60; ++k) {
        layers.updateRunners(false, kStart + k * kTick);
        layers.updateBeads(false, kStart + k * kTick);
    }
    int n = 60;
    for (auto _ : state) {
        const double t = kStart + ++n * kTick;
        layers.updateRunners(false, t);
        layers.updateBeads(false, t);
    }
}
BENCHMARK(tickLayers)->Iterations(kTicks)->Repetitions(5)->Unit(benchmark::kMicrosecond);

// The floor: every drawable of the tick computed into plain arrays, nothing skipped or written.
void tickDrawables(benchmark::State& state) {
    const auto model = maximumGlass();
    std::vector<std::optional<V2RainGlass::Drop>> drops(model->beadSlots.size() + 11 * model->runnerSlots.size());
    std::vector<std::optional<V2RainGlass::Film>> films(17 * model->runnerSlots.size());
    V2RainGlass::FilmBuffer trail;
    V2RainGlass::DropBuffer residues;
    const auto tick = [&](double t) {
        std::size_t d = 0, f = 0;
        for (std::size_t i = 0; i < model->beadSlots.size(); ++i) drops[d++] = model->beadDrop(static_cast<int>(i), t);
        for (std::size_t r = 0; r < model->runnerSlots.size(); ++r) {
            const auto [life, local] = model->runnerLife(static_cast<int>(r), t);
            drops[d++] = model->headDrop(life, local);
            life.films(trail, local, *model);
            for (const auto& film : trail) films[f++] = film;
            films[f++] = model->tailFilm(life, local);
            model->residueDrops(life, residues, local);
            for (const auto& drop : residues) drops[d++] = drop;
        }
    };
    for (int k = 0; k <= 60; ++k) tick(kStart + k * kTick);
    int n = 60;
    for (auto _ : state) {
        tick(kStart + ++n * kTick);
        benchmark::DoNotOptimize(drops.data());
        benchmark::DoNotOptimize(films.data());
    }
}
BENCHMARK(tickDrawables)->Iterations(kTicks)->Repetitions(5)->Unit(benchmark::kMicrosecond);

constexpr int kWidth = 1920, kHeight = 1080;

std::shared_ptr<gpu::Texture> screenTarget(gpu::Device& device) {
    return device.makeTexture({gpu::TextureType::texture2D, gpu::PixelFormat::bgra8Unorm, kWidth, kHeight, 1,
                               gpu::shaderRead | gpu::renderTarget});
}

// 4000 beads of the default radii over one pane as large as the screen.
void beadPass(benchmark::State& state) {
    auto device = gpu::sharedDevice();
    const json panes = {{{"left", 0}, {"top", 0}, {"right", 1}, {"bottom", 1}}};
    const V2RainGlass glass(SceneNode::decode(window(4000, 0, panes).dump()), kWidth, kHeight, 120);
    auto pass = std::make_shared<V2RainBeadPass>(glass, 0, device, Rect{0, 0, kWidth, kHeight}, 1, 1,
                                                 Rect{0, 0, kWidth, kHeight});
    auto target = screenTarget(*device);
    int n = 0;
    for (auto _ : state) {
        auto commands = device->makeCommandBuffer();
        pass->encode(*commands, target, nullptr, 0, kStart + ++n / 12.0);
        commands->commit();
        commands->waitUntilCompleted();
        // Its completion hands the bead buffer back for the next frame.
        device->pollCompletions();
        MainQueue::shared().runPending();
    }
}
BENCHMARK(beadPass)->Iterations(60)->Repetitions(5)->Unit(benchmark::kMillisecond);

void trivialPass(benchmark::State& state) {
    auto device = gpu::sharedDevice();
    const auto pipeline = bench::gradientPipeline(*device);
    auto target = screenTarget(*device);
    for (auto _ : state) bench::drawGradient(*device, pipeline, target);
}
BENCHMARK(trivialPass)->Iterations(60)->Repetitions(5)->Unit(benchmark::kMillisecond);

void clearPass(benchmark::State& state) {
    auto device = gpu::sharedDevice();
    auto target = screenTarget(*device);
    for (auto _ : state) {
        auto commands = device->makeCommandBuffer();
        gpu::RenderPassDescriptor pass;
        pass.target = target;
        commands->makeRenderCommandEncoder(pass)->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
    }
}
BENCHMARK(clearPass)->Iterations(60)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
    return runWithRatios(argc, argv,
                         {{"tickLayers", "tickDrawables", "tick of rain layer writers / drawables computed", 1.0},
                          {"beadPass", "trivialPass", "bead pass of a 1920x1080 pane / trivial full-target pass", 1.5, true}});
}
