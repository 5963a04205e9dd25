// The headless renderers' costs, in process CPU time (llvmpipe draws on this process's threads),
// over one zones-only version-2 package (water, sway, drift, an underwater swimmer) at 1920×1080:
// - an offline frame without modules against a production sequence frame 1/24 s after the last;
// - a sequence jump of one hour against one of 2 s (both replay at most the last 48 slots);
// - a production sequence frame against the same zones encoded by hand, committed and awaited,
//   plus one layer-tree render and readback of the renderer's host.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/ratio_reporter.h"
#include "base/dispatch.h"
#include "core/layertree/desktop_theme.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_production_renderer.h"
#include "core/reference/v2_offline_renderer.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/texture.h"
#include "helpers/checker_png.h"
#include "helpers/package_builder_v2.h"
#include "helpers/swimmer_paths.h"

namespace zorvik {
namespace {

using nlohmann::json;

constexpr double kWidth = 1920, kHeight = 1080;

json region(double l, double t, double r, double b) { return {{"left", l}, {"top", t}, {"right", r}, {"bottom", b}}; }

json polygonInside(double l, double t, double r, double b) {
    return {{"polygon", json::array({{{"u", l + 0.02}, {"v", t + 0.02}}, {{"u", r - 0.02}, {"v", t + 0.02}},
                                     {{"u", r - 0.02}, {"v", b - 0.02}}, {{"u", l + 0.02}, {"v", b - 0.02}}})},
            {"featherPx", 2}};
}

// Built once per process: the package folder lives as long as the builder.
std::shared_ptr<DesktopTheme> zonesTheme() {
    static test::V2PackageBuilder* builder = [] {
        auto* b = new test::V2PackageBuilder;
        b->document["loopSeconds"] = 4;
        b->document["period"] = 8;
        b->addAsset("master.png", test::checkerPNG(960, 540), 960, 540, "png");
        b->useAsMaster("master.png");
        b->addAsset("fish.png", test::checkerPNG(64, 32), 64, 32, "png");
        const json water = {{"id", "pond"}, {"mode", "water"}, {"region", region(0.1, 0.55, 0.9, 0.95)},
                            {"fps", 24}, {"displacementPx", 4}, {"bands", json::array()},
                            {"ripples", json::array()}, {"flow", {{"generated", "tiling-sine-v1"}, {"seed", 7}}}};
        const json sway = {{"id", "s"}, {"mode", "sway"}, {"region", region(0.05, 0.05, 0.35, 0.5)},
                           {"pivot", {{"u", 0.2}, {"v", 0.5}}}, {"displacementPx", 6}, {"period", 8}, {"fps", 24},
                           {"phase", 0}, {"mask", polygonInside(0.05, 0.05, 0.35, 0.5)}};
        const json drift = {{"id", "d"}, {"mode", "drift"}, {"region", region(0.6, 0.05, 0.95, 0.45)},
                            {"displacementPx", 6}, {"period", 8}, {"fps", 24}, {"phase", 0},
                            {"mask", polygonInside(0.6, 0.05, 0.95, 0.45)}};
        b->document["zones"] = json::array({water, sway, drift});
        b->document["swimmers"] = {{{"files", {"fish.png"}}, {"width", 0.08}, {"loopsPerLap", 1},
                                    {"path", test::ovalPath()}, {"underwater", {{"zone", "pond"}}}}};
        b->write();
        return b;
    }();
    static const auto theme = DesktopTheme::load(builder->directory(), "test-theme");
    return theme;
}

std::unique_ptr<V2ProductionRenderer> production() {
    MainQueue::shared().adoptCurrentThread();
    V2ProductionRenderer::Arguments a;
    a.theme = zonesTheme();
    a.width = kWidth;
    a.height = kHeight;
    return std::make_unique<V2ProductionRenderer>(a);
}

void offlineFrame(benchmark::State& state) {
    MainQueue::shared().adoptCurrentThread();
    V2OfflineRenderer renderer(zonesTheme(), {}, false, kWidth, kHeight, 1);
    double t = 1;
    for (auto _ : state) {
        t += 1.0 / 24;
        benchmark::DoNotOptimize(renderer.frame(t, std::nullopt, std::nullopt, false));
    }
}
BENCHMARK(offlineFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void productionSequenceFrame(benchmark::State& state) {
    const auto renderer = production();
    double t = 1;
    renderer->render(t);
    for (auto _ : state) {
        t += 1.0 / 24;
        benchmark::DoNotOptimize(renderer->render(t));
    }
}
BENCHMARK(productionSequenceFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void sequenceJump(benchmark::State& state, double step) {
    const auto renderer = production();
    double t = 1;
    renderer->render(t);
    for (auto _ : state) {
        t += step;
        benchmark::DoNotOptimize(renderer->render(t));
    }
}
void sequenceJumpHour(benchmark::State& state) { sequenceJump(state, 3600); }
void sequenceJumpTwoSeconds(benchmark::State& state) { sequenceJump(state, 2); }
BENCHMARK(sequenceJumpHour)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(sequenceJumpTwoSeconds)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The floor of a sequence frame: every zone encoded once into a texture of its own, one command
// buffer awaited, then the tree drawn and read back. Each zone layer shows another surface of its
// pool every frame, so the render composites the same damaged areas a new frame does.
void zonesByHandAndOneRender(benchmark::State& state) {
    const auto renderer = production();
    renderer->renderStill(1);
    const auto device = sharedMetalDevice();
    std::vector<std::shared_ptr<gpu::Texture>> targets;
    for (const V2ZoneRef& zone : renderer->tree()->zones())
        targets.push_back(device->makeTexture({gpu::TextureType::texture2D, gpu::PixelFormat::bgra8Unorm,
                                               static_cast<int>(zone->pixelSize.width),
                                               static_cast<int>(zone->pixelSize.height), 1,
                                               gpu::shaderRead | gpu::renderTarget}));
    double t = 1;
    std::size_t frame = 0;
    for (auto _ : state) {
        t += 1.0 / 24;
        const auto commands = device->makeCommandBuffer();
        for (std::size_t i = 0; i < targets.size(); ++i)
            renderer->tree()->zones()[i]->encode(*commands, targets[i], {}, t, nullptr, 0);
        commands->commit();
        commands->waitUntilCompleted();
        ++frame;
        for (const V2ZoneRef& zone : renderer->tree()->zones())
            zone->layer->setContents(zone->surfaces->slots()[frame % 2].surface);
        benchmark::DoNotOptimize(renderer->renderLayerTree(t));
    }
}
BENCHMARK(zonesByHandAndOneRender)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
    zorvik::V2Diagnostics::resetAll();
    return runWithRatios(argc, argv,
                         {{"offlineFrame", "productionSequenceFrame", "offline frame / production sequence frame", 1.5},
                          {"sequenceJumpHour", "sequenceJumpTwoSeconds", "sequence jump 1 h / jump 2 s", 1.2},
                          {"productionSequenceFrame", "zonesByHandAndOneRender",
                           "production sequence frame / zones by hand + one render", 1.3}});
}
