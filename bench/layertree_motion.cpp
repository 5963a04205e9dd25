// Per-tick costs of the layer-tree engine's building blocks: a guarded write that changes
// nothing against one that changes the value, the pose of a wandering firefly deep in its node
// (its five seeded values reached by jumping the generator, not walking it) and of a flying one
// whose flight was precomputed, and the build of that flight. The flying firefly's pose through
// V2Motion::fireflyPose is printed for index 0 and index 511 of a 512-firefly entry: its flight
// is kept after the first pose, so both cost the same.

#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_motion.h"
#include "core/layertree/v2_set.h"

namespace {

using namespace zorvik;

V2Motion motion() {
    V2Motion::Facts facts;
    facts.loopSeconds = 12;
    facts.period = 48;
    facts.artwork = {3000, 2000};
    facts.isV2 = true;
    return V2Motion(facts, {1920, 1080}, false, V2Tuning());
}

const SceneNode& fireflies(bool flight) {
    static const SceneNode wander = SceneNode::decode(
        R"({"count":200,"seed":9,"sizeDp":3,"region":{"left":0.1,"top":0.2,"right":0.9,"bottom":0.8}})");
    static const SceneNode flying = SceneNode::decode(
        R"({"count":512,"seed":9,"sizeDp":3,"flight":0.5,"region":{"left":0.1,"top":0.2,"right":0.9,"bottom":0.8}})");
    return flight ? flying : wander;
}

void BM_GuardedWriteUnchanged(benchmark::State& state) {
    auto layer = Layer::make();
    V2Set::setPosition(*layer, {10, 20}, V2LayerClass::particle);
    for (auto _ : state) V2Set::setPosition(*layer, {10, 20}, V2LayerClass::particle);
}
BENCHMARK(BM_GuardedWriteUnchanged);

void BM_GuardedWriteChanged(benchmark::State& state) {
    auto layer = Layer::make();
    double x = 0;
    for (auto _ : state) V2Set::setPosition(*layer, {x += 1, 20}, V2LayerClass::particle);
}
BENCHMARK(BM_GuardedWriteChanged);

void BM_WanderingFireflyPose(benchmark::State& state) {
    const V2Motion m = motion();
    double t = 0;
    for (auto _ : state) benchmark::DoNotOptimize(m.fireflyPose(fireflies(false), 199, t += 0.033));
}
BENCHMARK(BM_WanderingFireflyPose);

void BM_PrecomputedFlightPose(benchmark::State& state) {
    const V2Motion m = motion();
    const auto flight = m.fireflyFlight(fireflies(true), 199);
    double t = 0;
    for (auto _ : state) benchmark::DoNotOptimize(flight.pose(t += 0.033));
}
BENCHMARK(BM_PrecomputedFlightPose);

void BM_FlyingFireflyPose(benchmark::State& state, int index) {
    const V2Motion m = motion();
    double t = 0;
    for (auto _ : state) benchmark::DoNotOptimize(m.fireflyPose(fireflies(true), index, t += 0.033));
}
BENCHMARK_CAPTURE(BM_FlyingFireflyPose, first, 0);
BENCHMARK_CAPTURE(BM_FlyingFireflyPose, last, 511);

void BM_FlightBuild(benchmark::State& state) {
    const V2Motion m = motion();
    for (auto _ : state) benchmark::DoNotOptimize(m.fireflyFlight(fireflies(true), 199));
}
BENCHMARK(BM_FlightBuild);

}  // namespace

int main(int argc, char** argv) {
    // A pose deep in the entry costs what the first one does: the flight is not rebuilt per pose.
    return runWithRatio(argc, argv, "BM_FlyingFireflyPose/last", "BM_FlyingFireflyPose/first",
                        "flying firefly pose, index 511 of 512 / index 0", 1.25);
}
