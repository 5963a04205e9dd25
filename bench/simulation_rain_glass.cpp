// Rain glass model: what construction costs as the glass period grows, and what one tick of
// model reads costs against the same drawables computed from beads and lives held ready.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>


#include "bench/ratio_reporter.h"
#include "core/simulations/v2_rain_glass.h"

namespace zorvik {
namespace {

using nlohmann::json;

// A day in seconds, used both as one of the compared glass periods and as the model's last
// constructor argument.
constexpr double kDay = 86400;
constexpr double kTick = 1.0 / 30;
constexpr int kTicks = 900;  // 30 s of ticks
// Ticks start at 1000 s rather than 0, away from the start of the timeline.
constexpr double kStart = 1000;

// Three panes, each 0.25 wide, spread across 0.05–0.9 horizontally and 0.1–0.9 vertically, with 64
// runners. Only the period and the bead count vary between callers.
json window(double period, int beads) {
    return {{"panes",
             {{{"left", 0.05}, {"top", 0.1}, {"right", 0.3}, {"bottom", 0.9}},
              {{"left", 0.35}, {"top", 0.1}, {"right", 0.6}, {"bottom", 0.9}},
              {{"left", 0.65}, {"top", 0.1}, {"right", 0.9}, {"bottom", 0.9}}}},
            {"light", {{"u", 0.5}, {"v", 0}}},
            {"period", period},
            {"beads", beads},
            {"runners", 64},
            {"runnerSeconds", 8},
            {"trailSeconds", 0.5}};
}

// The model is always 1536 × 1024 with kDay as its last argument, so the JSON period and the bead
// count are the only things that differ between constructions.
V2RainGlass glass(double period, int beads) {
    return V2RainGlass(SceneNode::decode(window(period, beads).dump()), 1536, 1024, kDay);
}

void constructDay(benchmark::State& state) {
    // The glass is rebuilt on every iteration, so the time per iteration is the construction cost
    // at a one-day period with 2400 beads.
    for (auto _ : state) benchmark::DoNotOptimize(glass(kDay, 2400));
}
BENCHMARK(constructDay)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void construct72(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(glass(72, 2400));
}
BENCHMARK(construct72)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// One tick's drawables, summed so that nothing is optimised away.
struct Sink {
    double total = 0;
    void add(const std::optional<V2RainGlass::Drop>& drop) {
        // An empty optional adds nothing, so drawables that are absent at this moment cost only
        // the check.
        if (drop) total += drop->alpha + drop->x;
    }
    void add(const std::optional<V2RainGlass::Film>& film) {
        if (film) total += film->alpha + film->ay;
    }
};

// Gathers a runner's head drop, tail film, trail films and residue drops into the sink. The film
// and drop buffers are passed in and refilled on each call, so they are reused across runners and
// ticks.
void runnerDrawables(const V2RainGlass& model, const V2RainGlass::Life& life, double local, Sink& sink,
                     V2RainGlass::FilmBuffer& films, V2RainGlass::DropBuffer& residues) {
    sink.add(model.headDrop(life, local));
    sink.add(model.tailFilm(life, local));
    life.films(films, local, model);
    for (const auto& film : films) sink.add(film);
    model.residueDrops(life, residues, local);
    for (const auto& drop : residues) sink.add(drop);
}

// The model at its maximum: 4000 bead drops and 64 runners per tick, ticking forward.
void tickModel(benchmark::State& state) {
    // Period 120 with 4000 beads, the same model that tickFloor builds, so the two are compared on
    // equal terms.
    const V2RainGlass model = glass(120, 4000);
    V2RainGlass::FilmBuffer films;
    V2RainGlass::DropBuffer residues;
    Sink sink;
    auto tick = [&](double t) {
        for (int i = 0; i < 4000; ++i) sink.add(model.beadDrop(i, t));
        for (int r = 0; r < 64; ++r) {
            // Each runner's life and the local time within it are found from the absolute time on
            // every tick.
            const auto [life, local] = model.runnerLife(r, t);
            runnerDrawables(model, life, local, sink, films, residues);
        }
    };
    tick(kStart);  // the first tick of a display makes every bead at once; the ticks after it are measured
    int n = 0;
    // With 900 iterations, the measured ticks run from kStart + 1/30 s to kStart + 30 s.
    for (auto _ : state) tick(kStart + kTick * ++n);
    benchmark::DoNotOptimize(sink.total);
}
// A fixed iteration count lets tickModel and tickFloor cover exactly the same span of time.
BENCHMARK(tickModel)->Iterations(kTicks)->Repetitions(5)->Unit(benchmark::kMicrosecond);

// The floor: every bead and timed life those ticks meet, made beforehand into plain arrays.
void tickFloor(benchmark::State& state) {
    const V2RainGlass model = glass(120, 4000);
    // end is two ticks past the last measured tick (kStart + 902/30 s), so every cycle the
    // measured ticks can reach is held.
    const double end = kStart + kTick * (kTicks + 2);
    struct Held {
        std::int64_t first;
        std::vector<V2RainGlass::Bead> beads;
        std::vector<V2RainGlass::Life> lives;
    };
    std::vector<Held> beads(model.beadSlots.size()), runners(model.runnerSlots.size());
    for (std::size_t i = 0; i < beads.size(); ++i) {
        const auto& slot = model.beadSlots[i];
        // Holds each slot's beads for every cycle from the one at kStart through the one at end.
        // The measured loop finds a bead by its cycle minus first.
        beads[i].first = V2RainGlass::cycle(slot, kStart);
        for (auto c = beads[i].first; c <= V2RainGlass::cycle(slot, end); ++c)
            beads[i].beads.push_back(model.bead(int(i), c));
    }
    for (std::size_t r = 0; r < runners.size(); ++r) {
        const auto& slot = model.runnerSlots[r];
        runners[r].first = V2RainGlass::cycle(slot, kStart);
        for (auto c = runners[r].first; c <= V2RainGlass::cycle(slot, end); ++c)
            runners[r].lives.push_back(model.storedLife(int(r), c).withTimeline());
    }
    V2RainGlass::FilmBuffer films;
    V2RainGlass::DropBuffer residues;
    Sink sink;
    int n = 0;
    for (auto _ : state) {
        const double t = kStart + kTick * ++n;
        for (std::size_t i = 0; i < beads.size(); ++i) {
            const auto& slot = model.beadSlots[i];
            const auto c = V2RainGlass::cycle(slot, t);
            // The index c − first falls within the held range for any t between kStart and end,
            // given that a slot's cycle does not decrease as time grows.
            sink.add(model.beadDrop(beads[i].beads[std::size_t(c - beads[i].first)], V2RainGlass::localTime(slot, t, c)));
        }
        for (std::size_t r = 0; r < runners.size(); ++r) {
            const auto& slot = model.runnerSlots[r];
            const auto c = V2RainGlass::cycle(slot, t);
            runnerDrawables(model, runners[r].lives[std::size_t(c - runners[r].first)], V2RainGlass::localTime(slot, t, c),
                            sink, films, residues);
        }
    }
    benchmark::DoNotOptimize(sink.total);
}
// Same iteration count and repetitions as tickModel, so the ratio compares equal work.
BENCHMARK(tickFloor)->Iterations(kTicks)->Repetitions(5)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zorvik

// Day-period construction is divided by 72 s construction, and model reads are divided by held
// beads and lives.
int main(int argc, char** argv) {
    return runWithRatios(argc, argv,
                         {{"constructDay", "construct72", "construction day period / 72 s period", 2.0},
                          {"tickModel", "tickFloor", "tick of model reads / held beads and lives", 1.5}});
}
