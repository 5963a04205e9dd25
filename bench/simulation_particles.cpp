// The per-tick cost of particle layers and the firefly pass, each against its floor measured in
// the same run: the living writer of 512 version-2 snowflakes against the 512 prepared poses it
// needs (the writes and guards are its overhead), and the firefly pass with 512 fireflies in a
// 1920 × 1080 zone against a trivial pass that fills the same target once.

#include <benchmark/benchmark.h>

#include <vector>

#include "bench/ratio_reporter.h"
#include "core/layertree/v2_firefly_scene.h"
#include "core/layertree/v2_particle_layers.h"
#include "core/simulations/v2_random.h"
#include "core/zones/firefly/v2_firefly_pass_gl.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/library.h"
#include "platform/gpu/texture.h"
#include "helpers/scene_motion.h"

namespace {

using namespace zorvik;

// Both the snow and the firefly benchmarks lay their regions out in this same 1920 × 1080 motion.
V2Motion motion() { return test::sceneMotion({1920, 1080}, 1536); }

// The static node is decoded once and shared by both snow benchmarks, so the living writer and the
// prepared poses describe the same 512 flakes with seed 12.
const SceneNode& snow() {
    static const SceneNode node = SceneNode::decode(
        R"({"kind":"SNOW","count":512,"seed":12,"sizeDp":3,"alpha":0.8,"color":16777215,"driftFraction":0.1,)"
        R"("region":{"left":0,"top":0,"right":1,"bottom":1}})");
    return node;
}

// One tick is one thirtieth of a second.
constexpr double frame = 1.0 / 30;

void BM_LivingSnowTick(benchmark::State& state) {
    auto parent = Layer::make();
    // Returns an update callable that is called once per tick. Setup stays outside the timed loop.
    const auto update = V2Particles::livingLayers(snow(), motion(), *parent, nullptr, 1);
    double t = 0;
    for (auto _ : state) update(t += frame, false);
}
BENCHMARK(BM_LivingSnowTick);

void BM_PreparedSnowPoses(benchmark::State& state) {
    const V2Motion m = motion();
    // Draws 2560 values from seed 12, the node's own seed, which is five values for each of the
    // 512 flakes.
    const auto values = V2Random::sequence(12, 5 * 512);
    const auto prepared = V2Particles::Prepared::make(snow(), 512, values, true, 12,
                                                      m.regionRect(snow().member("region")), m.pointsPerDp());
    // The poses are allocated before the loop, so only pose computation and stores are timed.
    std::vector<V2Particles::Pose> poses(512);
    double t = 0;
    for (auto _ : state) {
        t += frame;
        for (int i = 0; i < 512; ++i) poses[static_cast<std::size_t>(i)] = prepared->pose(i, t);
        benchmark::DoNotOptimize(poses.data());
        // DoNotOptimize and ClobberMemory together force the pose stores to happen on every
        // iteration.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PreparedSnowPoses);

// The static texture is made once and shared by the firefly pass and its floor, so both draw to
// the same 1920 × 1080 target.
std::shared_ptr<gpu::Texture> zoneTarget() {
    static const auto target = gpu::sharedDevice()->makeTexture(
        {gpu::TextureType::texture2D, gpu::PixelFormat::bgra8Unorm, 1920, 1080, 1, gpu::shaderRead | gpu::renderTarget});
    return target;
}

void BM_FireflyPass(benchmark::State& state) {
    const SceneNode node = SceneNode::decode(
        R"({"kind":"FIREFLY","count":512,"seed":4,"sizeDp":3,"color":16765040,"alpha":0.8,)"
        R"("region":{"left":0,"top":0,"right":1,"bottom":1}})");
    // Scale 1 over a 1920 × 1080 rectangle, matching the shared target's size.
    const V2FireflyPass pass(fireflyPassScene(motion(), node), node, gpu::sharedDevice(), 1, {0, 0, 1920, 1080});
    double t = 0;
    for (auto _ : state) {
        auto commands = gpu::sharedDevice()->makeCommandBuffer();
        // Time moves by 1/30 s before each encode, so the first measured frame is at 1/30 s.
        pass.encode(*commands, zoneTarget(), nullptr, 0, t += frame);
        commands->commit();
        commands->waitUntilCompleted();
    }
}
// Wall time includes the wait for the driver to finish each frame.
BENCHMARK(BM_FireflyPass)->UseRealTime();

// The floor: one triangle covering the target, one flat colour, the same clear and blending.
void BM_FullTargetPass(benchmark::State& state) {
    // The vertex stage takes its position from the vertex index alone, so no vertex buffer is
    // bound. The fragment stage writes a constant premultiplied colour.
    const std::string source = R"(
#ifdef ZORVIK_VERTEX
void fullVertex() { gl_Position = fullTargetPosition(gl_VertexID); }
#endif
#ifdef ZORVIK_FRAGMENT
layout(location = 0) out vec4 color;
void flatFragment() { color = vec4(0.1, 0.08, 0.0, 0.1); }
#endif
)";
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.library = gpu::sharedDevice()->makeLibrary(source);
    descriptor.vertexFunction = "fullVertex";
    descriptor.fragmentFunction = "flatFragment";
    descriptor.blend = gpu::BlendState::premultipliedOver();
    const auto pipeline = gpu::sharedDevice()->makeRenderPipeline(descriptor);
    for (auto _ : state) {
        auto commands = gpu::sharedDevice()->makeCommandBuffer();
        // Only the target is set. Everything else is left at the descriptor's defaults, as the
        // firefly pass's comparison relies on the same clear.
        gpu::RenderPassDescriptor pass;
        pass.target = zoneTarget();
        auto* encoder = commands->makeRenderCommandEncoder(pass);
        encoder->setRenderPipeline(pipeline);
        // Three vertices make the single triangle that covers the target.
        encoder->draw(gpu::PrimitiveType::triangle, 0, 3);
        encoder->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
    }
}
BENCHMARK(BM_FullTargetPass)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The snow tick is divided by the prepared-pose floor, and the firefly pass by the full-target
    // floor.
    return runWithRatios(argc, argv,
                         {{"BM_LivingSnowTick", "BM_PreparedSnowPoses", "living snow tick / prepared poses", 2.0},
                          {"BM_FireflyPass", "BM_FullTargetPass", "firefly pass / full-target pass", 1.5, true}});
}
