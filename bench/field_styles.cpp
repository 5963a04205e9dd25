// Every field style that has shader text, one whole frame at its defaults (forms at render scale
// 0.5, its extra pass, its finish) at 1920×1080, against the cheapest full-target pass of the same
// size in the same run; and the heaviest of them at render scale 0.25 against 0.5. Times are
// wall-clock from encode to GPU completion, so llvmpipe's work is included.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/trivial_pass.h"
#include "base/dispatch.h"
#include "core/fields/v2_field_registry.h"
#include "core/fields/v2_field_spec.h"
#include "core/json/scene_node.h"
#include "core/zones/field/v2_field_pass_gl.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/texture.h"

namespace zorvik {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

std::shared_ptr<gpu::Texture> target() {
    return gpu::sharedDevice()->makeTexture({gpu::TextureType::texture2D, gpu::PixelFormat::bgra8Unorm, kWidth,
                                             kHeight, 1, gpu::shaderRead | gpu::renderTarget});
}

std::shared_ptr<V2FieldPass> stylePass(std::string_view style, double renderScale) {
    const V2FieldSpec spec(
        SceneNode::decode(R"({"id": "sky", "mode": "field", "style": ")" + std::string(style) +
                          R"(", "styleVersion": 1, "region": {"left": 0, "top": 0, "right": 1, "bottom": 1},
        "period": 60, "palette": [[0.05, 0.09, 0.28], [0.18, 0.46, 0.62], [0.55, 0.78, 0.52], [0.96, 0.72, 0.38],
        [0.93, 0.36, 0.42]], "seed": 23, "composite": "opaque", "renderScale": )" +
                          std::to_string(renderScale) + "}"),
        720);
    const Rect whole{0, 0, kWidth, kHeight};
    return std::make_shared<V2FieldPass>(spec, nullptr, nullptr, gpu::sharedDevice(), spec.color,
                                         V2FieldFinish::native, whole, whole, whole, 1, spec.renderScale);
}

// Each benchmark draws once before it is timed: the rasteriser compiles a pipeline's code at its
// first draw, and a frame slow enough to be timed only a few times would otherwise carry that.
void trivialPass(benchmark::State& state) {
    auto device = gpu::sharedDevice();
    auto texture = target();
    const auto pipeline = bench::gradientPipeline(*device);
    bench::drawGradient(*device, pipeline, texture);
    for (auto _ : state) bench::drawGradient(*device, pipeline, texture);
    MainQueue::shared().runPending();
}

void styleFrame(benchmark::State& state, std::string_view style, double renderScale) {
    const auto pass = stylePass(style, renderScale);
    auto texture = target();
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

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
    using namespace zorvik;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RegisterBenchmark("trivialPass", trivialPass)->Unit(benchmark::kMillisecond)->UseRealTime();
    std::vector<std::string_view> styles;
    for (const V2FieldStyle& style : V2FieldRegistry::styles()) {
        if (style.source.empty()) continue;
        styles.push_back(style.name);
        benchmark::RegisterBenchmark((std::string(style.name) + "Frame").c_str(), [&style](benchmark::State& state) {
            styleFrame(state, style.name, 0.5);
        })->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // The heaviest style is the one this run measured slowest; its frame at a quarter of the
    // resolution runs second.
    const auto& best = reporter.bestReal();
    const auto time = [&](const std::string& name) {
        const auto it = best.find(name);
        return it == best.end() ? 0.0 : it->second;
    };
    std::string_view heaviest;
    for (const auto style : styles)
        if (heaviest.empty() || time(std::string(style) + "Frame") > time(std::string(heaviest) + "Frame"))
            heaviest = style;
    if (!heaviest.empty() && time(std::string(heaviest) + "Frame") > 0) {
        benchmark::ClearRegisteredBenchmarks();
        benchmark::RegisterBenchmark("heaviestQuarterFrame", [heaviest](benchmark::State& state) {
            styleFrame(state, heaviest, 0.25);
        })->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RunSpecifiedBenchmarks(&reporter, "heaviestQuarterFrame");
    }
    benchmark::Shutdown();

    const double floor = time("trivialPass");
    for (const auto style : styles) {
        const std::string label = std::string(style) + " frame 1920x1080 / trivial pass";
        const double frame = time(std::string(style) + "Frame");
        if (floor > 0 && frame > 0) printRatio(label.c_str(), frame / floor, 20);
    }
    if (!heaviest.empty() && time("heaviestQuarterFrame") > 0) {
        const std::string label = std::string(heaviest) + " frame at render scale 0.25 / 0.5";
        printRatio(label.c_str(), time("heaviestQuarterFrame") / time(std::string(heaviest) + "Frame"), 0.5);
    }
    return 0;
}
