// The sway, drift and breath zones drawn by their CPU passes on one thread over a 1920×1080
// zone, in nanoseconds per pixel, and the GL sway pass on the software GL device with one
// thread (a stand-in for a GPU's arithmetic) against a pass that only copies the background.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/ratio_reporter.h"
#include "core/zones/v2_pass_cpu.h"
#include "core/zones/water/v2_water_pass_gl.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/library.h"
#include "platform/gpu/texture.h"
#include "helpers/water_scene.h"
#include "helpers/water_surface.h"

namespace zorvik {
namespace {

// Every zone here is built at this size, and main divides each CPU pass's best time by width ×
// height (2,073,600 pixels) to get nanoseconds per pixel.
constexpr int width = 1920, height = 1080;

// Grass over the whole artwork: slanted blades with soft sides, a fifth of the height clear.
ImageRef grass() {
    // RGBA bytes, four per pixel, all zero to start, so each pixel not set below stays transparent
    // black.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Slanted stripes 14 px apart along x, shifting 0.3 px per row up the image; for
            // example x = 10 on the bottom row (y = 1079) gives s = fmod(10.3, 14) = 10.3.
            const double s = std::fmod(x + 0.3 * (height - y), 14.0);
            // min(s, 7 − s) rises and falls over the first 7 px of each stripe, and clamping to
            // [0, 1] gives soft 1 px sides and a solid middle: s = 0.5 gives 0.5, s = 3 gives 1,
            // and s = 10.3 gives 0 (a gap). Rows above y = 216 stay clear.
            const double a = y < height / 5 ? 0 : std::fmin(std::fmax(std::fmin(s, 7.0 - s), 0.0), 1.0);
            std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * width + x) * 4];
            // All four channels take the coverage value, so a blade pixel is white at full alpha
            // and a gap is zero in every channel.
            p[0] = p[1] = p[2] = p[3] = static_cast<std::uint8_t>(std::lround(255 * a));
        }
    Image::Description d;
    d.width = width;
    d.height = height;
    d.bytesPerRow = static_cast<std::size_t>(width) * 4;
    return Image::make(d, std::move(bytes));
}

// "sway-integrated" builds the same node as "sway"; any kind other than sway or drift gets the
// breath node.
const char* nodeOf(const std::string& kind) {
    if (kind == "sway" || kind == "sway-integrated")
        return R"({"id": "s", "mode": "sway", "region": {"left": 0, "top": 0, "right": 1, "bottom": 1}, "mask": "grass.png",
            "pivot": {"u": 0.5, "v": 1.3}, "displacementPx": 6, "period": 8, "gust": {"period1": 8, "period2": 4}})";
    if (kind == "drift")
        return R"({"id": "d", "mode": "drift", "region": {"left": 0, "top": 0, "right": 1, "bottom": 1}, "displacementPx": 4,
            "period": 6, "vertical": {"displacementPx": 3, "period": 12}})";
    return R"({"id": "b", "mode": "breath", "region": {"left": 0, "top": 0, "right": 1, "bottom": 1}, "displacementPx": 3,
        "sighAt": 0.3})";
}

// One zone of a kind, built once and shared by the benchmarks of that kind (the sway's table
// takes a while to build).
struct Zone {
    test::WaterScene scene{width, height};
    V2ZoneRef zone;
    explicit Zone(const std::string& kind) {
        // The sway node's "mask" names grass.png, so the image must be in the scene before build
        // runs.
        scene.images["grass.png"] = grass();
        // Only the build is timed, which includes the sway's table.
        const auto start = std::chrono::steady_clock::now();
        zone = scene.build(nodeOf(kind));
        // The sway's construction includes building its table: once per zone, on the main thread.
        std::printf("%s zone of %dx%d built in %.3f s\n", kind.c_str(), width, height,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // The same sway as its pass drew it before its turns were tabled.
        if (kind == "sway-integrated") {
            // Both the zone's table and the GL pass's texture of it are dropped, so neither copy
            // of the table is left for the pass to use.
            test::waterOf(zone).swayTurns.reset();
            std::dynamic_pointer_cast<V2WaterGlPass>(zone->glPass)->swayTurnsTexture.reset();
        }
    }
    // A function-local map keeps one zone per kind for the whole run. The sway table is therefore
    // built once and shared by cpuPass/sway, glSway/tabled and glCopy. "sway-integrated" is its
    // own key, so dropping its table leaves the tabled zone alone.
    static Zone& of(const std::string& kind) {
        static std::map<std::string, std::unique_ptr<Zone>> zones;
        auto& z = zones[kind];
        if (!z) z = std::make_unique<Zone>(kind);
        return *z;
    }
};

// Time starts at 0.3 and advances a 30 fps step per iteration, so each frame differs. The
// benchmark is timed in CPU time, which main reads as best().
void cpuPass(benchmark::State& state, const std::string& kind) {
    const V2Zone& zone = *Zone::of(kind).zone;
    const auto pass = V2CpuPasses::make(zone);
    const int w = static_cast<int>(zone.pixelSize.width), h = static_cast<int>(zone.pixelSize.height);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
    double t = 0.3;
    for (auto _ : state) {
        t += 1.0 / 30;
        // Renders the whole w × h rectangle into a packed 32-bit buffer whose row stride is w
        // pixels.
        pass->render({t, {}, zone.pixelSize}, pixels, w, {0, 0, w, h});
        benchmark::DoNotOptimize(pixels.data());
    }
    // Only informational: main divides by the fixed width × height, which equals w × h here.
    state.counters["pixels"] = double(w) * h;
}

// The floor of a CPU pass: the background copied row by row into the frame.
void cpuCopy(benchmark::State& state) {
    // The background is read once, outside the loop, so each iteration times only the per-row
    // memcpy. Source rows are bw × 4 bytes apart, and w × 4 bytes are taken from each.
    const V2Zone& zone = *Zone::of("drift").zone;
    const int w = static_cast<int>(zone.pixelSize.width), h = static_cast<int>(zone.pixelSize.height);
    const std::vector<std::uint8_t> background = zone.background->readBytes();
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
    const int bw = zone.background->width();
    for (auto _ : state) {
        for (int y = 0; y < h; ++y)
            std::memcpy(&pixels[static_cast<std::size_t>(y) * w], &background[static_cast<std::size_t>(y) * bw * 4], static_cast<std::size_t>(w) * 4);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["pixels"] = double(w) * h;
}

// Encodes into the zone's first slot, then commits and blocks until completion, so the wall time
// covers the software device's work.
void glFrame(const V2Zone& zone, double t) {
    auto commands = sharedMetalDevice()->makeCommandBuffer();
    zone.encode(*commands, zone.surfaces->slots()[0].texture, {}, t, nullptr, 0);
    commands->commit();
    commands->waitUntilCompleted();
}

void glSway(benchmark::State& state, const std::string& kind) {
    const V2Zone& zone = *Zone::of(kind).zone;
    // This call is shared with glCopy's first draw and is not timed.
    glFrame(zone, 0);  // the driver compiles at the first draw
    double t = 0.3;
    for (auto _ : state) {
        t += 1.0 / 30;
        glFrame(zone, t);
    }
}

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

// Uses the sway zone's background and first slot, so the copy covers the same target as
// glSway/tabled.
void glCopy(benchmark::State& state) {
    const V2Zone& zone = *Zone::of("sway").zone;
    auto device = sharedMetalDevice();
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.library = device->makeLibrary(copySource);
    descriptor.vertexFunction = "copyVertex";
    descriptor.fragmentFunction = "copyFragment";
    const auto pipeline = device->makeRenderPipeline(descriptor);
    const auto draw = [&] {
        auto commands = device->makeCommandBuffer();
        gpu::RenderPassDescriptor pass;
        pass.target = zone.surfaces->slots()[0].texture;
        auto* encoder = commands->makeRenderCommandEncoder(pass);
        encoder->setRenderPipeline(pipeline);
        encoder->setTexture(0, zone.background);
        encoder->draw(gpu::PrimitiveType::triangle, 0, 3);
        encoder->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
    };
    // The first draw, outside the timing, makes the driver compile the copy pipeline.
    draw();
    for (auto _ : state) draw();
}

// The CPU passes are judged by CPU time and the GL ones by wall time (UseRealTime), because the GL
// work runs in the driver.
BENCHMARK_CAPTURE(cpuPass, sway, std::string("sway"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cpuPass, drift, std::string("drift"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cpuPass, breath, std::string("breath"))->Unit(benchmark::kMillisecond);
BENCHMARK(cpuCopy)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(glSway, tabled, std::string("sway"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(glSway, integrated, std::string("sway-integrated"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(glSway, drift, std::string("drift"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(glCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// A goal is met when the value is at most the goal.
void verdict(const std::string& label, double value, double goal) {
    std::printf("ratio %s: %.3f (goal <= %g) %s\n", label.c_str(), value, goal, value <= goal ? "met" : "missed");
}

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
    // The software GL device on one thread, before anything makes the device.
    setenv("LP_NUM_THREADS", "1", 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Best times are treated as seconds: 6 ms for a frame × 1e9 / 2,073,600 gives about 2.89 ns
    // per pixel.
    const auto& cpu = reporter.best();
    const auto& wall = reporter.bestReal();
    const double pixels = double(zorvik::width) * zorvik::height;
    const auto perPixel = [&](const std::string& name) {
        const auto found = cpu.find(name);
        // −1 marks a benchmark that did not run, for example one left out by a filter, so its
        // verdict is skipped.
        return found == cpu.end() ? -1.0 : found->second * 1e9 / pixels;
    };
    const double copy = perPixel("cpuCopy");
    // Goals are in nanoseconds per pixel: 6 for sway, 2 for drift and 4 for breath.
    for (const auto& [kind, goal] : std::vector<std::pair<std::string, double>>{{"sway", 6}, {"drift", 2}, {"breath", 4}}) {
        const double ns = perPixel("cpuPass/" + kind);
        if (ns < 0) continue;
        zorvik::verdict(kind + " CPU pass ns per pixel / 1 ns", ns, goal);
        // The ratio to the row copy is printed only if cpuCopy ran.
        if (copy > 0) std::printf("  (%s CPU pass / row copy: %.2f; copy %.3f ns per pixel)\n", kind.c_str(), ns / copy, copy);
    }
    const auto sway = wall.find("glSway/tabled"), integrated = wall.find("glSway/integrated"), copyPass = wall.find("glCopy");
    // The GL verdict needs both times, and a copy time above zero to divide by. The goal is 3× the
    // copy pass.
    if (sway != wall.end() && copyPass != wall.end() && copyPass->second > 0)
        zorvik::verdict("GL sway pass / copy pass, one llvmpipe thread", sway->second / copyPass->second, 3);
    // Tabled against integrated is printed for reading only and has no goal.
    if (sway != wall.end() && integrated != wall.end() && integrated->second > 0)
        std::printf("  (GL sway pass tabled / integrated: %.3f)\n", sway->second / integrated->second);
    // Returns 0 whether or not the goals are met; the verdicts live only in the printed lines.
    return 0;
}
