// Every field style that draws on the CPU, one whole 1920×1080 frame at its defaults (forms at
// render scale 0.5, its extra pass, the finish), drawn by its CPU pass on one thread against the
// same frame of its GL pass on the software rasteriser limited to one thread, in the same run.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "base/dispatch.h"
#include "core/fields/v2_field_registry.h"
#include "core/fields/v2_field_spec.h"
#include "base/pixels/simd_targets.h"
#include "core/json/scene_node.h"
#include "core/zones/field/v2_field_pass_cpu.h"
#include "core/zones/field/v2_field_pass_gl.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/texture.h"

namespace zorvik {
namespace {

constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;

std::shared_ptr<V2FieldPass> glPass(std::string_view style) {
    const V2FieldSpec spec(
        SceneNode::decode(R"({"id": "sky", "mode": "field", "style": ")" + std::string(style) +
                          R"(", "styleVersion": 1, "region": {"left": 0, "top": 0, "right": 1, "bottom": 1},
        "period": 60, "palette": [[0.05, 0.09, 0.28], [0.18, 0.46, 0.62], [0.55, 0.78, 0.52], [0.96, 0.72, 0.38],
        [0.93, 0.36, 0.42]], "seed": 23, "composite": "opaque", "renderScale": 0.5})"),
        720);
    const Rect whole{0, 0, kFrameWidth, kFrameHeight};
    return std::make_shared<V2FieldPass>(spec, nullptr, nullptr, gpu::sharedDevice(), spec.color,
                                         V2FieldFinish::native, whole, whole, whole, 1, spec.renderScale);
}

// Drawn once before timing: the rasteriser compiles a pipeline at its first draw.
void glFrame(benchmark::State& state, std::string_view style) {
    const auto pass = glPass(style);
    auto texture = gpu::sharedDevice()->makeTexture({gpu::TextureType::texture2D, gpu::PixelFormat::bgra8Unorm,
                                                     kFrameWidth, kFrameHeight, 1,
                                                     gpu::shaderRead | gpu::renderTarget});
    const auto frame = [&](double t) {
        auto commands = gpu::sharedDevice()->makeCommandBuffer();
        pass->encode(*commands, texture, nullptr, 0, t);
        commands->commit();
        commands->waitUntilCompleted();
    };
    frame(0);
    double t = 0;
    for (auto _ : state) frame(t += 1.0 / 12);
    MainQueue::shared().runPending();
}

void cpuFrame(benchmark::State& state, std::string_view style) {
    const V2FieldCpuPass pass(glPass(style)->model());
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kFrameWidth) * kFrameHeight);
    double t = 0;
    for (auto _ : state) {
        pass.render(pass.uniforms(t += 1.0 / 12), pixels, kFrameWidth, {0, 0, kFrameWidth, kFrameHeight});
        benchmark::DoNotOptimize(pixels.data());
    }
    MainQueue::shared().runPending();
}

// Whether the style's frame is byte-identical on the best SIMD target and the baseline, in this
// optimised build (the tests prove it in the sanitizer build, which optimises nothing).
bool sameOnEveryTarget(std::string_view style) {
    const V2FieldCpuPass pass(glPass(style)->model());
    std::vector<std::uint32_t> best(static_cast<std::size_t>(kFrameWidth) * kFrameHeight), baseline = best;
    const PixelRect whole{0, 0, kFrameWidth, kFrameHeight};
    pass.render(pass.uniforms(7.25), best, kFrameWidth, whole);
    pixels::forceBaselineSimd(true);
    pass.render(pass.uniforms(7.25), baseline, kFrameWidth, whole);
    pixels::forceBaselineSimd(false);
    return best == baseline;
}

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
    using namespace zorvik;
    // The rasteriser reads its thread count when the device is made: one thread, as the CPU pass.
    setenv("LP_NUM_THREADS", "1", 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::vector<std::string> styles;
    for (const V2FieldStyle& style : V2FieldRegistry::styles()) {
        if (!style.cpu) continue;
        const std::string name(style.name);
        styles.push_back(name);
        benchmark::RegisterBenchmark((name + "Gl").c_str(), [name](benchmark::State& state) { glFrame(state, name); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((name + "Cpu").c_str(), [name](benchmark::State& state) { cpuFrame(state, name); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto& best = reporter.bestReal();
    const auto time = [&](const std::string& name) {
        const auto it = best.find(name);
        return it == best.end() ? 0.0 : it->second;
    };
    for (const auto& style : styles) {
        const double gl = time(style + "Gl"), cpu = time(style + "Cpu");
        if (gl <= 0 || cpu <= 0) continue;
        const double ratio = cpu / gl;
        std::printf("ratio %s cpu / llvmpipe: %.3f (goal <= 0.25) %s\n", style.c_str(), ratio,
                    ratio <= 0.25 ? "met" : "missed");
    }
    for (const auto& style : styles)
        std::printf("%s: best target and baseline draw %s bytes\n", style.c_str(),
                    sameOnEveryTarget(style) ? "the same" : "DIFFERENT");
    std::fflush(stdout);
    return 0;
}
