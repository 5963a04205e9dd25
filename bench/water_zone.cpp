// The water pass against the cheapest pass that covers the same target, in one run:
// - a full-screen water zone with every feature (flow, glint, flicker, 4 bands, 64 foam crests,
//   8 rings) at 960×540 and 1920×1080 against a pass that only copies the background;
// - the same zone with foam tiles against without them;
// - the same zone with its displacement computed at half resolution against at full;
// - and, for reading the figures, the zone with fewer features.
// Each frame is encoded, committed and waited for, so the wall time includes the GPU's work; the
// software GL device runs on one thread.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/ratio_reporter.h"
#include "core/zones/water/v2_zone_shader.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/library.h"
#include "platform/gpu/texture.h"
#include "helpers/water_scene.h"
#include "helpers/water_surface.h"

namespace zorvik {
namespace {

const char* const copySource = R"(
#ifdef ZORVIK_VERTEX
void copyVertex() { gl_Position = fullTargetPosition(gl_VertexID); }
#endif
#ifdef ZORVIK_FRAGMENT
layout(binding = 0) uniform sampler2D background;
layout(location = 0) out vec4 color;
void copyFragment() { color = vec4(texturePixels(background, gl_FragCoord.xy).rgb, 1.0); }
#endif
)";

// Feature bits of the benchmark zone.
constexpr int plain = 0, withBands = 1, withFoam = 2, withRings = 4, everything = 7;

std::string zoneNode(int features) {
    std::string bands;
    for (int i = 0; i < 4; ++i)
        bands += std::string(i ? "," : "") + R"({"fromU": 0.1, "toU": 0.9, "v": )" + std::to_string(0.2 + 0.15 * i) +
                 R"(, "lengthU": 0.15, "thicknessV": 0.01, "alpha": 0.5, "color": 16777215})";
    if (!(features & withBands)) bands = "";
    const std::string foamCount = (features & withFoam) ? "64" : "0";
    return R"({"id": "sea", "region": {"left": 0, "top": 0, "right": 1, "bottom": 1}, "displacementPx": 3,
        "glint": {"amount": 0.2, "threshold": 0.5}, "flicker": {"amount": 0.2, "threshold": 0.6},
        "bands": [)" + bands + R"(],
        "foam": [{"count": )" + foamCount + R"(, "seed": 5, "lengthDp": 40, "glide": 0.02, "alpha": 0.9, "color": 16777215, "cyclesPerLoop": 1,
                  "region": {"left": 0.05, "top": 0.3, "right": 0.95, "bottom": 0.95}}]})";
}

struct Bench {
    test::WaterScene scene;
    V2ZoneRef zone;
    std::shared_ptr<gpu::Texture> target;

    Bench(int width, int height, bool tiles, int features = everything, bool halfDisplacement = false) : scene(width, height) {
        scene.scene.foamTiles = tiles;
        scene.scene.halfResolutionDisplacement = halfDisplacement;
        scene.flowData["sea"] = V2Flow::flowField(512, 11);
        const SceneNode node = SceneNode::decode(zoneNode(features));
        zone = scene.build(node);
        for (int i = 0; i < ((features & withRings) ? 8 : 0); ++i)
            test::waterOf(zone).addRing({{width * (0.1 + 0.1 * i), height * 0.6}, 60, 0.3, 3, 0.6, 3, 0.3 * i, {1, 1, 1, 1}});
        target = zone->surfaces->slots()[0].texture;
        // The driver builds the shader's machine code at its first draw: not part of a frame.
        frame(0);
    }

    void frame(double t) const {
        auto commands = sharedMetalDevice()->makeCommandBuffer();
        zone->encode(*commands, target, {}, t, nullptr, 0);
        commands->commit();
        commands->waitUntilCompleted();
    }
};

void water(benchmark::State& state, int width, int height, bool tiles, int features = everything, bool halfDisplacement = false) {
    Bench b(width, height, tiles, features, halfDisplacement);
    double t = 0;
    for (auto _ : state) {
        t += 1.0 / 30;
        b.frame(t);
    }
}

void copyPass(benchmark::State& state, int width, int height) {
    Bench b(width, height, true);
    auto device = sharedMetalDevice();
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.library = device->makeLibrary(copySource);
    descriptor.vertexFunction = "copyVertex";
    descriptor.fragmentFunction = "copyFragment";
    const auto pipeline = device->makeRenderPipeline(descriptor);
    for (auto _ : state) {
        auto commands = device->makeCommandBuffer();
        gpu::RenderPassDescriptor pass;
        pass.target = b.target;
        auto* encoder = commands->makeRenderCommandEncoder(pass);
        encoder->setRenderPipeline(pipeline);
        encoder->setTexture(0, b.zone->background);
        encoder->draw(gpu::PrimitiveType::triangle, 0, 3);
        encoder->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
    }
}

BENCHMARK_CAPTURE(water, w960, 960, 540, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(copyPass, w960, 960, 540)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(water, w1920, 1920, 1080, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(copyPass, w1920, 1920, 1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(water, w1920Half, 1920, 1080, true, everything, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(water, w960Half, 960, 540, true, everything, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(water, w960PlainHalf, 960, 540, true, plain, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(water, w960NoTiles, 960, 540, false)->Unit(benchmark::kMillisecond)->UseRealTime();
// Where the time goes: the flow, glint and flicker alone, then with each of the other features.
BENCHMARK_CAPTURE(water, w960Plain, 960, 540, true, plain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(water, w960Bands, 960, 540, true, withBands)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(water, w960Foam, 960, 540, true, withFoam)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(water, w960Rings, 960, 540, true, withRings)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
    // The software GL device on one thread (a stand-in for a GPU's arithmetic), before anything
    // makes the device.
    setenv("LP_NUM_THREADS", "1", 1);
    return runWithRatios(argc, argv,
                         {{"water/w960", "copyPass/w960", "water zone 960x540 / copy pass", 12, true},
                          {"water/w1920", "copyPass/w1920", "water zone 1920x1080 / copy pass", 12, true},
                          {"water/w960", "water/w960NoTiles", "water zone with foam tiles / without", 0.6, true},
                          {"water/w1920Half", "water/w1920", "water zone 1920x1080 displacement at half resolution / full", 1, true}});
}
