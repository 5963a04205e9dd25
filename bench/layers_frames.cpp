// The layer compositor's frame costs: a 1920x1080 tree of 200 layers redrawn in full against a
// frame where one 64x64 layer changed, a frame where nothing changed, and the evaluation of
// 10,000 keyframe animations for one frame (with the allocations it makes).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/gpu/device.h"
#include "platform/layers/layer.h"
#include "platform/layers/layer_renderer.h"

namespace {

std::atomic<long long> allocations{0};

}  // namespace

// Counting replacements of the global allocation functions. GCC cannot see that these two pair
// malloc with free and warns about a mismatch that is not there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace zorvik {
namespace {

constexpr int W = 1920, H = 1080;

ImageRef gradientImage(int side) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(side) * side * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * side + x) * 4];
            p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y), p[2] = 128, p[3] = 255;
        }
    Image::Description d;
    d.width = d.height = side;
    d.bytesPerRow = static_cast<std::size_t>(side) * 4;
    return Image::make(d, std::move(bytes));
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
            shape->setFillColor(LayerColor::clear());
            shape->setStrokeColor(LayerColor::sRGB(1, 1, 1, 0.8));
            shape->setLineWidth(3);
            shape->setPosition({60.0 + (i % 14) * 130, 60.0 + (i / 14) * 70});
            layer = shape;
        } else {
            layer = Layer::make();
            layer->setFrame({20.0 + (i % 14) * 130, 30.0 + (i / 14) * 70, 100, 50});
            if (i % 3 == 0) layer->setContents(tile);
            else layer->setBackgroundColor(LayerColor::sRGB((i % 5) / 5.0, (i % 11) / 11.0, 0.5, 0.7));
            if (i % 13 == 0) layer->setCompositingFilter(CompositingFilter::plusL);
            if (i % 17 == 0) layer->setTransform(Transform3D::rotation(0.3));
        }
        scene.host->addSublayer(layer);
    }
    auto masked = Layer::make();
    masked->setFrame({1500, 900, 300, 150});
    masked->setBackgroundColor(LayerColor::sRGB(0.2, 0.4, 0.9));
    auto mask = GradientLayer::make();
    mask->setFrame({0, 0, 300, 150});
    mask->setColors(LayerColor::gray(1, 1), LayerColor::gray(1, 0));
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
        before = allocations.load();
        double local = clock->convertTime(t += 0.033);
        for (const auto& layer : layers) layer->presentAtLocalTime(local, presented);
        allocated += allocations.load() - before;
        benchmark::DoNotOptimize(presented);
    }
    state.counters["allocationsPerFrame"] = double(allocated) / double(state.iterations());
    // Seconds per animation evaluated.
    state.counters["perAnimation"] = benchmark::Counter(10000.0 * double(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_FullRedraw)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_OneLayerChanged)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_NothingChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Evaluate10000Animations)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zorvik

BENCHMARK_MAIN();
