// What the built-in themes' tuned zones cost, each rendered alone as playback renders it (GL on
// this machine's device, from encode to GPU completion) at 1920×1080, side by side in one run:
//   - Firefly Lake's aurora as shipped (the open sky only, forms at a quarter of the resolution)
//     against the same field over the whole screen with forms at half the resolution;
//   - Seaside Daisies' clouds: one frame, and the frames per period the cadence lets through at
//     10 per second when the drift steps by whole pixels against when it slides by fractions.
// Both against the cheapest full-target pass of the same size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/ratio_reporter.h"
#include "bench/trivial_pass.h"
#include "base/dispatch.h"
#include "base/files.h"
#include "core/layertree/desktop_theme.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/layertree/v2_scene_resources.h"
#include "core/zones/v2_zone.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/texture.h"
#include "helpers/temporary_folder.h"
#include "helpers/water_surface.h"

namespace zorvik {
namespace {

constexpr int kWidth = 1920, kHeight = 1080;

std::filesystem::path builtResources() { return ZORVIK_BUILT_RESOURCES; }

std::filesystem::path builtPackage(const std::string& id) { return builtResources() / "Themes" / (id + ".zvdesktop"); }

// A theme's tree at 1920×1080 with the standard zones, and the zone of an id.
struct ThemeTree {
    std::shared_ptr<const DesktopTheme> theme;
    V2SceneResources resources;
    std::shared_ptr<V2LayerTree> tree;

    ThemeTree(const std::filesystem::path& package, const std::string& id) {
        theme = DesktopTheme::load(package, id);
        V2LayerTree::Arguments a;
        a.theme = theme;
        a.still = V2LayerTree::stillImage(*theme, false, kWidth, kHeight, 1);
        a.flowURL = builtResources() / "EngineV2" / "flow512.rg32float";
        a.resources = &resources;
        a.width = kWidth;
        a.height = kHeight;
        tree = V2LayerTree::make(a);
    }

    V2ZoneRef zone(const std::string& id) const {
        for (const V2ZoneRef& z : tree->zones())
            if (z->id == id) return z;
        return nullptr;
    }
};

// The Firefly Lake package with its aurora over the whole screen at render scale 0.5, as the
// theme asked before it was tuned.
std::filesystem::path wholeScreenAurora(const std::filesystem::path& folder) {
    const std::filesystem::path copy = folder / "living_firefly_lake_v2.zvdesktop";
    std::filesystem::copy(builtPackage("living_firefly_lake_v2"), copy, std::filesystem::copy_options::recursive);
    const Bytes bytes = readFileCapped(copy / "manifest.json", 16 << 20);
    nlohmann::json manifest = nlohmann::json::parse(bytes.begin(), bytes.end());
    for (auto& zone : manifest["zones"])
        if (zone["id"] == "aurora") {
            zone["region"] = {{"left", 0}, {"top", 0}, {"right", 1}, {"bottom", 1}};
            zone["renderScale"] = 0.5;
            zone["parameters"] = {{"curtains", 2}, {"intensity", 1.1}, {"drift", 0.1}, {"folds", 1.4},
                                  {"rays", 0.7},   {"stars", 0},       {"altitude", 0.18}, {"harmonics", {2, 2}}};
        }
    std::ofstream(copy / "manifest.json") << manifest.dump();
    return copy;
}

struct Scenes {
    test::TemporaryFolder folder;
    ThemeTree lake{builtPackage("living_firefly_lake_v2"), "living_firefly_lake_v2"};
    ThemeTree wholeLake{wholeScreenAurora(folder.path()), "living_firefly_lake_v2"};
    ThemeTree daisies{builtPackage("living_seaside_daisies_v2"), "living_seaside_daisies_v2"};
};

Scenes& scenes() {
    static Scenes* made = new Scenes;  // the GL objects outlive the benchmarks
    return *made;
}

std::shared_ptr<gpu::Texture> target(const Size& size) {
    return gpu::sharedDevice()->makeTexture({gpu::TextureType::texture2D, gpu::PixelFormat::bgra8Unorm,
                                             static_cast<int>(size.width), static_cast<int>(size.height), 1,
                                             gpu::shaderRead | gpu::renderTarget});
}

// Frames of the zone one twelfth of a second apart, each committed and waited for.
void zoneFrames(benchmark::State& state, const V2ZoneRef& zone) {
    if (!zone) {
        state.SkipWithError("no such zone");
        return;
    }
    const auto texture = target(zone->pixelSize);
    double t = 1;
    for (auto _ : state) {
        auto commands = gpu::sharedDevice()->makeCommandBuffer();
        if (!zone->encode(*commands, texture, {}, t += 1.0 / 12, nullptr, 0)) state.SkipWithError("not encoded");
        commands->commit();
        commands->waitUntilCompleted();
    }
    MainQueue::shared().runPending();
    state.counters["pixels"] = zone->pixelSize.width * zone->pixelSize.height;
}

void trivialPass1080(benchmark::State& state) {
    auto device = gpu::sharedDevice();
    const auto texture = target({kWidth, kHeight});
    const auto pipeline = bench::gradientPipeline(*device);
    for (auto _ : state) bench::drawGradient(*device, pipeline, texture);
    MainQueue::shared().runPending();
}
void auroraShipped(benchmark::State& state) { zoneFrames(state, scenes().lake.zone("aurora")); }
void auroraWholeScreen(benchmark::State& state) { zoneFrames(state, scenes().wholeLake.zone("aurora")); }
void cloudsFrame(benchmark::State& state) { zoneFrames(state, scenes().daisies.zone("clouds")); }
BENCHMARK(trivialPass1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(auroraShipped)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(auroraWholeScreen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(cloudsFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frames the cadence lets through over one period of the drift at 10 slots a second.
int framesPerPeriod(V2Zone& zone, bool wholePixels) {
    V2Drift& drift = *test::waterOf(zone).drift;
    drift.wholePixels = wholePixels;
    zone.setFrameRate(10, 0);
    int frames = 0;
    const int slots = static_cast<int>(drift.period * 10);
    for (int k = 0; k < slots; ++k) frames += zone.isDue(100 + k / 10.0);
    return frames;
}

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
    using namespace zorvik;
    ::setenv("EGL_PLATFORM", "surfaceless", 0);
    MainQueue::shared().adoptCurrentThread();
    const int status = runWithRatios(
        argc, argv,
        {{"auroraShipped", "auroraWholeScreen", "aurora frame, open sky at 0.25 / whole screen at 0.5", 0.5, true},
         {"auroraShipped", "trivialPass1080", "aurora frame as shipped / trivial pass 1920x1080", 10, true},
         {"cloudsFrame", "trivialPass1080", "clouds frame / trivial pass 1920x1080", 5, true}});
    if (const V2ZoneRef clouds = scenes().daisies.zone("clouds"); clouds && test::waterOf(clouds).drift) {
        const bool shipped = test::waterOf(clouds).drift->wholePixels;
        const int whole = framesPerPeriod(*clouds, true), sliding = framesPerPeriod(*clouds, false);
        test::waterOf(clouds).drift->wholePixels = shipped;
        std::printf("clouds: %d frames per %.0f s period stepping by whole pixels, %d sliding (%s as built)\n", whole,
                    test::waterOf(clouds).drift->period, sliding, shipped ? "whole pixels" : "sliding");
        printRatio("clouds frames per period, whole pixels / sliding", double(whole) / sliding, 0.6);
    }
    return status;
}
