// The water's CPU pass against the GL water pass on llvmpipe, both on one thread, in one run:
// a 1920×1080 water zone with every feature (flow, glint, flicker, bands, ripples, foam, rings).
// - the CPU pass per pixel (goal: at most 12 ns) and against the GL pass (goal: 0.03×);
// - the GL water pass against a pass that only copies the background (goal: 12×), the GPU
//   passes' cost on any GPU by proxy.
// llvmpipe is held to one thread (LP_NUM_THREADS, set before the device is made); every GL
// frame is committed and waited for, so its wall time includes the rasteriser's work.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "base/pixels/simd_targets.h"
#include "core/zones/v2_pass_cpu.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/library.h"
#include "platform/gpu/texture.h"
#include "helpers/water_scene.h"
#include "helpers/water_surface.h"

namespace zorvik {
namespace {

constexpr int width = 1920, height = 1080;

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

std::string zoneNode() {
    std::string bands, ripples;
    for (int i = 0; i < 4; ++i) {
        const std::string v = std::to_string(0.2 + 0.15 * i);
        bands += std::string(i ? "," : "") + R"({"fromU": 0.1, "toU": 0.9, "v": )" + v +
                 R"(, "lengthU": 0.15, "thicknessV": 0.01, "alpha": 0.5, "color": 16777215})";
        ripples += std::string(i ? "," : "") + R"({"fromU": 0.9, "toU": 0.1, "v": )" + v +
                   R"(, "lengthU": 0.2, "amplitudeV": 0.01, "alpha": 0.6, "color": 16777215, "strokeDp": 2})";
    }
    return R"({"id": "sea", "region": {"left": 0, "top": 0, "right": 1, "bottom": 1}, "displacementPx": 3,
        "glint": {"amount": 0.2, "threshold": 0.5}, "flicker": {"amount": 0.2, "threshold": 0.6},
        "bands": [)" + bands + R"(], "ripples": [)" + ripples + R"(],
        "foam": [{"count": 64, "seed": 5, "lengthDp": 40, "glide": 0.02, "alpha": 0.9, "color": 16777215, "cyclesPerLoop": 1,
                  "region": {"left": 0.05, "top": 0.3, "right": 0.95, "bottom": 0.95}}]})";
}

struct Sea {
    test::WaterScene scene{width, height};
    V2ZoneRef zone;
    std::shared_ptr<gpu::Texture> target;

    Sea() {
        scene.flowData["sea"] = V2Flow::flowField(512, 11);
        zone = scene.build(SceneNode::decode(zoneNode()));
        for (int i = 0; i < 8; ++i)
            test::waterOf(zone).addRing({{width * (0.1 + 0.1 * i), height * 0.6}, 60, 0.3, 3, 0.6, 3, 0.3 * i, {1, 1, 1, 1}});
        target = zone->surfaces->slots()[0].texture;
    }
};

Sea& sea() {
    static Sea made;
    return made;
}

void cpuPass(benchmark::State& state) {
    Sea& s = sea();
    auto pass = V2CpuPasses::make(*s.zone);
    if (!pass) {
        state.SkipWithError("the water zone has no CPU pass");
        return;
    }
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    double t = 0;
    for (auto _ : state) {
        t += 1.0 / 30;
        pass->render({t, {}, s.zone->pixelSize}, pixels, width, {0, 0, width, height});
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetLabel(pixels::simdTargetName());
}

void glWater(benchmark::State& state) {
    Sea& s = sea();
    const auto frame = [&](double t) {
        auto commands = sharedMetalDevice()->makeCommandBuffer();
        s.zone->encode(*commands, s.target, {}, t, nullptr, 0);
        commands->commit();
        commands->waitUntilCompleted();
    };
    frame(0);  // the driver builds the shader's machine code at its first draw
    double t = 0;
    for (auto _ : state) {
        t += 1.0 / 30;
        frame(t);
    }
}

void glCopy(benchmark::State& state) {
    Sea& s = sea();
    auto device = sharedMetalDevice();
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.library = device->makeLibrary(copySource);
    descriptor.vertexFunction = "copyVertex";
    descriptor.fragmentFunction = "copyFragment";
    const auto pipeline = device->makeRenderPipeline(descriptor);
    const auto copy = [&] {
        auto commands = device->makeCommandBuffer();
        gpu::RenderPassDescriptor pass;
        pass.target = s.target;
        auto* encoder = commands->makeRenderCommandEncoder(pass);
        encoder->setRenderPipeline(pipeline);
        encoder->setTexture(0, s.zone->background);
        encoder->draw(gpu::PrimitiveType::triangle, 0, 3);
        encoder->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
    };
    copy();
    for (auto _ : state) copy();
}

BENCHMARK(cpuPass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(glWater)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(glCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

void verdict(const char* what, double value, double goal, const char* unit = "") {
    std::printf("%s: %.3f%s (goal <= %g) %s\n", what, value, unit, goal, value <= goal ? "met" : "missed");
}

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
    // One rasteriser thread, as one CPU thread is what the CPU pass gets; set before any device.
    setenv("LP_NUM_THREADS", "1", 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The CPU pass runs on the benchmark's thread: its CPU time, steadier on a busy machine. The
    // GL passes run on the rasteriser's thread: their wall time.
    const auto at = [&](const std::map<std::string, double>& best, const char* name) {
        const auto found = best.find(name);
        return found == best.end() ? 0.0 : found->second;
    };
    const double cpu = at(reporter.best(), "cpuPass"), water = at(reporter.bestReal(), "glWater"),
                 copy = at(reporter.bestReal(), "glCopy");
    if (cpu > 0) zorvik::verdict("water CPU pass per pixel", cpu * 1e9 / (zorvik::width * zorvik::height), 12, " ns");
    if (cpu > 0 && water > 0) zorvik::verdict("ratio water CPU pass / llvmpipe water pass", cpu / water, 0.03);
    if (water > 0 && copy > 0) zorvik::verdict("ratio llvmpipe water pass / copy pass", water / copy, 12);
    return 0;
}
