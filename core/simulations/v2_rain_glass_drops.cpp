/*
 * Turns the glass model into drawables at a scene time: beads, runner heads, the film behind a
 * head, trail segments and residue drops, plus steady-until times that tell the caller how long a
 * slot's picture stays unchanged. A bead of a cycle is rebuilt from its own hashed noise stream
 * and asks wipeTime when a runner on its pane sweeps it; wipeTime reads runner lives through the
 * per-slot life cache. beadDrop keeps the current bead of each slot in beadK_ and beadNow_, and
 * runnerSteadyUntil reads runnerK_ and runnerNow_. Both steady functions answer the time itself
 * until those caches hold the current cycle, so the drop or life read must come first.
 */
#include <algorithm>
#include <cmath>

#include "core/simulations/v2_rain_glass.h"

namespace zorvik {

namespace {

// Keys the bead noise streams in hash, so a bead's draws depend only on seed, slot and life
// number.
constexpr std::uint64_t beadLifeSalt = 2;
// A drawable fainter than this is not drawn.
constexpr double faint = 0.004;
// Steady times end this much before the event they name, so the event's own tick redraws.
constexpr double early = 1e-9;

double clamp01(double x) { return x < 0 ? 0 : std::min(x, 1.0); }
// Smoothstep: 0 at 0, 0.5 at 0.5, 1 at 1, with zero slope at both ends; smoothClamped holds it at
// 0 below and 1 above.
double smooth(double x) { return x * x * (3 - 2 * x); }
double smoothClamped(double x) { return smooth(clamp01(x)); }

}  // namespace

// With no moves the first cruise is 0, and v itself is capped at 1. Example: a first cruise of 40
// dp/s gives 0.5 at 20 dp/s and 1 at 60 dp/s.
double V2RainGlass::Life::relativeSpeed(double v) const {
    const double first = moves.empty() ? 0 : moves.front().speed;
    return first >= 1 ? std::min(1.0, v / first) : std::min(1.0, v);
}

// Example: radius 4 at its first cruise of 48 dp/s gives 1 + 0.25 + 48/384 = 1.375.
double V2RainGlass::Life::stretch(double v) const { return 1 + 0.25 * relativeSpeed(v) + v / (96 * radius); }

int V2RainGlass::Life::side(const V2RainGlass& model) const { return model.light.x >= x0 ? 1 : -1; }

// Each u() call takes the next draw, so the order of the calls below fixes every value; cycles
// that share a life number share draws, but activity and wipe still depend on the absolute start.
V2RainGlass::Bead V2RainGlass::bead(int slotIndex, std::int64_t c) const {
    const Slot& slot = beadSlots[static_cast<std::size_t>(slotIndex)];
    const Rect& pane = panes[static_cast<std::size_t>(slot.pane)];
    Noise noise{hash(seed, beadLifeSalt, static_cast<std::uint64_t>(slotIndex),
                     static_cast<std::uint64_t>(lifeNumber(slot, c)))};
    auto u = [&noise] { return noise.next(); };

    Bead b;
    // Birth falls in the first 20% of the slot and the end at 96%. The fade lasts 3 to 7 s but at
    // most 60% of the visible span: duration 28 and birth 2 allow up to 14.9 s.
    b.birth = 0.2 * slot.duration * u();
    b.end = 0.96 * slot.duration;
    b.fade = b.end - std::min(3 + 4 * u(), 0.6 * (b.end - b.birth));
    // The power above 1 skews radii towards the small end.
    const double r = beadRadius.lower + (beadRadius.upper - beadRadius.lower) * std::pow(u(), 1.15);
    b.radius = r;
    // The margin keeps the stretched bead plus 0.4 dp inside the pane; a pane narrower than 2m
    // puts the bead at minX + m.
    const double m = 1.15 * r + 0.4;
    b.x = pane.minX() + m + u() * std::max(0.0, pane.width - 2 * m);
    b.y = pane.minY() + m + u() * std::max(0.0, pane.height - 2 * m);
    b.alpha = 0.72 + 0.28 * u();
    b.stretch = r >= 1.1 ? 0.88 + 0.3 * u() : 1;
    // Glint falls with distance to the light in units of reach: q = 0 gives a factor of 1, and q =
    // 1 gives 0.725.
    const double q = std::hypot(light.x - b.x, light.y - b.y) / reach;
    b.glint = glintLevel((0.8 + 0.2 * u()) * (0.45 + 0.55 / (1 + q * q)));
    const double start = static_cast<double>(c) * slot.duration - slot.offset;
    // Activity follows the gust level at the absolute birth time, so lulls show fewer beads.
    b.active = u() < gust(start + b.birth);
    b.angle = direction(b.x, b.y);
    // wipeTime answers in scene time; subtracting start makes it local to the bead's life.
    b.wipe = b.active ? wipeTime(slot.pane, b.x, b.y, r, start + b.birth, start + b.end) - start : never;
    return b;
}

// The earliest scene time in [birth, end) at which an active runner head of the pane covers the
// bead, or never. The search starts one cycle before birth's, because a life begun earlier may
// still be running.
double V2RainGlass::wipeTime(int pane, double x, double y, double radius, double birth, double end) const {
    double result = never;
    for (const int index : runnersByPane[static_cast<std::size_t>(pane)]) {
        const Slot& slot = runnerSlots[static_cast<std::size_t>(index)];
        const std::int64_t first = cycle(slot, birth) - 1, last = cycle(slot, end);
        // Consecutive cycles take consecutive cache positions and life numbers: step both
        // rather than dividing for each.
        const auto capacity = lifeCaches_[static_cast<std::size_t>(index)].lives.size();
        auto position = cachePosition(index, first);
        std::int64_t number = lifeNumber(slot, first);
        for (std::int64_t k = first; k <= last; ++k) {
            const Life& life = cachedLife(index, position, number);
            if (++position == capacity) position = 0;
            if (++number == slot.lives) number = 0;
            const double R = life.radius, dy = y - life.y0;
            // Skips runners whose run ends above the bead or starts below it by more than both
            // radii.
            if (!life.active || dy <= -(radius + R) || dy >= life.distance) continue;
            // Sideways test at the bead's height, against the path's x there.
            if (std::abs(life.sideOffset(std::max(dy, 0.0)).first - x) > 0.6 * radius + 0.9 * R) continue;
            // A bead at the start point is covered as soon as the runner appears.
            const double reach1 = dy - 0.4 * R;
            // Covering runs from the head's front reaching 0.4·R short of the bead's centre until
            // the head has passed the bead's bottom by 1.2·R, capped at the runner's exit.
            const double t1 = reach1 <= 0 ? life.appear : life.time(reach1);
            const double t2 = std::min(life.time(dy + radius + 1.2 * R), life.exit);
            const double start = static_cast<double>(k) * slot.duration - slot.offset;
            const double h1 = start + t1, h2 = start + t2;
            // Overlap of [h1, h2) with the bead's life; a runner already covering at birth gives
            // birth itself.
            if (birth < h2 && h1 < end) result = std::min(result, std::max(birth, h1));
        }
    }
    return result;
}

std::optional<V2RainGlass::Drop> V2RainGlass::beadDrop(int slotIndex, double time) const {
    const auto i = static_cast<std::size_t>(slotIndex);
    const Slot& slot = beadSlots[i];
    const std::int64_t c = cycle(slot, time);
    if (beadK_[i] != c) {
        beadK_[i] = c;
        beadNow_[i] = bead(slotIndex, c);
    }
    return beadDrop(beadNow_[i], localTime(slot, time, c));
}

std::optional<V2RainGlass::Drop> V2RainGlass::beadDrop(const Bead& b, double tau) const {
    if (!b.active || tau < b.birth || tau >= b.end || tau >= b.wipe) return std::nullopt;
    const double full = b.alpha * alpha;
    const double rise = smoothClamped((tau - b.birth) / 0.1);
    const double a =
        tau < b.fade ? rise * full : rise * full * (1 - smoothClamped((tau - b.fade) / (b.end - b.fade)));
    if (a <= faint) return std::nullopt;
    const double root = std::sqrt(b.stretch);
    return Drop{b.x, b.y, b.radius, b.angle, b.glint, 1 / root, root, 0, a};
}

// Until when beadDrop gives the same drop for this slot.
double V2RainGlass::beadSteadyUntil(int slotIndex, double time) const {
    const auto i = static_cast<std::size_t>(slotIndex);
    const Slot& slot = beadSlots[i];
    const std::int64_t c = cycle(slot, time);
    if (beadK_[i] != c) return time;
    const Bead& b = beadNow_[i];
    const double tau = localTime(slot, time, c);
    const double start = time - tau;
    if (!b.active || b.end <= tau || b.wipe <= tau) return start + slot.duration - early;
    if (tau < b.birth) return start + b.birth - early;
    // After the rise and before the fade, the drop is constant until the fade or the wipe.
    if (b.birth + 0.1 <= tau && tau < b.fade) return start + std::min(b.wipe, b.fade) - early;
    // During the 0.1 s rise, each tick redraws.
    if (tau < b.fade) return time;
    // Drying: rewrite about every 0.035 of opacity, and at least every half second.
    const double p = (tau - b.fade) / (b.end - b.fade);
    // Bounds the opacity's rate from smoothstep's slope 6p(1−p). Example: full 0.9, fade 4 s and p
    // = 0.5 give 0.3375 per second, so a redraw every 0.104 s.
    const double rate = b.alpha * alpha * 6 * p * (1 - p) / (b.end - b.fade);
    const double delta = rate >= 1e-6 ? std::min(0.035 / rate, 0.5) : 0.5;
    return std::min(start + std::min(b.wipe, b.end) - early, time + delta);
}

std::optional<V2RainGlass::Drop> V2RainGlass::headDrop(const Life& life, double t) const {
    if (!life.active || t < life.appear || t >= life.exit) return std::nullopt;
    // While gathering before release, the head swells from 0.82 to full size.
    const double swell =
        t < life.release
            ? 0.82 + 0.18 * smoothClamped((t - life.appear) / std::max(life.release - life.appear, 0.01))
            : 1;
    const auto [s, v] = life.travel(t);
    const double c = life.stretch(v), root = std::sqrt(c);
    const auto [x, slope] = life.sideOffset(s);
    // The centre moves back by half the extra length R·(c−1), and rotation tilts with the path's
    // slope.
    const double y = life.y0 + s - life.radius * (c - 1) / 2;
    return Drop{x,           y,
                life.radius, direction(x, y),
                glintLevel(life.glint), swell / root,
                swell * root, -0.8 * std::atan(slope),
                alpha * smoothClamped((t - life.appear) / 0.3)};
}

// The short tapered strip just above the head. It is invisible at rest and full at 0.35 of the
// first cruise, and it grows from 0.8·R to 2.4·R long as speed rises.
std::optional<V2RainGlass::Film> V2RainGlass::tailFilm(const Life& life, double t) const {
    if (!life.active || t <= life.release || t >= life.exit) return std::nullopt;
    const auto [s, v] = life.travel(t);
    const double q = life.relativeSpeed(v);
    const double a = alpha * smoothClamped(q / 0.35);
    if (a <= faint) return std::nullopt;
    const double R = life.radius, c = life.stretch(v), root = std::sqrt(c);
    const double top = s - R * (c - 1) / 2 - 0.75 * R * root;
    const double upper = top - R * (1.6 * q + 0.8);
    return Film{life.sideOffset(upper).first,
                life.y0 + upper,
                life.sideOffset(top).first,
                life.y0 + top,
                a,
                1.32 * R,
                1 / root,
                life.side(*this),
                true};
}

void V2RainGlass::Life::films(FilmBuffer& buffer, double t, const V2RainGlass& model) const {
    buffer.fill(std::nullopt);
    if (!active || t <= release || passes.size() != xs.size() || xs.size() < 2) return;
    const auto [s, v] = travel(t);
    const double q = relativeSpeed(v), c = stretch(v);
    const double R = radius;
    const double top = s - R * (c - 1) / 2 - 0.75 * R * std::sqrt(c);
    // The trail front reaches R·(0.5(1−q)+0.3) below the tail film's upper end, so the two
    // overlap, and it never passes the run's distance.
    const double f = std::min(distance, top - R * (1.6 * q + 0.8) + R * (0.5 * (1 - q) + 0.3));
    if (f <= 0) return;
    // Capping at size − 2 keeps passes[k + 1] and xs[k] in range.
    const auto newest = std::min(xs.size() - 2, static_cast<std::size_t>(f / step));
    const int bright = side(model);
    // Keeps only the newest 16 segments. Example: step 4 and f = 70 give newest 17, segments
    // 2...17, with 17 partial from 68 to 70.
    for (std::size_t k = newest >= trailSegments - 1 ? newest - (trailSegments - 1) : 0; k <= newest; ++k) {
        const double from = static_cast<double>(k) * step;
        const double to = std::min(f, static_cast<double>(k + 1) * step);
        if (to <= from) continue;
        const bool complete = k < newest || static_cast<double>(k + 1) * step <= f;
        // A partial segment dates from its start pass and now.
        const double mid = complete ? (passes[k] + passes[k + 1]) / 2 : (passes[k] + t) / 2;
        const double age = t - mid;
        const double a = model.alpha * (1 - smoothClamped(age / model.trail));
        if (a <= faint) continue;
        // Slot k mod 16 keeps a segment in one place as the trail grows: segment 17 goes to entry
        // 1.
        buffer[k % trailSegments] = Film{xs[k],
                                         y0 + from,
                                         sideOffset(to).first,
                                         y0 + to,
                                         a,
                                         width,
                                         0.6 + 0.4 * (1 - smoothClamped(age / (0.7 * model.trail))),
                                         bright,
                                         false};
    }
}

// Only the first 10 residues are drawn, each in its own entry; each fades in over 0.15 s and out
// from fade to end.
void V2RainGlass::residueDrops(const Life& life, DropBuffer& buffer, double t) const {
    buffer.fill(std::nullopt);
    if (!life.active) return;
    const std::size_t count = std::min(life.residues.size(), buffer.size());
    for (std::size_t j = 0; j < count; ++j) {
        const Residue& residue = life.residues[j];
        if (t < residue.appear || t >= residue.end) continue;
        const double f = smoothClamped((t - residue.appear) / 0.15) *
                         (1 - smoothClamped((t - residue.fade) / (residue.end - residue.fade)));
        if (f <= faint) continue;
        const double x = residue.dx + life.sideOffset(std::max(residue.s, 0.0)).first;
        const double y = life.y0 + residue.s;
        buffer[j] = Drop{x, y, residue.radius, direction(x, y), glintLevel(0.9 * life.glint), 1, 1, 0,
                         0.85 * alpha * f};
    }
}

double V2RainGlass::runnerSteadyUntil(int slotIndex, double time) const {
    const auto r = static_cast<std::size_t>(slotIndex);
    const Slot& slot = runnerSlots[r];
    const std::int64_t c = cycle(slot, time);
    if (runnerK_[r] != c) return time;
    const Life& life = runnerNow_[r];
    const double tau = localTime(slot, time, c);
    const double start = time - tau;
    if (!life.active) return start + slot.duration - early;
    // The picture stays still once the last trail segment has dried (exit + trail) and every
    // residue has ended; during the life, each tick redraws.
    double quiet = life.exit + trail;
    for (const auto& residue : life.residues) quiet = std::max(quiet, residue.end);
    if (tau >= quiet) return start + slot.duration - early;
    if (tau < life.appear) return start + life.appear - early;
    return time;
}

}  // namespace zorvik
