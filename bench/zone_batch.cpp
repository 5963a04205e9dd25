// The frame batch's own costs against doing the same GPU work by hand, in one run:
// - publication latency of one 960×540 zone (submit → shown on its layer) against committing the
//   same pass and waiting for its completion handler;
// - CPU per tick of four zones on two displays (two sharing a pool, so three passes) against
//   encoding and committing the same passes by hand. The batch commits each pass in a buffer of
//   its own (three per tick, and a zone still in flight drops its frame), the hand-made loop all
//   three in one buffer with at most two in flight. After the first tick nothing is made: the
//   shared texture and surface id counter and the pools' surfaces stay put (printed as "ids made
//   after the first tick").

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "bench/ratio_reporter.h"
#include "base/dispatch.h"
#include "core/zones/v2_frame_batch.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/texture.h"

namespace zorvik {
namespace {

// The pass every zone here renders: a clear of its target to a colour of the time.
bool encodeClear(gpu::CommandBuffer& commands, const std::shared_ptr<gpu::Texture>& target, double time,
                 const std::shared_ptr<gpu::CounterSampleBuffer>& samples, std::size_t firstSample) {
    gpu::RenderPassDescriptor pass;
    pass.target = target;
    pass.clearColor = {time - static_cast<long>(time), 0.5, 0.25, 1};
    pass.sampleBuffer = samples;
    pass.firstSampleIndex = firstSample;
    auto* encoder = commands.makeRenderCommandEncoder(pass);
    if (!encoder) return false;
    encoder->endEncoding();
    return true;
}

class ClearPass : public V2GlPass {
public:
    bool encode(const V2Zone&, gpu::CommandBuffer& commands, const std::shared_ptr<gpu::Texture>& target,
                const V2ZoneMotionOverrides&, double time, const std::shared_ptr<gpu::CounterSampleBuffer>& samples,
                std::size_t firstSample) override {
        return encodeClear(commands, target, time, samples, firstSample);
    }
};

V2ZoneRef zone(const char* id, int width, int height, std::shared_ptr<V2ZoneSurfacePool> pool = nullptr) {
    V2Zone::Setup setup;
    setup.id = id;
    setup.pixelSize = {static_cast<double>(width), static_cast<double>(height)};
    setup.surfaces = std::move(pool);
    setup.glPass = std::make_shared<ClearPass>();
    return V2Zone::make(std::move(setup));
}

void publicationLatencyBatch(benchmark::State& state) {
    MainQueue::shared().adoptCurrentThread();
    auto batch = V2FrameBatch::make();
    auto z = zone("water", 960, 540);
    double t = 0;
    for (auto _ : state) {
        t += 1.0 / 30;
        batch->submit({{z, t}}, false, true, {});
        MainQueue::shared().runUntil([&] { return z->publishedTime == t; }, 10);
    }
}
BENCHMARK(publicationLatencyBatch)->Unit(benchmark::kMicrosecond)->UseRealTime();

void publicationLatencyByHand(benchmark::State& state) {
    MainQueue::shared().adoptCurrentThread();
    auto z = zone("water", 960, 540);
    const auto target = z->surfaces->slots()[0].texture;
    double t = 0;
    for (auto _ : state) {
        t += 1.0 / 30;
        bool done = false;
        auto commands = sharedMetalDevice()->makeCommandBuffer();
        encodeClear(*commands, target, t, nullptr, 0);
        commands->addCompletedHandler([&](gpu::CommandBuffer&) { done = true; });
        commands->commit();
        MainQueue::shared().runUntil([&] { return done; }, 10);
    }
}
BENCHMARK(publicationLatencyByHand)->Unit(benchmark::kMicrosecond)->UseRealTime();

constexpr int kTicks = 1000;

void ticksBatch(benchmark::State& state) {
    MainQueue::shared().adoptCurrentThread();
    auto batch = V2FrameBatch::make();
    auto shared = std::make_shared<V2ZoneSurfacePool>(sharedMetalDevice(), V2FieldColor::srgb, 3, 480, 270);
    const std::vector<V2ZoneRef> zones = {zone("display1-water", 480, 270, shared),
                                          zone("display2-water", 480, 270, shared), zone("display1-sway", 320, 200),
                                          zone("display2-sway", 320, 200)};
    std::uint64_t idsMade = 0;
    for (auto _ : state) {
        std::uint64_t firstTickId = 0;
        for (int tick = 0; tick < kTicks; ++tick) {
            const double t = tick / 60.0;
            batch->submit({{zones[0], t}, {zones[1], t}, {zones[2], t}, {zones[3], t}}, false, true, {});
            if (tick == 0) firstTickId = Image::nextId();
            MainQueue::shared().runUntil([&] { return batch->inFlight() < 2; }, 10);
        }
        idsMade = Image::nextId() - firstTickId - 1;
        MainQueue::shared().runUntil([&] { return batch->inFlight() == 0 && batch->pendingCount() == 0; }, 10);
    }
    state.counters["idsMadeAfterFirstTick"] = static_cast<double>(idsMade);
    state.counters["renderPasses"] = batch->diagnostics()["renderPasses"].get<double>();
    std::printf("ids made after the first tick: %llu\n", static_cast<unsigned long long>(idsMade));
}
BENCHMARK(ticksBatch)->Unit(benchmark::kMillisecond)->Iterations(3);

void ticksByHand(benchmark::State& state) {
    MainQueue::shared().adoptCurrentThread();
    auto shared = std::make_shared<V2ZoneSurfacePool>(sharedMetalDevice(), V2FieldColor::srgb, 3, 480, 270);
    auto sway1 = std::make_shared<V2ZoneSurfacePool>(sharedMetalDevice(), V2FieldColor::srgb, 3, 320, 200);
    auto sway2 = std::make_shared<V2ZoneSurfacePool>(sharedMetalDevice(), V2FieldColor::srgb, 3, 320, 200);
    const std::vector<std::shared_ptr<V2ZoneSurfacePool>> pools = {shared, sway1, sway2};
    int inFlight = 0;
    for (auto _ : state) {
        for (int tick = 0; tick < kTicks; ++tick) {
            const double t = tick / 60.0;
            auto commands = sharedMetalDevice()->makeCommandBuffer();
            for (const auto& pool : pools) encodeClear(*commands, pool->slots()[tick % 3].texture, t, nullptr, 0);
            ++inFlight;
            commands->addCompletedHandler([&](gpu::CommandBuffer&) { --inFlight; });
            commands->commit();
            MainQueue::shared().runUntil([&] { return inFlight < 2; }, 10);
        }
        MainQueue::shared().runUntil([&] { return inFlight == 0; }, 10);
    }
}
BENCHMARK(ticksByHand)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
    // Publication latency includes the GPU's work on llvmpipe's own threads: judged in wall time.
    return runWithRatios(argc, argv,
                         {{"publicationLatencyBatch", "publicationLatencyByHand",
                           "publication latency batch / hand commit", 1.5, true},
                          {"ticksBatch", "ticksByHand", "batch CPU per tick / hand encode and commit", 1.2}});
}
