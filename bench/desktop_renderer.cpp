// The CPU desktop renderer on a busy 1920×1080 scene: listing the frame's dirty regions against
// drawing the same frame. The regions come from the manifest, the seeded samples and the
// models, so they should cost a small fraction of the drawing they let a host skip.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/ratio_reporter.h"
#include "tests/core/reference/desktop_renderer/desktop_renderer_fixture.h"

namespace zorvik {
namespace {

constexpr double kWidth = 1920;
constexpr double kHeight = 1080;
constexpr double kStep = 1.0 / 30;

nlohmann::json box(double left, double top, double right, double bottom) {
    return {{"left", left}, {"top", top}, {"right", right}, {"bottom", bottom}};
}

// Snow, rain and fireflies at 512 each, four foam fields, eight ring sets, eight shooting stars,
// a water surface and a warp.
nlohmann::json busyScene() {
    nlohmann::json scene = {{"loopSeconds", 12}};
    auto& atmosphere = scene["atmosphere"];
    for (const char* kind : {"SNOW", "RAIN", "FIREFLY"})
        atmosphere.push_back({{"kind", kind}, {"count", 512}, {"seed", 7}, {"sizeDp", 4}, {"alpha", 0.8},
                              {"color", 16777215}, {"region", box(0.02, 0.02, 0.98, 0.98)}});
    for (int i = 0; i < 4; ++i)
        scene["foam"].push_back({{"count", 64}, {"seed", i}, {"lengthDp", 30}, {"cyclesPerLoop", 1}, {"glide", 0.1},
                                 {"alpha", 0.8}, {"color", 16777215}, {"region", box(0.1, 0.55 + 0.1 * i, 0.9, 0.65 + 0.1 * i)}});
    for (int i = 0; i < 8; ++i) {
        scene["waterRings"].push_back({{"u", 0.1 + 0.1 * i}, {"v", 0.7}, {"radius", 0.05}, {"ringCount", 3},
                                       {"alpha", 0.5}, {"widthDp", 2}, {"color", 16777215}});
        scene["shootingStars"].push_back({{"fromU", 0.1 * i}, {"fromV", 0.05}, {"toU", 0.1 * i + 0.2}, {"toV", 0.2},
                                          {"at", 0.1 * i}, {"durationSeconds", 3}});
    }
    scene["waterSurface"] = {{"region", box(0, 0.55, 1, 1)},
                             {"bands", {{{"v", 0.7}, {"fromU", 0}, {"toU", 1}, {"alpha", 0.5}, {"color", 16777215}}}}};
    scene["warps"] = {{{"kind", "SWAY"}, {"amplitudeDp", 3}, {"cyclesPerLoop", 1}, {"region", box(0, 0.5, 1, 1)}}};
    return scene;
}

DesktopRenderer& desktop() {
    static const auto disk = test::themeOnDisk(busyScene(), test::solidImage(1920, 1080, {60, 90, 120, 255}));
    static DesktopRenderer renderer(disk->theme, false);
    return renderer;
}

void BM_DirtyRegions(benchmark::State& state) {
    DesktopRenderer& renderer = desktop();
    double time = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(renderer.dirtyRegions(kWidth, kHeight, time));
        time += kStep;
    }
}

void BM_DrawFrame(benchmark::State& state) {
    DesktopRenderer& renderer = desktop();
    auto canvas = test::flippedCanvas(static_cast<int>(kWidth), static_cast<int>(kHeight));
    double time = 0;
    for (auto _ : state) {
        canvas->clearRect({0, 0, kWidth, kHeight});
        renderer.draw(*canvas, kWidth, kHeight, time);
        time += kStep;
    }
}

BENCHMARK(BM_DirtyRegions)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_DrawFrame)->Unit(benchmark::kMillisecond)->Repetitions(3);

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
    return runWithRatio(argc, argv, "BM_DirtyRegions", "BM_DrawFrame",
                        "dirty regions of a busy 1080p frame / drawing that frame", 0.01);
}
