// The layer compositor's frame costs at 1920x1080: a tree of 200 layers redrawn in full against
// a frame where one 64x64 layer changed and one where nothing changed; the evaluation of 10,000
// keyframe animations for one frame (with the allocations it makes); and the frames a living
// wallpaper makes, each against its floor, measured side by side and printed as ratios:
//   20 scattered 64x64 movers over a still, tracked, against a full redraw of the same;
//   a full-screen opaque zone surface republished over a still, against one full-screen quad;
//   an unchanged 1,500-layer tree, against its full redraw's CPU time;
//   one full-screen textured quad through the compositor, against a minimal GL program;
// and the reference renderer's frames (pixman, no GL), each against its floor in the same run:
//   the 20 movers tracked, against the CPU's full redraw and against the GL compositor's
//   tracked frame;
//   a full 1080p frame of the still, against one pixman full-screen OVER of the same image;
//   ten soft mist puffs stretched, turned and moved over a 3840x2160 still, tracked, against one
//   pixman OVER of a 3840x2160 image (what turned, filtered sprites cost per pixel at 4K).
// `--backend cpu` (or ZORVIK_RENDERER=cpu) runs only the reference renderer's cases and opens no GL
// device; `--backend gl` only the GL ones; without either both run, and the ratios across them.

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "core/simulations/v2_particles_steam.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/library.h"
#include "platform/gpu/surface.h"
#include "platform/gpu/texture.h"
#include "platform/layers/cpu/layer_renderer.h"
#include "platform/layers/layer.h"
#include "platform/layers/gl/layer_renderer.h"
#include "counting_allocator.h"
#include "ratio_reporter.h"


namespace zorvik {
namespace {

constexpr int W = 1920, H = 1080;

double timeFrame(LayerRenderer& renderer, const Layer& root, gpu::Device& device, double time);

// Mean seconds per frame of each measured case, for the ratios printed after the runs.
std::map<std::string, double>& meanSeconds() {
    static std::map<std::string, double> means;
    return means;
}

ImageRef gradientImage(int width, int height, AlphaInfo alpha = AlphaInfo::premultipliedFirst) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y), p[2] = 128, p[3] = 255;
        }
    Image::Description d;
    d.width = width;
    d.height = height;
    d.bytesPerRow = static_cast<std::size_t>(width) * 4;
    d.alphaInfo = alpha;
    return Image::make(d, std::move(bytes));
}

ImageRef gradientImage(int side) {
    return gradientImage(side, side);
}

// The screen-sized still every wallpaper case draws over.
ImageRef screenStill() {
    static ImageRef still = gradientImage(W, H, AlphaInfo::noneSkipFirst);
    return still;
}

// A host of the screen's size with an opaque still filling it, as a theme's artwork layer.
LayerRef stillHost() {
    auto host = Layer::make();
    host->setAnchorPoint({0, 0});
    host->setBounds({0, 0, W, H});
    host->setGeometryFlipped(true);
    auto still = Layer::make();
    still->setFrame({0, 0, W, H});
    still->setContents(screenStill());
    still->setOpaque(true);
    host->addSublayer(still);
    return host;
}

// Renders one frame per iteration and records the mean time with the GPU's work included.
template <typename Change>
void measureFrames(benchmark::State& state, const char* name, LayerRenderer& renderer, const Layer& root,
                   Change change) {
    auto device = gpu::sharedDevice();
    double t = 0, total = 0;
    renderer.render(root, t);  // the first frame of a tracked renderer is a full one
    device->waitUntilIdle();
    for (auto _ : state) {
        change(t);
        double seconds = timeFrame(renderer, root, *device, t += 1);
        state.SetIterationTime(seconds);
        total += seconds;
    }
    meanSeconds()[name] = total / double(state.iterations());
    state.counters["damagedPixels"] = double(renderer.lastFrame().damagedPixels);
    state.counters["drawCalls"] = renderer.lastFrame().drawCalls;
}

struct Scene {
    LayerRef host;
    LayerRef mover;
};

// 200 layers over the screen: an artwork, tiles with colours and images, shapes, a clipped
// group and a masked one, and one 64x64 layer that moves.
Scene makeScene() {
    Scene scene;
    scene.host = Layer::make();
    scene.host->setAnchorPoint({0, 0});
    scene.host->setBounds({0, 0, W, H});
    scene.host->setGeometryFlipped(true);
    auto artwork = Layer::make();
    artwork->setFrame({0, 0, W, H});
    artwork->setContents(gradientImage(256));
    scene.host->addSublayer(artwork);
    ImageRef tile = gradientImage(64);
    for (int i = 0; i < 196; ++i) {
        LayerRef layer;
        if (i % 7 == 0) {
            auto shape = ShapeLayer::make();
            shape->setPath(ShapePath::ellipse({-30, -20, 60, 40}));
            shape->setFillColor(Color::clear());
            shape->setStrokeColor(Color::sRGB(1, 1, 1, 0.8));
            shape->setLineWidth(3);
            shape->setPosition({60.0 + (i % 14) * 130, 60.0 + (i / 14) * 70});
            layer = shape;
        } else {
            layer = Layer::make();
            layer->setFrame({20.0 + (i % 14) * 130, 30.0 + (i / 14) * 70, 100, 50});
            if (i % 3 == 0) layer->setContents(tile);
            else layer->setBackgroundColor(Color::sRGB((i % 5) / 5.0, (i % 11) / 11.0, 0.5, 0.7));
            if (i % 13 == 0) layer->setCompositingFilter(CompositingFilter::plusL);
            if (i % 17 == 0) layer->setTransform(Transform3D::rotation(0.3));
        }
        scene.host->addSublayer(layer);
    }
    auto masked = Layer::make();
    masked->setFrame({1500, 900, 300, 150});
    masked->setBackgroundColor(Color::sRGB(0.2, 0.4, 0.9));
    auto mask = GradientLayer::make();
    mask->setFrame({0, 0, 300, 150});
    mask->setColors(Color::gray(1, 1), Color::gray(1, 0));
    masked->setMask(mask);
    scene.host->addSublayer(masked);
    scene.mover = Layer::make();
    scene.mover->setFrame({900, 500, 64, 64});
    scene.mover->setContents(tile);
    scene.host->addSublayer(scene.mover);
    return scene;
}


double timeFrame(LayerRenderer& renderer, const Layer& root, gpu::Device& device, double time) {
    auto start = std::chrono::steady_clock::now();
    renderer.render(root, time);
    device.waitUntilIdle();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FullRedraw(benchmark::State& state) {
    auto device = gpu::sharedDevice();
    Scene scene = makeScene();
    LayerRenderer renderer(device, W, H);
    renderer.setDamageTracking(false);
    double t = 0;
    for (auto _ : state) {
        scene.mover->setPosition({932.0 + (int(t) % 2), 532});
        state.SetIterationTime(timeFrame(renderer, *scene.host, *device, t += 1));
    }
    state.counters["drawCalls"] = renderer.lastFrame().drawCalls;
}

void BM_OneLayerChanged(benchmark::State& state) {
    auto device = gpu::sharedDevice();
    Scene scene = makeScene();
    LayerRenderer renderer(device, W, H);
    LayerRenderer reference(device, W, H);
    reference.setDamageTracking(false);
    double fullSeconds = 0, t = 0;
    const int warmFrames = 10;
    for (int i = 0; i < warmFrames; ++i) {
        scene.mover->setPosition({932.0 + (i % 2), 532});
        fullSeconds += timeFrame(reference, *scene.host, *device, t += 1);
    }
    fullSeconds /= warmFrames;
    renderer.render(*scene.host, t);
    double damagedSeconds = 0;
    long long frames = 0, pixels = 0;
    for (auto _ : state) {
        scene.mover->setPosition({932.0 + (int(t) % 2), 532});
        double seconds = timeFrame(renderer, *scene.host, *device, t += 1);
        state.SetIterationTime(seconds);
        damagedSeconds += seconds;
        pixels += renderer.lastFrame().damagedPixels;
        ++frames;
    }
    state.counters["fullRedrawMs"] = fullSeconds * 1e3;
    state.counters["ratioToFull"] = damagedSeconds / frames / fullSeconds;
    state.counters["damagedPixels"] = double(pixels) / frames;
    state.counters["drawCalls"] = renderer.lastFrame().drawCalls;
}

void BM_NothingChanged(benchmark::State& state) {
    auto device = gpu::sharedDevice();
    Scene scene = makeScene();
    LayerRenderer renderer(device, W, H);
    renderer.render(*scene.host, 0);
    device->waitUntilIdle();
    long long drawn = 0;
    double t = 0;
    for (auto _ : state) {
        drawn += renderer.render(*scene.host, t += 1).drew;
        benchmark::ClobberMemory();
    }
    // Frames that reached the GPU (0: no GL work at all) and the command buffers in flight.
    state.counters["framesSentToGPU"] = double(drawn);
    state.counters["commandBuffersInFlight"] = double(device->commandBuffersInFlight());
}

void BM_Evaluate10000Animations(benchmark::State& state) {
    // 2,500 layers under a clock layer, each with four tracks: linear opacity and position,
    // a discrete 289-frame contents-free opacity track and a rotation.
    auto root = Layer::make();
    auto clock = Layer::make();
    root->addSublayer(clock);
    std::vector<LayerRef> layers;
    for (int i = 0; i < 2500; ++i) {
        auto layer = Layer::make();
        auto add = [&](const char* keyPath, std::vector<AnimationValue> values, CalculationMode mode) {
            KeyframeAnimation a;
            a.keyPath = keyPath;
            a.values = std::move(values);
            a.calculationMode = mode;
            a.duration = 12;
            a.repeatCount = KeyframeAnimation::forever;
            a.timeOffset = i * 0.01;
            layer->addAnimation(a, keyPath);
        };
        add("position", {Point{0, 0}, Point{100, 50}, Point{0, 0}}, CalculationMode::linear);
        add("transform.rotation.z", {0.0, 6.28}, CalculationMode::linear);
        std::vector<AnimationValue> frames;
        for (int f = 0; f < 289; ++f) frames.push_back(double((f / 7) % 2));
        add("opacity", frames, CalculationMode::discrete);
        add("position.y", {0.0, 10.0, 0.0}, CalculationMode::linear);
        clock->addSublayer(layer);
        layers.push_back(layer);
    }
    LayerState presented;
    double t = 5;
    long long before = 0, allocated = 0;
    for (auto _ : state) {
        before = allocationCount.load();
        double local = clock->convertTime(t += 0.033);
        for (const auto& layer : layers) layer->presentAtLocalTime(local, presented);
        allocated += allocationCount.load() - before;
        benchmark::DoNotOptimize(presented);
    }
    state.counters["allocationsPerFrame"] = double(allocated) / double(state.iterations());
    // Seconds per animation evaluated.
    state.counters["perAnimation"] = benchmark::Counter(10000.0 * double(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// 20 movers scattered over the screen, each 64x64 and moving a pixel or two per frame.
struct Movers {
    LayerRef host = stillHost();
    std::vector<LayerRef> movers;
    Movers() {
        ImageRef sprite = gradientImage(64);
        for (int i = 0; i < 20; ++i) {
            auto mover = Layer::make();
            mover->setFrame({100.0 + (i % 5) * 380, 80.0 + (i / 5) * 260, 64, 64});
            mover->setContents(sprite);
            host->addSublayer(mover);
            movers.push_back(mover);
        }
    }
    void move(double t) {
        for (std::size_t i = 0; i < movers.size(); ++i)
            movers[i]->setPosition({132.0 + (i % 5) * 380 + (int(t) % 3), 112.0 + (i / 5) * 260});
    }
};

void BM_ScatteredMoversTracked(benchmark::State& state) {
    Movers scene;
    LayerRenderer renderer(gpu::sharedDevice(), W, H);
    measureFrames(state, "movers tracked", renderer, *scene.host, [&](double t) { scene.move(t); });
}

void BM_ScatteredMoversFullRedraw(benchmark::State& state) {
    Movers scene;
    LayerRenderer renderer(gpu::sharedDevice(), W, H);
    renderer.setDamageTracking(false);
    renderer.setOpaqueCulling(false);
    measureFrames(state, "movers full", renderer, *scene.host, [&](double t) { scene.move(t); });
}

// A zone publishing a new opaque full-screen surface from its pool every frame, over the still.
void BM_OpaqueZoneOverStill(benchmark::State& state) {
    auto device = gpu::sharedDevice();
    LayerRef host = stillHost();
    std::vector<SurfaceRef> pool;
    for (int i = 0; i < 3; ++i) {
        pool.push_back(gpu::Surface::make(device, W, H));
        pool.back()->setOpaque(true);
    }
    auto zone = Layer::make();
    zone->setFrame({0, 0, W, H});
    host->addSublayer(zone);
    LayerRenderer renderer(device, W, H);
    measureFrames(state, "opaque zone", renderer, *host,
                  [&](double t) { zone->setContents(pool[static_cast<std::size_t>(t) % pool.size()]); });
}

// One full-screen textured quad through the compositor (the still alone, redrawn in full).
void BM_CompositorQuad(benchmark::State& state) {
    LayerRef host = stillHost();
    LayerRenderer renderer(gpu::sharedDevice(), W, H);
    renderer.setDamageTracking(false);
    measureFrames(state, "compositor quad", renderer, *host, [](double) {});
}

// The same quad drawn by the smallest program that can: a texture read per pixel.
void BM_MinimalQuad(benchmark::State& state) {
    auto device = gpu::sharedDevice();
    static const char* source = R"(
VARYING vec2 uv;
#ifdef ZORVIK_VERTEX
void quadVertex() {
    gl_Position = fullTargetPosition(gl_VertexID);
    uv = fullTargetUV(gl_VertexID);
}
#endif
#ifdef ZORVIK_FRAGMENT
layout(binding = 0) uniform sampler2D source;
layout(location = 0) out vec4 fragmentColor;
void quadFragment() { fragmentColor = texture(source, uv); }
#endif
)";
    gpu::RenderPipelineDescriptor d;
    d.library = device->makeLibrary(source);
    d.vertexFunction = "quadVertex";
    d.fragmentFunction = "quadFragment";
    auto pipeline = device->makeRenderPipeline(d);
    ImageRef still = screenStill();
    gpu::TextureDescriptor td;
    td.width = W;
    td.height = H;
    auto texture = device->makeTexture(td);
    texture->replace(still->data(), still->bytesPerRow());
    td.width = W;
    td.height = H;
    td.usage = gpu::shaderRead | gpu::renderTarget;
    auto target = device->makeTexture(td);
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto commands = device->makeCommandBuffer();
        gpu::RenderPassDescriptor pass;
        pass.target = target;
        auto* encoder = commands->makeRenderCommandEncoder(pass);
        encoder->setRenderPipeline(pipeline);
        encoder->setTexture(0, texture, gpu::SamplerDescriptor::linearClamp());
        encoder->draw(gpu::PrimitiveType::triangle, 0, 3);
        encoder->endEncoding();
        commands->commit();
        device->waitUntilIdle();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    meanSeconds()["minimal quad"] = total / double(state.iterations());
}

// Seconds of this thread's CPU time: the reference renderer does all its work on the calling thread,
// and a busy machine's preemptions would otherwise land in the measurement.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The CPU compositor's frames, in this thread's CPU time.
template <typename Change>
void measureCpuFrames(benchmark::State& state, const char* name, CpuLayerRenderer& renderer, const Layer& root,
                      Change change) {
    double t = 0, total = 0;
    renderer.render(root, t);  // the first frame of a tracked renderer is a full one
    for (auto _ : state) {
        change(t += 1);
        double start = threadSeconds();
        renderer.render(root, t);
        double seconds = threadSeconds() - start;
        state.SetIterationTime(seconds);
        total += seconds;
    }
    meanSeconds()[name] = total / double(state.iterations());
    state.counters["damagedPixels"] = double(renderer.lastFrame().damagedPixels);
    state.counters["drawCalls"] = renderer.lastFrame().drawCalls;
}

void BM_CpuScatteredMoversTracked(benchmark::State& state) {
    Movers scene;
    CpuLayerRenderer renderer(W, H);
    measureCpuFrames(state, "cpu movers tracked", renderer, *scene.host, [&](double t) { scene.move(t); });
}

void BM_CpuScatteredMoversFullRedraw(benchmark::State& state) {
    Movers scene;
    CpuLayerRenderer renderer(W, H);
    renderer.setDamageTracking(false);
    measureCpuFrames(state, "cpu movers full", renderer, *scene.host, [&](double t) { scene.move(t); });
}

// The still alone, redrawn in full by the reference renderer.
void BM_CpuFullFrame(benchmark::State& state) {
    LayerRef host = stillHost();
    CpuLayerRenderer renderer(W, H);
    renderer.setDamageTracking(false);
    measureCpuFrames(state, "cpu full frame", renderer, *host, [](double) {});
}

// Times one pixman OVER of source onto target (w x h) an iteration, kept as the floor `name`;
// lets go of both images.
void timePixmanOver(benchmark::State& state, pixman_image_t* source, pixman_image_t* target, int w, int h,
                    const char* name) {
    double total = 0;
    for (auto _ : state) {
        double start = threadSeconds();
        pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, target, 0, 0, 0, 0, 0, 0, w, h);
        double seconds = threadSeconds() - start;
        benchmark::DoNotOptimize(pixman_image_get_data(target));
        state.SetIterationTime(seconds);
        total += seconds;
    }
    meanSeconds()[name] = total / double(state.iterations());
    pixman_image_unref(target);
    pixman_image_unref(source);
}

// The floor of a full CPU frame: one pixman OVER of the still's pixels, premultiplied, onto a
// screen-sized image.
void BM_PixmanFullScreenOver(benchmark::State& state) {
    ImageRef still = screenStill();
    auto* bits = reinterpret_cast<std::uint32_t*>(const_cast<std::uint8_t*>(still->data()));
    pixman_image_t* source = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, bits, int(still->bytesPerRow()));
    std::vector<std::uint32_t> screen(static_cast<std::size_t>(W) * H, 0x80402010u);
    pixman_image_t* target = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, screen.data(), W * 4);
    timePixmanOver(state, source, target, W, H, "pixman over");
}

// Mist rising at 3840x2160, as a theme's steam draws it: two columns of five soft 256x256 puffs
// over an opaque still, each stretched, turned and moved every frame; the frames are tracked.
struct MistPuffs {
    static constexpr int width = 3840, height = 2160;
    LayerRef host = Layer::make();
    std::vector<LayerRef> puffs;
    MistPuffs() {
        host->setAnchorPoint({0, 0});
        host->setBounds({0, 0, width, height});
        host->setGeometryFlipped(true);
        auto still = Layer::make();
        still->setFrame({0, 0, width, height});
        still->setContents(gradientImage(width, height, AlphaInfo::noneSkipFirst));
        still->setOpaque(true);
        host->addSublayer(still);
        ImageRef puff = V2Particles::steamImage(false);
        for (int i = 0; i < 10; ++i) {
            auto layer = Layer::make();
            layer->setContents(puff);
            host->addSublayer(layer);
            puffs.push_back(layer);
        }
        move(0);
    }
    // Frame t of a 12 s loop at 12 frames a second.
    void move(double t) {
        const double pi = std::numbers::pi;
        for (std::size_t k = 0; k < puffs.size(); ++k) {
            const bool west = k < 5;
            const double u = west ? 0.18 : 0.82, v = west ? 0.86 : 0.88;
            const double w = (west ? 0.22 : 0.2) * width, h = (west ? 0.3 : 0.28) * height;
            const double e = std::fmod(t / 144 + static_cast<double>(k % 5) / 5, 1.0);
            const double turn = std::sin(2 * pi * e);
            puffs[k]->setBounds({0, 0, 2 * w * (0.72 * e + 0.28), 2 * 0.12 * h * (0.7 * e + 0.7)});
            puffs[k]->setPosition({u * width + w * (0.26 * e + 0.32 * turn), v * height - h * e});
            puffs[k]->setTransform(Transform3D::rotation(14 * pi / 180 * turn));
            puffs[k]->setOpacity(0.3f);
        }
    }
};

void BM_CpuMistPuffs4K(benchmark::State& state) {
    MistPuffs scene;
    CpuLayerRenderer renderer(MistPuffs::width, MistPuffs::height);
    measureCpuFrames(state, "cpu mist puffs", renderer, *scene.host, [&](double t) { scene.move(t); });
}

// The floor of the mist's frames: one pixman OVER of a 3840x2160 image onto another.
void BM_PixmanOver4K(benchmark::State& state) {
    constexpr int w = MistPuffs::width, h = MistPuffs::height;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h, 0x80402010u), screen(pixels.size(), 0xff808080u);
    pixman_image_t* source = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, pixels.data(), w * 4);
    pixman_image_t* target = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, screen.data(), w * 4);
    timePixmanOver(state, source, target, w, h, "pixman over 4k");
}

// 1,500 layers: 30 groups of 49 small tiles.
LayerRef largeTree() {
    LayerRef host = stillHost();
    for (int g = 0; g < 30; ++g) {
        auto group = Layer::make();
        group->setFrame({double(g % 6) * 300, double(g / 6) * 200, 280, 180});
        for (int j = 0; j < 49; ++j) {
            auto tile = Layer::make();
            tile->setFrame({double(j % 7) * 40, double(j / 7) * 25, 30, 20});
            tile->setBackgroundColor(Color::sRGB(j / 49.0, 0.4, 0.6, 0.8));
            group->addSublayer(tile);
        }
        host->addSublayer(group);
    }
    return host;
}

void BM_UnchangedLargeTree(benchmark::State& state) {
    LayerRef host = largeTree();
    LayerRenderer renderer(gpu::sharedDevice(), W, H);
    renderer.render(*host, 0);
    gpu::sharedDevice()->waitUntilIdle();
    double t = 0, total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(renderer.render(*host, t += 1));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    meanSeconds()["unchanged tree"] = total / double(state.iterations());
    state.counters["walked"] = renderer.lastFrame().treeWalked;
}

// The CPU side of a full redraw of the same tree: building, comparing and recording the frame
// (the GPU's work is waited for outside the measurement).
void BM_LargeTreeFullRedrawCPU(benchmark::State& state) {
    LayerRef host = largeTree();
    LayerRenderer renderer(gpu::sharedDevice(), W, H);
    renderer.setDamageTracking(false);
    double t = 0, total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        renderer.render(*host, t += 1);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        gpu::sharedDevice()->waitUntilIdle();
    }
    meanSeconds()["large tree full CPU"] = total / double(state.iterations());
}

BENCHMARK(BM_FullRedraw)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_OneLayerChanged)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_NothingChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Evaluate10000Animations)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScatteredMoversTracked)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_ScatteredMoversFullRedraw)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_OpaqueZoneOverStill)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_CompositorQuad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_MinimalQuad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_CpuScatteredMoversTracked)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_CpuScatteredMoversFullRedraw)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_CpuFullFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_PixmanFullScreenOver)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_CpuMistPuffs4K)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(144);
BENCHMARK(BM_PixmanOver4K)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_UnchangedLargeTree)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_LargeTreeFullRedrawCPU)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void printRatios() {
    const auto& m = meanSeconds();
    auto ratio = [&](const char* label, const char* numerator, const char* denominator, double goal) {
        auto n = m.find(numerator), d = m.find(denominator);
        if (n == m.end() || d == m.end() || !(d->second > 0)) return;
        printRatio(label, n->second / d->second, goal);
    };
    ratio("scattered movers tracked / full redraw", "movers tracked", "movers full", 0.2);
    ratio("opaque zone over a still / one full-screen quad", "opaque zone", "compositor quad", 1.2);
    ratio("unchanged 1,500-layer tree / its full redraw CPU", "unchanged tree", "large tree full CPU", 0.02);
    ratio("compositor full-screen quad / minimal GL quad", "compositor quad", "minimal quad", 1.5);
    ratio("CPU scattered movers tracked / CPU full redraw", "cpu movers tracked", "cpu movers full", 0.1);
    ratio("CPU scattered movers tracked / GL tracked", "cpu movers tracked", "movers tracked", 0.2);
    ratio("CPU full 1080p frame / one pixman full-screen OVER", "cpu full frame", "pixman over", 1.5);
    // The goal: about a third of what turned sprites cost when this case was written (4.4-5.2),
    // the cut that 3840x2160 at 2.5x the 1080p cost asks of them.
    ratio("CPU 4K mist puffs frame / one pixman 3840x2160 OVER", "cpu mist puffs", "pixman over 4k", 1.6);
}

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
    // The backend: --backend gl|cpu, else ZORVIK_RENDERER, else both.
    std::string backend;
    if (const char* value = std::getenv("ZORVIK_RENDERER")) backend = value;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--backend" && i + 1 < argc) {
            backend = argv[++i];
        } else if (arg.rfind("--backend=", 0) == 0) {
            backend = arg.substr(10);
        } else {
            args.push_back(argv[i]);
        }
    }
    if (!backend.empty() && backend != "gl" && backend != "cpu") {
        std::fprintf(stderr, "usage: %s [--backend gl|cpu] [benchmark options]\n", argv[0]);
        return 2;
    }
    // The CPU compositor's cases are the ones named BM_Cpu… and the pixman floor.
    std::string filter;
    if (backend == "cpu") filter = "--benchmark_filter=^BM_(Cpu|Pixman)";
    if (backend == "gl") filter = "--benchmark_filter=-^BM_(Cpu|Pixman)";  // a leading - excludes
    if (!filter.empty()) args.push_back(filter.data());
    std::printf("backend: %s\n", backend == "cpu" ? "CPU" : backend == "gl" ? "GL" : "GL and CPU");
    if (backend != "cpu") std::printf("GL renderer: %s\n", zorvik::gpu::sharedDevice()->rendererName().c_str());
    argc = static_cast<int>(args.size());
    args.push_back(nullptr);
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    zorvik::printRatios();
    return 0;
}
