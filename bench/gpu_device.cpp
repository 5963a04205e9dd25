// The GPU layer's fixed costs on this machine's device (llvmpipe where there is no GPU): the
// fence round trip from commit to completion handler, 4K BGRA upload and readback against a
// memcpy of the same bytes, and the cheapest full-target pass at 1920×1080.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/trivial_pass.h"
#include "base/dispatch.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/library.h"
#include "platform/gpu/texture.h"

namespace zorvik::gpu {
namespace {

std::shared_ptr<Texture> target(int width, int height) {
    TextureDescriptor descriptor;
    descriptor.format = PixelFormat::bgra8Unorm;
    descriptor.width = width;
    descriptor.height = height;
    descriptor.usage = TextureUsage::shaderRead | TextureUsage::renderTarget;
    return sharedDevice()->makeTexture(descriptor);
}

void fenceRoundTrip(benchmark::State& state) {
    MainQueue::shared().adoptCurrentThread();
    auto texture = target(16, 16);
    for (auto _ : state) {
        bool done = false;
        auto commands = sharedDevice()->makeCommandBuffer();
        RenderPassDescriptor pass;
        pass.target = texture;
        commands->makeRenderCommandEncoder(pass)->endEncoding();
        commands->addCompletedHandler([&](CommandBuffer&) { done = true; });
        commands->commit();
        MainQueue::shared().runUntil([&] { return done; }, 10.0);
    }
}
BENCHMARK(fenceRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

constexpr int k4KWidth = 3840;
constexpr int k4KHeight = 2160;
constexpr std::size_t k4KBytes = std::size_t{k4KWidth} * k4KHeight * 4;

void upload4K(benchmark::State& state) {
    auto texture = target(k4KWidth, k4KHeight);
    std::vector<std::uint8_t> bytes(k4KBytes, 0x5A);
    for (auto _ : state) {
        texture->replace(bytes.data(), k4KWidth * 4);
        sharedDevice()->sampleTimestamps();  // a round trip that makes the upload land
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k4KBytes));
}
BENCHMARK(upload4K)->Unit(benchmark::kMillisecond)->UseRealTime();

void readback4K(benchmark::State& state) {
    auto texture = target(k4KWidth, k4KHeight);
    std::vector<std::uint8_t> bytes(k4KBytes);
    for (auto _ : state) {
        texture->getBytes(bytes.data(), k4KWidth * 4, {0, 0, k4KWidth, k4KHeight});
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k4KBytes));
}
BENCHMARK(readback4K)->Unit(benchmark::kMillisecond)->UseRealTime();

void memcpy4K(benchmark::State& state) {
    std::vector<std::uint8_t> from(k4KBytes, 0x5A), to(k4KBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), k4KBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k4KBytes));
}
BENCHMARK(memcpy4K)->Unit(benchmark::kMillisecond)->UseRealTime();

void fullTargetPass1080p(benchmark::State& state) {
    auto device = sharedDevice();
    auto texture = target(1920, 1080);
    const auto pipeline = bench::gradientPipeline(*device);
    for (auto _ : state) bench::drawGradient(*device, pipeline, texture);
    MainQueue::shared().runPending();
}
BENCHMARK(fullTargetPass1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zorvik::gpu

// A readback is one copy of the bytes out of the driver; an upload copies them into the driver's
// texture and waits for a timestamp round trip that makes it land, about four copies' time on
// llvmpipe. The goals hold those with room for a loaded machine: twice and five times a memcpy.
int main(int argc, char** argv) {
    return runWithRatios(
        argc, argv,
        {{"readback4K", "memcpy4K", "4K BGRA readback (wall) / memcpy of the same bytes", 2, true},
         {"upload4K", "memcpy4K", "4K BGRA upload and its round trip (wall) / memcpy of the same bytes", 5, true}});
}
