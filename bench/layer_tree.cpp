// The layer tree's costs, side by side with what they are judged against:
// CPU time is the process's, so the renderer's and the uploads' worker threads count too.
// - building the 3840x2160 tree of a package with an 8192x8192 master, 64 blinks and 8 ring
//   entries, and making its still, against loading the package;
// - a tick at a new grid slot in which nothing changes (no allocation, no write, and the next
//   frame sends nothing to the GPU), against a full redraw of the tree;
// - ticks in the middle of the blinks with ring layers running: the allocations per tick are
//   printed beside the ring paths that changed (each changed path may cost two allocations).

#include <benchmark/benchmark.h>

#include <memory>

#include "bench/counting_allocator.h"
#include "bench/ratio_reporter.h"
#include "core/base/host_time.h"
#include "core/layertree/desktop_theme.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/layertree/v2_scene_resources.h"
#include "core/layertree/v2_write_counters.h"
#include "platform/gpu/device.h"
#include "platform/layers/layer_renderer.h"
#include "support/package_builder_v2.h"

namespace zorvik {
namespace {

using nlohmann::json;

constexpr double kWidth = 3840, kHeight = 2160;

json region(double l, double t, double r, double b) {
    return {{"left", l}, {"top", t}, {"right", r}, {"bottom", b}};
}

// A package with a square master of `side` pixels, 64 blinks in an 8 x 8 grid (their one blink
// at 10.8 s of the 12 s loop) and, when asked, 8 ring entries of two rings each.
struct BenchPackage {
    test::V2PackageBuilder builder;

    BenchPackage(int side, bool rings) {
        builder.document["loopSeconds"] = 12;
        builder.document["period"] = 12;
        builder.setPNGMaster(side, side);
        builder.addPNG("patch.png", 64, 64);
        const double cell = 64.0 / side;
        json blinks = json::array();
        for (int k = 0; k < 64; ++k) {
            const double l = (k % 8) / 8.0, t = (k / 8) / 8.0;
            blinks.push_back({{"closedPatchRes", "patch.png"},
                              {"closedPatch", region(l, t, l + cell, t + cell)},
                              {"leftEye", region(l + 0.1 * cell, t + 0.4 * cell, l + 0.4 * cell, t + 0.6 * cell)},
                              {"rightEye", region(l + 0.6 * cell, t + 0.4 * cell, l + 0.9 * cell, t + 0.6 * cell)},
                              {"timesInLoop", {0.9}},
                              {"durationSeconds", 0.5}});
        }
        builder.document["blinks"] = blinks;
        if (rings) {
            json entries = json::array();
            for (int i = 0; i < 8; ++i)
                entries.push_back({{"u", 0.1 + 0.1 * i}, {"v", 0.9}, {"radius", 0.02}, {"color", 0xFFFFFF},
                                   {"ringCount", 2}});
            builder.document["waterRings"] = entries;
        }
        builder.write();
    }

    std::shared_ptr<DesktopTheme> load() const { return DesktopTheme::load(builder.directory(), "test-theme"); }
};

const BenchPackage& bigPackage() {
    static const BenchPackage package(8192, true);
    return package;
}

const std::shared_ptr<DesktopTheme>& bigTheme() {
    static const auto theme = bigPackage().load();
    return theme;
}

std::shared_ptr<V2LayerTree> buildTree(const std::shared_ptr<DesktopTheme>& theme, const ImageRef& still,
                                       V2SceneResources& resources) {
    V2LayerTree::Arguments a;
    a.theme = theme;
    a.still = still;
    a.variant = "grid24";
    a.resources = &resources;
    a.width = kWidth;
    a.height = kHeight;
    a.epoch = hostTime();
    return V2LayerTree::make(a);
}

void BM_LoadPackage(benchmark::State& state) {
    const BenchPackage& package = bigPackage();
    for (auto _ : state) benchmark::DoNotOptimize(package.load());
}
BENCHMARK(BM_LoadPackage)->Unit(benchmark::kMillisecond)->Iterations(2)->MeasureProcessCPUTime();

void BM_BuildTree(benchmark::State& state) {
    const auto& theme = bigTheme();
    const ImageRef still = V2LayerTree::stillImage(*theme, false, kWidth, kHeight, 1);
    for (auto _ : state) {
        V2SceneResources resources;  // each application starts with empty caches
        benchmark::DoNotOptimize(buildTree(theme, still, resources));
    }
}
BENCHMARK(BM_BuildTree)->Unit(benchmark::kMillisecond)->Iterations(10)->MeasureProcessCPUTime();

void BM_StillImage(benchmark::State& state) {
    const auto& theme = bigTheme();
    for (auto _ : state) benchmark::DoNotOptimize(V2LayerTree::stillImage(*theme, false, kWidth, kHeight, 1));
}
BENCHMARK(BM_StillImage)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();

// A tree over a small master (the tick does not read it) with the blinks and no rings, hosted
// and drawn once, so a further frame shows only what the ticks changed.
struct TickScene {
    std::shared_ptr<DesktopTheme> theme;
    V2SceneResources resources;
    std::shared_ptr<V2LayerTree> tree;
    LayerRef host;
    std::unique_ptr<LayerRenderer> renderer;

    explicit TickScene(bool rings) {
        static const BenchPackage quiet(512, false), ringed(512, true);
        theme = (rings ? ringed : quiet).load();
        tree = buildTree(theme, V2LayerTree::stillImage(*theme, false, kWidth, kHeight, 1), resources);
        host = Layer::make();
        host->setAnchorPoint({0, 0});
        host->setBounds({0, 0, kWidth, kHeight});
        host->setGeometryFlipped(true);
        host->addSublayer(tree->root());
        renderer = std::make_unique<LayerRenderer>(gpu::sharedDevice(), int(kWidth), int(kHeight));
        renderer->render(*host, hostTime());
    }
};

void BM_TickNothingChanges(benchmark::State& state) {
    TickScene scene(false);
    V2Diagnostics::setCounting(true);
    V2WriteCounters::reset();
    std::int64_t slot = 0;
    const long long before = allocationCount.load();
    for (auto _ : state) {
        const double t = static_cast<double>(slot++ % 240) / 24;  // 0 ... 10 s: no blink under way
        if (const auto update = scene.tree->livingUpdate(false, t)) (*update)();
    }
    const long long allocated = allocationCount.load() - before;
    std::int64_t changes = 0;
    for (const std::int64_t n : V2WriteCounters::changes()) changes += n;
    V2Diagnostics::setCounting(false);
    scene.renderer->render(*scene.host, hostTime());
    state.counters["allocations"] = static_cast<double>(allocated);
    state.counters["writes"] = static_cast<double>(changes);
    state.counters["frameDrew"] = scene.renderer->lastFrame().drew ? 1 : 0;
}
BENCHMARK(BM_TickNothingChanges)->MeasureProcessCPUTime();

void BM_FullRedraw(benchmark::State& state) {
    TickScene scene(false);
    scene.renderer->setDamageTracking(false);
    for (auto _ : state) {
        scene.renderer->render(*scene.host, hostTime());
        gpu::sharedDevice()->waitUntilIdle();
    }
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_TickMidBlinkWithRings(benchmark::State& state) {
    TickScene scene(true);
    V2Diagnostics::setCounting(true);
    V2WriteCounters::reset();
    std::int64_t slot = 0, ticks = 0;
    const long long before = allocationCount.load();
    for (auto _ : state) {
        const double t = 10.8 + static_cast<double>(slot++ % 12) / 24;  // inside the blinks' half second
        if (const auto update = scene.tree->livingUpdate(false, t)) (*update)();
        ++ticks;
    }
    const long long allocated = allocationCount.load() - before;
    const std::int64_t paths = V2WriteCounters::pathChanges();
    V2Diagnostics::setCounting(false);
    state.counters["allocationsPerTick"] = static_cast<double>(allocated) / static_cast<double>(ticks);
    state.counters["ringPathChangesPerTick"] = static_cast<double>(paths) / static_cast<double>(ticks);
    state.counters["allocationsPerPathChange"] =
        paths > 0 ? static_cast<double>(allocated) / static_cast<double>(paths) : 0;
}
BENCHMARK(BM_TickMidBlinkWithRings);

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
    return runWithRatios(argc, argv,
                         {{"BM_BuildTree", "BM_LoadPackage", "tree build / package load", 0.1},
                          {"BM_StillImage", "BM_LoadPackage", "still image / package load", 0.25},
                          {"BM_TickNothingChanges", "BM_FullRedraw", "unchanged tick / full redraw", 0.01}});
}
