// The field pass against the cheapest full-target pass of the same size, side by side in one
// run: the common finish alone at 1920×1080, and whole soft-mesh frames (forms at render scale
// 0.5, then the finish) at 960×540 and 1920×1080. Times are wall-clock from encode to GPU
// completion, so the GPU's (llvmpipe's) work is included.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/ratio_reporter.h"
#include "bench/trivial_pass.h"
#include "base/dispatch.h"
#include "core/fields/v2_field_spec.h"
#include "core/json/scene_node.h"
#include "core/zones/field/v2_field_pass_gl.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/library.h"
#include "platform/gpu/texture.h"

namespace zorvik {
namespace {

// Makes a 2D BGRA8 texture that can be both drawn into and sampled, sized to the frame under test;
// each benchmark makes its own.
std::shared_ptr<gpu::Texture> target(int width, int height) {
    return gpu::sharedDevice()->makeTexture({gpu::TextureType::texture2D, gpu::PixelFormat::bgra8Unorm, width, height,
                                             1, gpu::shaderRead | gpu::renderTarget});
}

// Builds a soft-mesh field over the whole unit region at render scale 0.5, then a pass whose three
// rect arguments are all the full target, so the field fills every pixel of it.
std::shared_ptr<V2FieldPass> softMeshPass(int width, int height) {
    const V2FieldSpec spec(SceneNode::decode(R"({"id": "sky", "mode": "field", "style": "softMesh",
        "styleVersion": 1, "region": {"left": 0, "top": 0, "right": 1, "bottom": 1}, "period": 60,
        "palette": [[0.16, 0.22, 0.55], [0.55, 0.3, 0.7], [0.95, 0.55, 0.45]], "seed": 11,
        "composite": "opaque", "renderScale": 0.5})"),
                           720);
    const Rect whole{0, 0, static_cast<double>(width), static_cast<double>(height)};
    return std::make_shared<V2FieldPass>(spec, nullptr, nullptr, gpu::sharedDevice(), spec.color,
                                         V2FieldFinish::native, whole, whole, whole, 1, spec.renderScale);
}

// Blocks until the GPU has finished the buffer, so each timed iteration counts the rasteriser's
// work as well as the encoding.
void commitAndWait(const std::shared_ptr<gpu::CommandBuffer>& commands) {
    commands->commit();
    commands->waitUntilCompleted();
}

// The floor: each iteration draws the gradient pipeline into a target of the same size as the
// frame it is compared with. Main-queue work pending after the loop runs once, outside every
// iteration.
void trivialPass(benchmark::State& state, int width, int height) {
    auto device = gpu::sharedDevice();
    auto texture = target(width, height);
    const auto pipeline = bench::gradientPipeline(*device);
    for (auto _ : state) bench::drawGradient(*device, pipeline, texture);
    MainQueue::shared().runPending();
}
// BENCHMARK registers functions that take only the state, so these wrappers fix each size.
void trivialPass540(benchmark::State& state) { trivialPass(state, 960, 540); }
void trivialPass1080(benchmark::State& state) { trivialPass(state, 1920, 1080); }
BENCHMARK(trivialPass540)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(trivialPass1080)->Unit(benchmark::kMillisecond)->UseRealTime();

// The finish pass exactly as the field pass encodes it, over forms already drawn.
void commonFinish(benchmark::State& state) {
    // The uniforms, Lab palette and style block are made once at time 3, so the loop times only
    // encoding and drawing the finish.
    const auto pass = softMeshPass(1920, 1080);
    auto texture = target(1920, 1080);
    const FieldUniforms uniforms = pass->uniforms(3);
    const auto paletteLab = V2FieldCommon::paletteLab(uniforms);
    const UniformBlock block = [&] {
        UniformBlock b = pass->model()->spec.parameters;
        // The style parameters are padded or cut to styleBlockVectors vectors, because slot 1
        // uploads exactly that many FieldVectors.
        b.resize(V2FieldPass::styleBlockVectors);
        return b;
    }();
    {
        auto commands = gpu::sharedDevice()->makeCommandBuffer();
        // One whole frame at time 3 is encoded before timing, so the scratch texture holds drawn
        // forms for the finish to sample.
        pass->encode(*commands, texture, nullptr, 0, 3.0);
        commitAndWait(commands);
    }
    for (auto _ : state) {
        auto commands = gpu::sharedDevice()->makeCommandBuffer();
        gpu::RenderPassDescriptor finish;
        finish.target = texture;
        // The target's old contents are not loaded, which keeps that work out of the timed finish.
        finish.loadAction = gpu::LoadAction::dontCare;
        auto* encoder = commands->makeRenderCommandEncoder(finish);
        encoder->setRenderPipeline(pass->resolve);
        encoder->setUniformBytes(0, &uniforms, sizeof uniforms);
        encoder->setUniformBytes(1, block.data(), block.size() * sizeof(FieldVector));
        encoder->setUniformBytes(2, paletteLab.data(), sizeof paletteLab);
        // Slot 0 samples the forms through a linear clamp sampler; slots 1 to 3 are bound to the
        // dummy texture.
        encoder->setTexture(0, pass->scratch, gpu::SamplerDescriptor::linearClamp());
        encoder->setTexture(1, pass->dummy, gpu::SamplerDescriptor::nearestClamp());
        encoder->setTexture(2, pass->dummy, gpu::SamplerDescriptor::nearestClamp());
        encoder->setTexture(3, pass->dummy, gpu::SamplerDescriptor::linearClamp());
        // A single draw of three vertices, so the finish costs one primitive however large the
        // target is.
        encoder->draw(gpu::PrimitiveType::triangle, 0, 3);
        encoder->endEncoding();
        commitAndWait(commands);
    }
    MainQueue::shared().runPending();
}
BENCHMARK(commonFinish)->Unit(benchmark::kMillisecond)->UseRealTime();

void softMeshFrame(benchmark::State& state, int width, int height) {
    const auto pass = softMeshPass(width, height);
    auto texture = target(width, height);
    double t = 0;
    for (auto _ : state) {
        auto commands = gpu::sharedDevice()->makeCommandBuffer();
        // Time advances before each encode, giving 1/12, 2/12 and so on, so no two timed frames
        // draw at the same moment.
        pass->encode(*commands, texture, nullptr, 0, t += 1.0 / 12);
        commitAndWait(commands);
    }
    MainQueue::shared().runPending();
}
void softMeshFrame540(benchmark::State& state) { softMeshFrame(state, 960, 540); }
void softMeshFrame1080(benchmark::State& state) { softMeshFrame(state, 1920, 1080); }
BENCHMARK(softMeshFrame540)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(softMeshFrame1080)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
    // Each entry pairs a measured benchmark with its floor at the same size, a label and a limit
    // on their ratio: 5 for the finish alone, 20 for whole frames.
    return runWithRatios(argc, argv,
                         {{"commonFinish", "trivialPass1080", "common finish 1920x1080 / trivial pass", 5, true},
                          {"softMeshFrame540", "trivialPass540", "soft-mesh frame 960x540 / trivial pass", 20, true},
                          {"softMeshFrame1080", "trivialPass1080", "soft-mesh frame 1920x1080 / trivial pass", 20,
                           true}});
}
