// What a built-in theme's zones cost on the CPU backend, each zone's CPU pass drawing its whole
// frame on one thread at 1920×1080 (or at the display size ZORVIK_BENCH_SIZE names, 3840x2160
// say, for the cost per pixel there), frames a designed period apart, beside the floor of copying
// the largest zone's pixels: the per-frame figures, and the zones together at their designed
// rates as a share of one core (the desktop benchmark's goal for everything is a tenth of mpv's
// CPU for the default theme, a fifth for the others). Each zone plays a loop of its theme before
// it is timed. The default theme unless ZORVIK_BENCH_THEME names another built-in one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "base/dispatch.h"
#include "core/layertree/desktop_theme.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/layertree/v2_scene_resources.h"
#include "base/pixels/simd_targets.h"
#include "core/zones/v2_pass_cpu.h"
#include "core/zones/v2_zone.h"

namespace zorvik {
namespace {

struct DisplaySize {
    int width = 1920, height = 1080;
};

// The display the theme's tree is made for: 1920x1080 unless ZORVIK_BENCH_SIZE names another as
// <width>x<height>.
DisplaySize displaySize() {
    DisplaySize size;
    const char* named = std::getenv("ZORVIK_BENCH_SIZE");
    int width = 0, height = 0;
    if (named != nullptr && std::sscanf(named, "%dx%d", &width, &height) == 2 && width > 0 && height > 0)
        size = {width, height};
    return size;
}

std::string themeID() {
    const char* chosen = std::getenv("ZORVIK_BENCH_THEME");
    return chosen != nullptr && *chosen != '\0' ? chosen : "living_seaside_daisies_v2";
}

std::filesystem::path builtResources() { return ZORVIK_BUILT_RESOURCES; }

struct Theme {
    std::shared_ptr<const DesktopTheme> theme;
    V2SceneResources resources;
    std::shared_ptr<V2LayerTree> tree;

    Theme() {
        const std::string id = themeID();
        theme = DesktopTheme::load(builtResources() / "Themes" / (id + ".zvdesktop"), id);
        V2LayerTree::Arguments a;
        a.theme = theme;
        const DisplaySize size = displaySize();
        a.still = V2LayerTree::stillImage(*theme, false, size.width, size.height, 1);
        a.flowURL = builtResources() / "EngineV2" / "flow512.rg32float";
        a.resources = &resources;
        a.width = size.width;
        a.height = size.height;
        tree = V2LayerTree::make(a);
    }

    V2ZoneRef zone(const std::string& id) const {
        for (const V2ZoneRef& z : tree->zones())
            if (z->id == id) return z;
        return nullptr;
    }
};

Theme& playing() {
    static Theme* made = new Theme;  // the zones' textures outlive the benchmarks
    return *made;
}

// The zone with the most pixels: the floor copies as many.
V2ZoneRef largestZone() {
    V2ZoneRef largest;
    for (const V2ZoneRef& z : playing().tree->zones())
        if (!largest || z->pixelSize.width * z->pixelSize.height > largest->pixelSize.width * largest->pixelSize.height)
            largest = z;
    return largest;
}

void zoneFrames(benchmark::State& state, const std::string& id) {
    const V2ZoneRef zone = playing().zone(id);
    std::unique_ptr<V2CpuPass> pass = zone ? V2CpuPasses::make(*zone) : nullptr;
    if (!pass) {
        state.SkipWithError("no such zone or no CPU pass");
        return;
    }
    const int w = static_cast<int>(zone->pixelSize.width), h = static_cast<int>(zone->pixelSize.height);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    const double step = 1.0 / zone->cadence.fps;
    double t = 1;
    // Playing a loop first: what a pass keeps from frame to frame (its rings' counts) is then
    // what it holds in playback, which goes round the same loop for as long as the theme shows.
    const double warmed = t + playing().tree->loop();
    for (; t < warmed; t += step) {
        const V2ZoneFrameInputs inputs{t, {}, zone->pixelSize};
        pass->prepareFrame(inputs);
        pass->render(inputs, pixels, w, {0, 0, w, h});
    }
    for (auto _ : state) {
        const V2ZoneFrameInputs inputs{t += step, {}, zone->pixelSize};
        pass->prepareFrame(inputs);
        pass->render(inputs, pixels, w, {0, 0, w, h});
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["pixels"] = double(w) * h;
    state.counters["fps"] = zone->cadence.fps;
    state.SetLabel(pixels::simdTargetName());
}

// The floor: copying a frame of the largest zone's size.
void copyFrame(benchmark::State& state) {
    const V2ZoneRef zone = largestZone();
    const std::size_t count = zone ? static_cast<std::size_t>(zone->pixelSize.width * zone->pixelSize.height) : 1;
    std::vector<std::uint32_t> from(count, 0x80808080u), to(count);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), count * 4);
        benchmark::DoNotOptimize(to.data());
    }
}


}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
    using namespace zorvik;
    ::setenv("EGL_PLATFORM", "surfaceless", 0);
    ::setenv("ZORVIK_RENDERER", "cpu", 0);
    MainQueue::shared().adoptCurrentThread();
    benchmark::Initialize(&argc, argv);
    std::printf("theme: %s at %dx%d\n", themeID().c_str(), displaySize().width, displaySize().height);
    benchmark::RegisterBenchmark("copyFrame", copyFrame)->Unit(benchmark::kMillisecond)->MinTime(0.5);
    std::vector<std::string> ids;
    for (const V2ZoneRef& zone : playing().tree->zones()) {
        ids.push_back(zone->id);
        benchmark::RegisterBenchmark(zone->id.c_str(), [id = zone->id](benchmark::State& state) {
            zoneFrames(state, id);
        })->Unit(benchmark::kMillisecond)->MinTime(0.5);
    }
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // CPU time on the benchmark's thread: steadier than wall time on a busy machine.
    const auto& best = reporter.best();
    const auto at = [&](const char* name) {
        const auto found = best.find(name);
        return found == best.end() ? 0.0 : found->second;
    };
    double perSecond = 0;
    for (const std::string& id : ids) {
        const V2ZoneRef zone = playing().zone(id);
        const double frame = at(id.c_str());
        if (!zone || frame <= 0) continue;
        const double pixels = zone->pixelSize.width * zone->pixelSize.height;
        std::printf("zone %s: %.2f ms per frame, %.2f ns per pixel, %.0f frames per second designed, %.1f %% of a "
                    "core\n",
                    id.c_str(), frame * 1e3,
                    frame * 1e9 / pixels, zone->cadence.fps, frame * zone->cadence.fps * 100);
        perSecond += frame * zone->cadence.fps;
    }
    const V2ZoneRef largest = largestZone();
    if (largest && at("copyFrame") > 0 && at(largest->id.c_str()) > 0)
        std::printf("floor: copying the %s zone's pixels takes %.3f ms, its frame %.0f times as long\n",
                    largest->id.c_str(), at("copyFrame") * 1e3, at(largest->id.c_str()) / at("copyFrame"));
    // The whole playback may cost a tenth of mpv's video loop (a fifth for the other themes),
    // mpv being about a core: the zones at their designed rates must fit in that on their own.
    const bool isDefault = themeID() == "living_seaside_daisies_v2";
    const std::string label = themeID() + "'s zone passes at their designed rates, share of one core";
    printRatio(label.c_str(), perSecond, isDefault ? 0.1 : 0.2);
    return 0;
}
