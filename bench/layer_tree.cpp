// The layer tree's costs, side by side with what they are judged against:
// CPU time is the process's, so the renderer's and the uploads' worker threads count too.
// - building the 3840x2160 tree of a package with an 8192x8192 master, 64 blinks and 8 ring
//   entries, and making its still, against loading the package;
// - a tick at a new grid slot in which nothing changes (no allocation, no write, and the next
//   frame sends nothing to the GPU), against a full redraw of the tree;
// - ticks in the middle of the blinks with ring layers running: the allocations per tick are
//   printed beside the ring paths that changed (each changed path may cost two allocations);
// - a dense scene of simulated and sky modules: a new slot's living update against computing the
//   same poses into a plain array (allocations per tick beside the paths that changed), building
//   its tree against loading it, and a repeated tick after which no frame draws.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "bench/counting_allocator.h"
#include "bench/ratio_reporter.h"
#include "base/host_time.h"
#include "core/layertree/desktop_theme.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/layertree/v2_scene_resources.h"
#include "core/layertree/motion_curves.h"
#include "core/layertree/v2_write_counters.h"
#include "core/simulations/scene_noise.h"
#include "core/simulations/v2_particle_images.h"
#include "platform/gpu/device.h"
#include "platform/layers/gl/layer_renderer.h"
#include "helpers/package_builder_v2.h"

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

// ---- A dense scene of simulated and sky modules ----

// Over a square master of `side` pixels, at gridFPS 24: 512 wandering fireflies, 64 twinkles, 8 steam plumes of 20 puffs, 64 birds,
// 8 shooting stars, 8 crossfading flipbooks, 16 drifters and 64 smoke puffs.
struct DensePackage {
    test::V2PackageBuilder builder;

    explicit DensePackage(int side) {
        builder.document["loopSeconds"] = 12;
        builder.document["period"] = 12;
        builder.setPNGMaster(side, side);
        builder.addPNG("f0.png", 64, 64);
        builder.addPNG("f1.png", 64, 64);
        builder.addPNG("drifter.png", 64, 32);
        json particles = json::array();
        particles.push_back({{"kind", "FIREFLY"}, {"region", region(0, 0.3, 1, 1)}, {"count", 512}, {"seed", 7},
                             {"sizeDp", 3}, {"color", 0xFFEE88}, {"cyclesPerLoop", 1}});
        particles.push_back({{"kind", "SMOKE"}, {"region", region(0.1, 0.5, 0.4, 1)}, {"count", 64}, {"seed", 3},
                             {"sizeDp", 40}, {"color", 0xDDDDDD}});
        builder.document["particles"] = particles;
        json twinkles = json::array(), steam = json::array(), stars = json::array(), flipbooks = json::array(),
             drifters = json::array();
        for (int i = 0; i < 64; ++i) twinkles.push_back({{"u", (i % 8 + 0.5) / 8}, {"v", (i / 8 + 0.5) / 16}});
        for (int i = 0; i < 8; ++i) {
            steam.push_back({{"u", 0.1 + 0.1 * i}, {"v", 0.9}, {"width", 0.05}, {"height", 0.3}, {"volumes", 20}});
            stars.push_back({{"fromU", 0.1 * i}, {"fromV", 0.05}, {"toU", 0.1 * i + 0.3}, {"toV", 0.2},
                             {"at", 0.1 * i}});
            flipbooks.push_back({{"files", {"f0.png", "f1.png"}}, {"u", 0.1 * i}, {"v", 0.6}, {"width", 0.05},
                                 {"fps", 12}, {"crossfade", true}});
        }
        for (int i = 0; i < 16; ++i)
            drifters.push_back({{"file", "drifter.png"}, {"width", 0.05}, {"v", 0.05 * i}, {"loopsPerCrossing", 1},
                                {"startU", i / 16.0}});
        builder.document["twinkles"] = twinkles;
        builder.document["steam"] = steam;
        builder.document["shootingStars"] = stars;
        builder.document["flipbooks"] = flipbooks;
        builder.document["drifters"] = drifters;
        builder.document["flocks"] = {{{"kind", "BIRD"}, {"region", region(0.1, 0.05, 0.9, 0.4)}, {"count", 64},
                                       {"sizeDp", 12}, {"color", 0x202020}, {"seed", 5}}};
        builder.write();
    }

    std::shared_ptr<DesktopTheme> load() const { return DesktopTheme::load(builder.directory(), "test-theme"); }
};

const DensePackage& densePackage() {
    // The master of the first package: loading is judged at the size the other ratios use.
    static const DensePackage package(8192);
    return package;
}

const std::shared_ptr<DesktopTheme>& denseTheme() {
    static const auto theme = densePackage().load();
    return theme;
}

void BM_LoadDensePackage(benchmark::State& state) {
    const DensePackage& package = densePackage();
    for (auto _ : state) benchmark::DoNotOptimize(package.load());
}
BENCHMARK(BM_LoadDensePackage)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

void BM_BuildDenseTree(benchmark::State& state) {
    const auto& theme = denseTheme();
    const ImageRef still = V2LayerTree::stillImage(*theme, false, kWidth, kHeight, 1);
    for (auto _ : state) {
        V2SceneResources resources;
        benchmark::DoNotOptimize(buildTree(theme, still, resources));
    }
}
BENCHMARK(BM_BuildDenseTree)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();

// Ticks at new 24 Hz slots through the tree's living update: every writer passes its gate at
// its own rate and writes through the guarded setters.
void BM_DenseLivingUpdate(benchmark::State& state) {
    const auto& theme = denseTheme();
    V2SceneResources resources;
    const auto tree = buildTree(theme, V2LayerTree::stillImage(*theme, false, kWidth, kHeight, 1), resources);
    V2Diagnostics::setCounting(true);
    V2WriteCounters::reset();
    std::int64_t slot = 0, ticks = 0;
    const long long before = allocationCount.load();
    for (auto _ : state) {
        const double t = static_cast<double>(slot++ % 288) / 24;
        if (const auto update = tree->livingUpdate(false, t)) (*update)();
        ++ticks;
    }
    const long long allocated = allocationCount.load() - before;
    const std::int64_t paths = V2WriteCounters::pathChanges();
    V2Diagnostics::setCounting(false);
    state.counters["allocationsPerTick"] = static_cast<double>(allocated) / static_cast<double>(ticks);
    state.counters["pathChangesPerTick"] = static_cast<double>(paths) / static_cast<double>(ticks);
    state.counters["allocationsPerPathChange"] =
        paths > 0 ? static_cast<double>(allocated) / static_cast<double>(paths) : 0;
}
BENCHMARK(BM_DenseLivingUpdate)->MeasureProcessCPUTime();

// The floor: the same poses at the same rates, computed into a plain array.
void BM_DensePosesIntoArray(benchmark::State& state) {
    const auto& theme = denseTheme();
    const V2Motion motion(theme->scene(), {kWidth, kHeight}, false, V2Tuning{});
    const SceneNode scene = theme->scene()->manifest().scene;
    const auto& atmosphere = scene.member("atmosphere").arrayValue();
    const SceneNode fireflies = atmosphere[0], smoke = atmosphere[1];
    const Rect a = motion.artworkRect();
    const double loop = 12, tau = 2 * std::numbers::pi;
    std::vector<double> out(16384);
    const std::vector<double> r = V2Motion::randomSequence(3, 4 * 64);
    const Rect g = motion.regionRect(smoke.member("region"));
    std::vector<std::vector<int>> sequences;
    for (const SceneNode& f : scene.member("flipbooks").arrayValue()) sequences.push_back(V2Particles::flipbookSequence(f));
    std::vector<double> birds(64 * 8);
    for (int k = 0; k < 64; ++k) {
        SceneNoise noise(5 * 97 + 29 * static_cast<std::uint64_t>(k));
        for (int j = 0; j < 8; ++j) birds[8 * k + j] = noise.next();
    }
    V2CadenceGate grid{24, {}}, half{12, {}};
    std::int64_t slot = 0;
    for (auto _ : state) {
        const double t = static_cast<double>(slot++ % 288) / 24;
        std::size_t n = 0;
        const bool halfSlot = half(false, t);
        grid(false, t);
        if (halfSlot) {
            const double at = std::floor(t * 12 + 1e-7) / 12;
            for (int j = 0; j < 512; ++j) {
                const auto p = motion.fireflyPose(fireflies, j, at);
                out[n++] = p.x, out[n++] = p.y, out[n++] = p.alpha;
            }
            for (int i = 0; i < 64; ++i) {
                const double o = std::sin(t * tau * 4 / loop), v = (0.5 * o + 0.5) * (0.5 * o + 0.5);
                out[n++] = v * 205 / 255, out[n++] = v * 230 / 255;
            }
            for (int i = 0; i < 8 * 20; ++i) {
                const double e = motion::frac(t / loop * 6 + (i % 20) / 20.0), s = std::sin(tau * e);
                out[n++] = motion::smoothstep(motion::clamp01(e / 0.1)) * motion::smoothstep(motion::clamp01((1 - e) / 0.72));
                out[n++] = e * 0.72 + 0.28, out[n++] = e * 0.7 + 0.7, out[n++] = e * 0.26 + 0.32 * s, out[n++] = s;
            }
            for (int k = 0; k < 64; ++k) {
                const double u = motion::frac(r[4 * k] + t / loop);
                out[n++] = (1 - 0.55 * u) * 0.3 * std::pow(std::sin(std::numbers::pi * u), 1.2);
                out[n++] = g.midX() + (r[4 * k + 3] - 0.5) * g.width * 0.15 + 0.25 * g.width * u +
                           0.05 * g.width * std::sin(tau * (r[4 * k + 1] + 2 * u));
                out[n++] = g.maxY() - g.height * u, out[n++] = (0.8 + 0.5 * r[4 * k + 2]) * (1.4 * u + 0.35);
            }
            for (int i = 0; i < 16; ++i) {
                const double u = motion::frac(i / 16.0 + t / loop);
                for (int c = 0; c < 2; ++c) out[n++] = a.minX() + (1.05 * u - 0.05 - 1.05 * c) * a.width;
            }
        }
        for (int k = 0; k < 64; ++k) {
            const double* b = &birds[8 * k];
            const double wing = motion::frac(b[6] + 3 * t / loop) > 0.62 ? 0.15 : std::sin(tau * b[7] + 18 * tau * t / loop);
            const double x = a.minX() + a.width * motion::frac(b[0] + t / loop);
            const double y = a.minY() + a.height * (0.2 + 0.6 * b[1] + 0.05 * std::sin(tau * b[3] + 2 * tau * t / loop));
            out[n++] = x - 10, out[n++] = y - 5 * wing, out[n++] = x, out[n++] = y + 1, out[n++] = x + 10;
        }
        for (std::size_t i = 0; i < sequences.size(); ++i) {
            const auto f = V2Particles::flipbookFrame(scene.member("flipbooks").arrayValue()[i], sequences[i], t);
            out[n++] = f.from, out[n++] = f.to, out[n++] = f.blend;
        }
        for (int i = 0; i < 8; ++i) {
            const double local = loop * motion::frac(t / loop - 0.1 * i);
            if (local >= 1.7) continue;
            const double p = local / 1.7;
            for (int k = 0; k < 24; ++k) out[n++] = V2LayerTree::meteorBrightness(p) * p * k;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DensePosesIntoArray)->MeasureProcessCPUTime();

// A tick that repeats the time of the last one changes nothing, and the next frame then sends
// nothing to the GPU.
void BM_DenseRepeatedTick(benchmark::State& state) {
    const auto& theme = denseTheme();
    V2SceneResources resources;
    const auto tree = buildTree(theme, V2LayerTree::stillImage(*theme, false, kWidth, kHeight, 1), resources);
    auto host = Layer::make();
    host->setAnchorPoint({0, 0});
    host->setBounds({0, 0, kWidth, kHeight});
    host->setGeometryFlipped(true);
    host->addSublayer(tree->root());
    LayerRenderer renderer(gpu::sharedDevice(), int(kWidth), int(kHeight));
    V2LayerTree::applyLivingUpdates(tree, tree->publicationGeneration(), false, 2.5);
    renderer.render(*host, hostTime());
    int drew = 0, frames = 0;
    for (auto _ : state) {
        V2LayerTree::applyLivingUpdates(tree, tree->publicationGeneration(), false, 2.5);
        renderer.render(*host, hostTime());
        drew += renderer.lastFrame().drew;
        ++frames;
    }
    state.counters["framesThatDrew"] = drew;
    state.counters["frames"] = frames;
}
BENCHMARK(BM_DenseRepeatedTick)->Iterations(5);

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
    return runWithRatios(argc, argv,
                         {{"BM_BuildTree", "BM_LoadPackage", "tree build / package load", 0.1},
                          {"BM_StillImage", "BM_LoadPackage", "still image / package load", 0.25},
                          {"BM_TickNothingChanges", "BM_FullRedraw", "unchanged tick / full redraw", 0.01},
                          {"BM_DenseLivingUpdate", "BM_DensePosesIntoArray",
                           "dense living update / same poses into an array", 1.5},
                          {"BM_BuildDenseTree", "BM_LoadDensePackage", "dense tree build / package load", 0.1}});
}
