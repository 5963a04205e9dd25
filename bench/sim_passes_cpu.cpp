// The rain, swimmer and firefly zones' CPU passes against their GL passes on llvmpipe, both on
// one thread (LP_NUM_THREADS=1 before the device is made; the CPU pass draws its whole frame as
// one rectangle), in one run:
// - the beads of one 1920×1080 rain pane (4,000 bead slots);
// - a finned, softened, refracted swimmer's patch on a 1920×1080 artwork;
// - 120 fireflies over a 1920×1080 zone.
// GL frames are encoded, committed and waited for, so the wall time includes llvmpipe's work.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/layertree/v2_firefly_scene.h"
#include "core/layertree/v2_image_contents.h"
#include "core/zones/firefly/v2_firefly_pass_cpu.h"
#include "core/zones/firefly/v2_firefly_pass_gl.h"
#include "core/zones/rain/v2_rain_pass_cpu.h"
#include "core/zones/rain/v2_rain_pass_gl.h"
#include "core/zones/swimmer/v2_swimmer_pass_cpu.h"
#include "core/zones/swimmer/v2_swimmer_pass_gl.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/texture.h"
#include "helpers/scene_motion.h"
#include "helpers/swimmer_fixture.h"
#include "helpers/water_scene.h"

namespace zorvik {
namespace {

// Each measured frame moves time on by one twenty-fourth of a second, so every iteration draws a
// new moment instead of repeating the same one.
constexpr double kStep = 1.0 / 24;

// Makes a fresh 2D BGRA8 texture of the given size on the shared device, usable both as a render
// target and as shader input.
std::shared_ptr<gpu::Texture> target(int width, int height) {
    return gpu::sharedDevice()->makeTexture(
        {gpu::TextureType::texture2D, gpu::PixelFormat::bgra8Unorm, width, height, 1, gpu::shaderRead | gpu::renderTarget});
}

// Times GL frames end to end. The texture is made once, outside the loop, and each frame gets its
// own command buffer that is encoded, committed and waited on. Without the wait, only the encoding
// would be timed and not llvmpipe's drawing.
template <typename Encode>
void glFrames(benchmark::State& state, int width, int height, Encode encode) {
    const auto texture = target(width, height);
    const auto frame = [&](double t) {
        auto commands = gpu::sharedDevice()->makeCommandBuffer();
        encode(*commands, texture, t);
        commands->commit();
        commands->waitUntilCompleted();
    };
    // This frame runs before the timed loop, so its one-off cost stays out of the measurement.
    frame(0);  // the driver builds the shader's machine code at its first draw
    // Pre-increment means the first measured frame draws at 0.5 + 1/24 ≈ 0.5417 s, and each later
    // frame is 1/24 s after the one before.
    double t = 0.5;
    for (auto _ : state) frame(t += kStep);
}

// Reuses one buffer of width × height 32-bit pixels for every frame (1920 × 1080 gives 2,073,600
// pixels, about 8.3 MB). The pass draws the whole frame as a single rectangle at (0, 0) with a row
// stride of width pixels.
void cpuFrames(benchmark::State& state, V2CpuPass& pass, int width, int height) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    // The frame size goes in as doubles. The time set here is replaced on every iteration, and the
    // middle member stays empty.
    const V2ZoneFrameInputs inputs{0, {}, {static_cast<double>(width), static_cast<double>(height)}};
    double t = 0.5;
    for (auto _ : state) {
        // A copy is made each frame, so that time is the only input that changes between frames.
        V2ZoneFrameInputs now = inputs;
        now.time = t += kStep;
        pass.render(now, pixels, width, {0, 0, width, height});
        // Marks the pixel buffer as used, so the compiler cannot drop the pass's writes as dead.
        benchmark::DoNotOptimize(pixels.data());
    }
}

// ---- Rain: one pane of 960 × 540 dp at 2 pixels per dp ----

std::shared_ptr<V2RainBeadPass> rainPass() {
    // One pane covers the whole unit square, with 4000 bead slots and no runners, so only beads
    // are drawn.
    const nlohmann::json spec = {{"panes", {{{"left", 0}, {"top", 0}, {"right", 1}, {"bottom", 1}}}},
                                 {"light", {{"u", 0.5}, {"v", 0}}},
                                 {"seed", 3},
                                 {"beads", 4000},
                                 {"runners", 0}};
    const V2RainGlass model(SceneNode::decode(spec.dump()), 960, 540, 60);
    // The 960 × 540 dp pane, at 2 pixels per dp, fills the 1920 × 1080 output rectangle, which is
    // the same size as the target made in glFrames.
    return std::make_shared<V2RainBeadPass>(model, 0, gpu::sharedDevice(), Rect{0, 0, 960, 540}, 1, 2,
                                            Rect{0, 0, 1920, 1080});
}

void rainGl(benchmark::State& state) {
    const auto pass = rainPass();
    glFrames(state, 1920, 1080, [&](gpu::CommandBuffer& c, const auto& texture, double t) {
        pass->encode(c, texture, nullptr, 0, t);
    });
}

void rainCpu(benchmark::State& state) {
    // The CPU pass is built from the beads of a GL pass with the same spec, so both passes draw
    // the same bead set.
    V2RainCpuPass pass(rainPass()->beads());
    cpuFrames(state, pass, 1920, 1080);
}

// ---- Swimmer: a 1920 × 1080 artwork at scale 1, the fish 0.3 of its width ----

template <typename Colour>
ImageRef painted(int w, int h, Colour colour) {
    // The colour callback returns {r, g, b, a} in 0–255. Each colour channel is premultiplied by
    // a/255 using integer division and stored in B, G, R, A order. For example, the fin at x = 10
    // gives {20, 200, 20, 200}, which is stored as B = 4000/255 = 15, G = 40000/255 = 156, R = 15,
    // A = 200.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::array<int, 4> c = colour(x, y);
            std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(c[2] * c[3] / 255);
            p[1] = static_cast<std::uint8_t>(c[1] * c[3] / 255);
            p[2] = static_cast<std::uint8_t>(c[0] * c[3] / 255);
            p[3] = static_cast<std::uint8_t>(c[3]);
        }
    Image::Description d;
    d.width = w;
    d.height = h;
    d.bytesPerRow = static_cast<std::size_t>(w) * 4;
    return Image::make(d, std::move(bytes));
}

// Builds everything the swimmer benchmarks share: a water zone over 1920 × 1080, a swimmer model,
// sprites and the GL pass. Both swimmerGl and swimmerCpu build one of these, so they render
// patches of the same size.
struct SwimmerBench {
    std::unique_ptr<test::WaterScene> water = std::make_unique<test::WaterScene>(1920, 1080);
    V2ZoneRef zone;
    std::shared_ptr<V2SwimmerPass> pass;

    SwimmerBench() {
        zone = water->build(R"({"id": "w", "displacementPx": 4, "period": 6, "flow": {"size": 64},
            "region": {"left": 0, "top": 0, "right": 1, "bottom": 1}})");
        nlohmann::json entry = {{"width", 0.3},
                                {"tail", test::SwimmerFixture::tail()},
                                {"underwater",
                                 {{"zone", "w"},
                                  {"depth", 0.4},
                                  {"clarity", 0.9},
                                  {"reflection", 0.5},
                                  {"softenPx", 1.5},
                                  {"refraction", 1}}}};
        auto model = std::make_shared<const V2Swimmer>(test::SwimmerFixture::make(entry, Size{128, 64}, Size{256, 128}));
        V2SwimmerPass::Sprites sprites;
        sprites.still = water->still;
        // The init-capture holds its own copy of the still image reference, so the callable does
        // not reach back through this object.
        sprites.stillSurface = [still = water->still] { return V2StaticSurface::surface(still, nullptr); };
        // Red runs 0–255 across the 256 columns and green runs 0–254 down the 128 rows (2y). Every
        // value stays within a byte, so the casts in painted never wrap.
        sprites.body = painted(256, 128, [](int x, int y) { return std::array<int, 4>{x, 2 * y, 160, 255}; });
        // Alpha 200 makes painted premultiply the fin's colours. Blue is 2x, which reaches at most
        // 254 across the 128 columns.
        sprites.fin = painted(128, 64, [](int x, int) { return std::array<int, 4>{20, 200, 2 * x, 200}; });
        pass = std::make_shared<V2SwimmerPass>(model, 0, zone, sprites, nullptr, Rect{0, 0, 1920, 1080}, 1.92, 1);
    }
    // The size comes from the pass's patch, not the 1920 × 1080 artwork. It sets both the GL
    // target and the CPU pixel buffer.
    int width() const { return static_cast<int>(pass->size().width); }
    int height() const { return static_cast<int>(pass->size().height); }
};

void swimmerGl(benchmark::State& state) {
    SwimmerBench b;
    glFrames(state, b.width(), b.height(), [&](gpu::CommandBuffer& c, const auto& texture, double t) {
        b.pass->encode(c, texture, nullptr, 0, t);
    });
    // Records the patch's pixel count, so that GL and CPU results can be compared per pixel.
    state.counters["pixels"] = b.width() * b.height();
}

void swimmerCpu(benchmark::State& state) {
    SwimmerBench b;
    // The CPU pass is built from the GL pass's own swimmer, so both draw the same fish.
    V2SwimmerCpuPass pass(b.pass->swimmer());
    cpuFrames(state, pass, b.width(), b.height());
    state.counters["pixels"] = b.width() * b.height();
}

// ---- Fireflies: 120 over a 960 × 540 point view at scale 2 ----

std::unique_ptr<V2FireflyPass> fireflyPass() {
    const SceneNode node = SceneNode::decode(
        R"({"kind":"FIREFLY","count":120,"seed":9,"sizeDp":4,"color":16765040,"alpha":0.9,"cyclesPerLoop":2,)"
        R"("region":{"left":0,"top":0,"right":1,"bottom":1}})");
    const V2Motion motion = test::sceneMotion({960, 540}, 960);
    // Scale 2 maps the 960 × 540 point view onto the 1920 × 1080 target rectangle.
    return std::make_unique<V2FireflyPass>(fireflyPassScene(motion, node), node, gpu::sharedDevice(), 2,
                                           Rect{0, 0, 1920, 1080});
}

void fireflyGl(benchmark::State& state) {
    const auto pass = fireflyPass();
    glFrames(state, 1920, 1080, [&](gpu::CommandBuffer& c, const auto& texture, double t) {
        pass->encode(c, texture, nullptr, 0, t);
    });
}

void fireflyCpu(benchmark::State& state) {
    // The CPU pass takes its fireflies from a GL pass built from the same scene, so the two
    // benchmarks draw the same 120 fireflies.
    V2FireflyCpuPass pass(*fireflyPass()->fireflies());
    cpuFrames(state, pass, 1920, 1080);
}

// UseRealTime reports wall time rather than this thread's CPU time.
BENCHMARK(rainGl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(rainCpu)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(swimmerGl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(swimmerCpu)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(fireflyGl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(fireflyCpu)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
    // One llvmpipe thread, as the CPU pass draws on one: set before anything makes the device.
    setenv("LP_NUM_THREADS", "1", 1);
    // Each entry names a CPU benchmark and its GL counterpart, so each result is reported as CPU
    // time over GL time under the given label.
    return runWithRatios(argc, argv,
                         {{"rainCpu", "rainGl", "rain bead CPU pass / GL bead pass, 1920x1080 pane", 0.3, true},
                          {"swimmerCpu", "swimmerGl", "swimmer CPU pass / GL swimmer pass", 0.3, true},
                          {"fireflyCpu", "fireflyGl", "firefly CPU pass / GL firefly pass, 1920x1080", 0.3, true}});
}
