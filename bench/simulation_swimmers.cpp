// The costs of swimmers, each against its floor measured in the same run: the per-tick writer
// of 12 above-water swimmers against the 12 poses it needs (the writes and guards are its
// overhead); the patch size of a swimmer with a 3600-second lap against the same number of
// poses (the bounds are its overhead; the printed time is the build cost per underwater swimmer
// and display); and the swimmer pass of a fish 0.3 artwork widths wide, refracted by a water
// zone over a 1920 × 1080 view, against a trivial pass that fills a 1920 × 1080 target once.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/trivial_pass.h"
#include "core/layertree/v2_image_contents.h"
#include "core/layertree/v2_swimmer_layer.h"
#include "core/zones/swimmer/v2_swimmer_pass_gl.h"
#include "core/zones/v2_zone.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/texture.h"
#include "helpers/swimmer_fixture.h"
#include "helpers/water_scene.h"

namespace {

using namespace zorvik;
using test::SwimmerFixture;

// One tick is one thirtieth of a second.
constexpr double frame = 1.0 / 30;
// The swimmer count, shared by school, the poses array and the pose loop.
constexpr int swimmers = 12;

// An opaque test image with blue x, green y and red 160 in B, G, R, A order. x and y are cast to a
// byte, so they wrap for widths or heights above 256.
ImageRef sprite(int w, int h) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y), p[2] = 160, p[3] = 255;
        }
    Image::Description d;
    d.width = w;
    d.height = h;
    d.bytesPerRow = static_cast<std::size_t>(w) * 4;
    return Image::make(d, std::move(bytes));
}

// Twelve differently seeded fish, half with a fin.
std::vector<std::shared_ptr<const V2Swimmer>> school() {
    // Seeds run 1–12 and phases are spaced 1/12 apart (0, 1/12, … 11/12). Each fish is built at
    // size 20 × 10.
    std::vector<std::shared_ptr<const V2Swimmer>> fish;
    for (int i = 0; i < swimmers; ++i) {
        nlohmann::json changes = {{"seed", i + 1}, {"phase", i / 12.0}, {"bobDp", 2}, {"perspective", 1}};
        if (i % 2) changes["tail"] = SwimmerFixture::tail();
        fish.push_back(std::make_shared<const V2Swimmer>(SwimmerFixture::make(changes, Size{20, 10})));
    }
    return fish;
}

const Rect view{0, 0, 1920, 1080};
constexpr double density = 1.92;

void BM_SwimmerLayersTick(benchmark::State& state) {
    auto parent = Layer::make();
    // One body image and one fin image are shared by all twelve layers.
    const ImageRef body = sprite(64, 32), fin = sprite(20, 10);
    std::vector<std::unique_ptr<V2Swimmer::Layer>> layers;
    for (const auto& fish : school())
        layers.push_back(
            std::make_unique<V2Swimmer::Layer>(fish, *parent, std::vector<ImageRef>{body}, fin, view, density, 2));
    double t = 0;
    for (auto _ : state) {
        t += frame;
        // Every layer is updated at the same time on each tick, 1/30 s after the one before.
        for (auto& layer : layers) layer->update(false, t);
    }
}
BENCHMARK(BM_SwimmerLayersTick);

void BM_SwimmerPoses(benchmark::State& state) {
    const auto fish = school();
    // A fixed array of twelve poses, filled in place on each iteration, so no allocation is timed.
    std::array<V2Swimmer::Pose, swimmers> poses;
    double t = 0;
    for (auto _ : state) {
        t += frame;
        for (int i = 0; i < swimmers; ++i)
            poses[static_cast<std::size_t>(i)] = fish[static_cast<std::size_t>(i)]->pose(t);
        benchmark::DoNotOptimize(poses.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SwimmerPoses);

// loopsPerLap 120 of a 30-second loop: a 3600-second lap, 86 400 poses.
const V2Swimmer& longLap() {
    // Built once and reused by both the patch-size benchmark and its pose floor.
    static const V2Swimmer fish = V2Swimmer(SceneNode::decode(SwimmerFixture::entry({{"loopsPerLap", 120}}).dump()),
                                            std::nullopt, 1000, 500, 30, {64, 32});
    return fish;
}

void BM_PatchSize(benchmark::State& state) {
    // Each iteration computes the patch size for the whole long lap.
    for (auto _ : state) benchmark::DoNotOptimize(V2SwimmerPass::patchSize(longLap(), 2, density, 6));
}
BENCHMARK(BM_PatchSize)->Unit(benchmark::kMillisecond);

void BM_PatchPoses(benchmark::State& state) {
    const V2Swimmer& fish = longLap();
    // One pose per 1/24 s of the lap, but never fewer than 48. A 3600 s lap gives 3600 × 24 = 86
    // 400 poses.
    const int count = static_cast<int>(std::max(std::round(fish.lap() * 24), 48.0));
    std::vector<V2Swimmer::Pose> poses(static_cast<std::size_t>(count));
    for (auto _ : state) {
        // The poses are evenly spaced from time 0 up to one step short of a full lap.
        for (int i = 0; i < count; ++i) poses[static_cast<std::size_t>(i)] = fish.pose(fish.lap() * i / count);
        benchmark::DoNotOptimize(poses.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PatchPoses)->Unit(benchmark::kMillisecond);

void BM_SwimmerPass(benchmark::State& state) {
    // The water scene and zone are static, so they are built on the first call and kept across
    // repetitions.
    static test::WaterScene water(1920, 1080);
    static const V2ZoneRef zone = water.build(
        R"({"id": "w", "displacementPx": 4, "flow": {"size": 64}, "region": {"left": 0, "top": 0, "right": 1, "bottom": 1}})");
    const auto fish = std::make_shared<const V2Swimmer>(SwimmerFixture::make(
        {{"width", 0.3}, {"underwater", {{"zone", "w"}, {"depth", 0.5}, {"softenPx", 1.5}}}}, Size{20, 10}));
    V2SwimmerPass::Sprites sprites;
    sprites.still = water.still;
    // The lambda needs no capture because water is static.
    sprites.stillSurface = [] { return V2StaticSurface::surface(water.still, nullptr); };
    sprites.body = sprite(256, 128);
    const V2SwimmerPass pass(fish, 0, zone, sprites, nullptr, view, density, 1);
    // The target is sized to the pass's patch, not to the 1920 × 1080 view.
    const auto target = gpu::sharedDevice()->makeTexture(
        {gpu::TextureType::texture2D, gpu::PixelFormat::bgra8Unorm, static_cast<int>(pass.size().width),
         static_cast<int>(pass.size().height), 1, gpu::shaderRead | gpu::renderTarget});
    const auto draw = [&](double t) {
        auto commands = gpu::sharedDevice()->makeCommandBuffer();
        pass.encode(*commands, target, nullptr, 0, t);
        commands->commit();
        commands->waitUntilCompleted();
    };
    draw(0);  // the rasteriser compiles the program at its first draw
    double t = 0;
    for (auto _ : state) draw(t += frame);
    // Records the patch's pixel count alongside the time, because the target here is smaller than
    // the floor's 1920 × 1080.
    state.counters["patchPixels"] = pass.size().width * pass.size().height;
}
BENCHMARK(BM_SwimmerPass)->UseRealTime();

void BM_FullTargetPass(benchmark::State& state) {
    gpu::Device& device = *gpu::sharedDevice();
    const auto pipeline = bench::gradientPipeline(device);
    const auto target = device.makeTexture({gpu::TextureType::texture2D, gpu::PixelFormat::bgra8Unorm, 1920, 1080, 1,
                                            gpu::shaderRead | gpu::renderTarget});
    // An untimed first draw, matching the swimmer pass's warm-up, so neither measurement includes
    // first-draw costs.
    bench::drawGradient(device, pipeline, target);
    for (auto _ : state) bench::drawGradient(device, pipeline, target);
}
BENCHMARK(BM_FullTargetPass)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Each entry divides a benchmark by the floor measured in the same run under the given label.
    return runWithRatios(argc, argv,
                         {{"BM_SwimmerLayersTick", "BM_SwimmerPoses", "swimmer layers tick / 12 poses", 1.5},
                          {"BM_PatchSize", "BM_PatchPoses", "patch size / lap of poses", 1.5},
                          {"BM_SwimmerPass", "BM_FullTargetPass", "swimmer pass / full-target pass", 2.0, true}});
}
