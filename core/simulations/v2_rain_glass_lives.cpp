/*
 * Builds each life of a runner drop from a hash of the seed, slot and life number: its radius and
 * start, up to four eased moves down the pane scaled to fit the slot, a sideways wander and the
 * residues it sheds. travel() maps a life's clock to distance and speed, time() inverts it, and
 * withTimeline() uses time() to add pass and residue times. Lives are memoised per slot in a ring
 * indexed by cycle, and runnerLife() keeps one timed copy per slot.
 */
#include <algorithm>
#include <cmath>

#include "base/constants.h"
#include "core/simulations/v2_rain_glass.h"

namespace zorvik {

namespace {

constexpr std::uint64_t runnerLifeSalt = 4;
constexpr int fittingRounds = 12;
constexpr int bisectionSteps = 40;
constexpr int searchRounds = 32;

// u³ − u⁴/2 has value ½ and slope u²(3 − 2u) = 1 at u = 1, so an ease phase of length a at speed v
// covers v·a/2 and hands over at full speed.
double ease(double u) { return u * u * u - u * u * u * u / 2; }

// The smallest τ whose warped time reaches the target, by bisection on [0, target + 1].
double warpedDuration(const V2RainGlass::Move& move, double target) {
    // With the amplitudes life() sets, warpRate stays at least 1 − 0.3 − 0.15 = 0.55, so
    // warpedTime rises monotonically; it also lags τ by less than 1, so target + 1 already reaches
    // the target. Forty halvings leave an interval of (target + 1)/2^40.
    double lo = 0, hi = target + 1;
    for (int i = 0; i < bisectionSteps; ++i) {
        const double mid = (lo + hi) / 2;
        if (move.warpedTime(mid) >= target)
            hi = mid;
        else
            lo = mid;
    }
    return hi;
}

}  // namespace

// The integral of warpRate from 0, so warpedTime(0) = 0 and its slope is warpRate.
double V2RainGlass::Move::warpedTime(double tau) const {
    const auto& [a1, w1, p1, a2, w2, p2] = warp;
    return tau + (a1 / w1) * (std::sin(p1 + w1 * tau) - std::sin(p1)) +
           (a2 / w2) * (std::sin(p2 + w2 * tau) - std::sin(p2));
}

double V2RainGlass::Move::warpRate(double tau) const {
    const auto& [a1, w1, p1, a2, w2, p2] = warp;
    return 1 + a1 * std::cos(p1 + w1 * tau) + a2 * std::cos(p2 + w2 * tau);
}

V2RainGlass::Life V2RainGlass::life(int slotIndex, std::int64_t lifeNumber) const {
    const Slot& slot = runnerSlots[static_cast<std::size_t>(slotIndex)];
    const Rect& pane = panes[static_cast<std::size_t>(slot.pane)];
    const double minX = pane.minX(), maxX = pane.maxX(), minY = pane.minY(), maxY = pane.maxY();
    // All draws come from this one stream in a fixed order, so the same seed, slot and life number
    // always rebuild the same life; adding or reordering any u() call changes every value drawn
    // after it.
    Noise noise{hash(seed, runnerLifeSalt, static_cast<std::uint64_t>(slotIndex), static_cast<std::uint64_t>(lifeNumber))};
    auto u = [&noise] { return noise.next(); };

    Life life;
    life.pane = slot.pane;
    const double lower = runnerRadius.lower, upper = runnerRadius.upper;
    const double R = lower + (upper - lower) * std::pow(u(), 1.4);
    life.radius = R;
    const double m = R + 0.6;
    life.x0 = minX + m + u() * std::max(0.0, pane.width - 2 * m);
    life.y0 = minY + 1.3 * R + u() * std::max(0.0, 0.72 * pane.height - 1.3 * R);
    const double L = maxY + 1.3 * R - life.y0;
    const double hold = 0.5 + 3 * u();
    // At most four moves; longer falls allow more: L = 360 gives u·3.5, so S = 3 needs u ≥ 6/7.
    const int S = std::min(static_cast<int>(u() * (L / 180 + 1.5)), 3);
    const auto moveCount = static_cast<std::size_t>(S) + 1;

    std::vector<double> lengths(moveCount);
    double weights = 0;
    for (auto& w : lengths) weights += (w = 0.4 + u());
    for (auto& w : lengths) w = L * w / weights;

    const double cap = 1.4 * speed.upper;
    std::vector<double> v(moveCount + 1);
    // The first speed scales with radius, 0.85× at the lower bound up to 1.15× at the upper; the
    // 0.001 floor avoids dividing by zero when both bounds match.
    v[0] = (0.85 + 0.3 * (R - lower) / std::max(upper - lower, 0.001)) *
           (speed.lower + (speed.upper - speed.lower) * std::pow(u(), 1.3));
    std::vector<double> eases(moveCount), pauses(moveCount);
    life.moves.resize(moveCount);
    for (std::size_t i = 0; i < moveCount; ++i) {
        v[i + 1] = std::min(cap, v[i] * (0.95 + 0.4 * u()));
        eases[i] = 0.12 + 0.2 * u();
        pauses[i] = 0.25 + 1.3 * u();
        const double w1 = tau * (0.35 + 0.5 * u()), p1 = tau * u();
        const double w2 = tau * (1.0 + 0.8 * u()), p2 = tau * u();
        life.moves[i].warp = {0.3, w1, p1, 0.15, w2, p2};
        life.moves[i].last = i == moveCount - 1;
    }

    // Fit the moves into what the life leaves after the hold and the drying of the last trail.
    const double budget = std::max(0.6, 0.97 * slot.duration - 0.3 - hold - 3.3 * trail);
    std::vector<double> cruise(moveCount), base(moveCount), warped(moveCount);
    // Writes cruise, base and warped for speed scale sigma; the placement loop below reads those
    // arrays, so the last call must be the one with the final sigma. The last move counts half its
    // ease because it only speeds up.
    auto total = [&](double sigma) {
        double sum = 0;
        for (std::size_t i = 0; i < moveCount; ++i) {
            cruise[i] = lengths[i] / (sigma * v[i]);
            double e = std::min(eases[i], cruise[i]);
            if (life.moves[i].last) e /= 2;
            base[i] = cruise[i] + e;
            warped[i] = warpedDuration(life.moves[i], base[i]);
            sum += warped[i];
            if (i + 1 < moveCount) sum += pauses[i] / sigma;
        }
        return sum;
    };
    // A round that fits leaves the scale as it is, and so does every round after it: stop there
    // and keep that round's timings rather than repeating them.
    double sigma = 1;
    double fitted = total(sigma);
    for (int round = 0; round < fittingRounds && fitted > budget; ++round) {
        // Durations fall roughly as 1/sigma, so one round nearly fits; eases capped at the cruise
        // time and the warp make it inexact. If twelve rounds still overrun, fitted stays above
        // budget and appear below becomes 0.
        sigma *= (fitted / budget) * 1.0001;
        fitted = total(sigma);
    }

    life.appear = u() * (budget - std::min(fitted, budget));
    life.release = life.appear + hold + 0.3;
    double t = life.release, s = 0;
    for (std::size_t i = 0; i < moveCount; ++i) {
        Move& move = life.moves[i];
        move.t0 = t;
        move.t1 = t + warped[i];
        move.s0 = s;
        move.length = lengths[i];
        move.speed = sigma * v[i];
        move.accel = std::min(eases[i], cruise[i]);
        // For every move but the last, base − accel equals the cruise time, which is where
        // travel() begins the slow-down.
        move.base = base[i];
        t += warped[i] + pauses[i] / sigma;
        s += lengths[i];
    }
    life.exit = life.moves.back().t1;
    life.distance = L;
    life.end = 0.97 * slot.duration;
    const double fastest = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(moveCount));
    // Clamped to 4…60; for example trail·sigma·fastest = 100 gives 100 · 1.45 / 13.5 ≈ 10.7.
    life.step = std::min(60.0, std::max(4.0, trail * sigma * fastest * 1.45 / 13.5));

    // The path wanders sideways with a damped drift and bounces off the pane's margins.
    const auto samples = static_cast<std::size_t>(std::ceil(L / life.step)) + 2;
    life.xs.reserve(samples + 1);
    life.xs.push_back(life.x0);
    double drift = 0;
    const double left = minX + m, right = maxX - m;
    for (std::size_t i = 0; i < samples; ++i) {
        // Each step keeps 60% of the drift and adds up to ±0.12; a sample past a margin is clamped
        // to it and the drift reversed at half strength.
        drift = 0.6 * drift + 0.12 * (2 * u() - 1);
        double x = life.xs.back() + life.step * drift;
        if (x < left || x > right) {
            x = x < left ? left : right;
            drift *= -0.5;
        }
        life.xs.push_back(x);
    }
    life.width = R * (0.8 + 0.2 * u());
    const double q = std::hypot(light.x - life.x0, light.y - (life.y0 + L / 2)) / reach;
    // q = 0 gives 1, q = 1 gives 0.725, and far from the light the factor tends to 0.45, before
    // the 0.8–1 draw.
    life.glint = (0.8 + 0.2 * u()) * (0.45 + 0.55 / (1 + q * q));

    // Ten residues: where the runner sat, then shed along the way.
    const double gap = std::max(2.0, (L - 2.8 * R) / (9 - S));
    double along = 0.3 * R;
    life.residues.resize(residueCount);
    for (int j = 0; j < residueCount; ++j) {
        double sj = 0, f = 0;
        if (j <= S) {
            const double draw = u();
            if (j == 0) {
                f = 0.14 + 0.08 * draw;
                sj = -0.2 * R;
            } else {
                const Move& before = life.moves[static_cast<std::size_t>(j) - 1];
                f = 0.24 + 0.12 * draw;
                sj = before.s0 + before.length - 0.5 * R;
            }
        } else {
            along += gap * (0.4 + 1.2 * u());
            sj = along;
            f = 0.13 + 0.15 * u();
        }
        sj = std::min(sj, L - 1.3 * R - 1.2 * R * f - 0.5);
        Residue& residue = life.residues[static_cast<std::size_t>(j)];
        residue.s = sj;
        residue.dx = life.width * (2 * u() - 1) * 0.14;
        residue.radius = R * f;
        residue.hold = trail * (0.6 + 1.4 * u());
        residue.dry = trail * (0.6 + 0.5 * u());
    }
    // The release moment on the slot's absolute clock; the life runs with probability gust^1.3
    // there, from one last draw.
    const double released = static_cast<double>(lifeNumber) * slot.duration - slot.offset + life.release;
    life.active = u() < std::pow(gust(released), 1.3);
    return life;
}

// Distance fallen and speed at clock time `at`: zero before release, s0 at rest in the pause
// before a move, the full distance after the last. Inside a move the phases use warped time w, and
// speeds are multiplied by warpRate, which is dw/dτ.
std::pair<double, double> V2RainGlass::Life::travel(double at) const {
    if (at <= release) return {0, 0};
    for (const Move& move : moves) {
        if (at < move.t0) return {move.s0, 0};
        if (at >= move.t1) continue;
        const double tau = at - move.t0;
        const double w = move.warpedTime(tau);
        const double a = move.accel, v = move.speed, b = move.base;
        const double rate = move.warpRate(tau);
        if (w < a) {
            const double e = w / a;
            return {move.s0 + v * a * ease(e), v * e * e * (3 - 2 * e) * rate};
        }
        if (w < b - a || move.last) return {move.s0 + v * a / 2 + v * (w - a), v * rate};
        const double e = std::max(b - w, 0.0) / a;
        return {move.s0 + move.length - v * a * ease(e), v * e * e * (3 - 2 * e) * rate};
    }
    return {distance, 0};
}

// Inverts travel() within the first move ending at or past the distance: Newton steps from a
// linear guess, bisecting the bracket [lo, hi] whenever a step leaves it or the speed is near 0
// (lo − 1 forces that).
double V2RainGlass::Life::time(double atDistance) const {
    if (atDistance <= 0) return release;
    const auto move = std::find_if(moves.begin(), moves.end(),
                                   [&](const Move& m) { return atDistance <= m.s0 + m.length; });
    if (move == moves.end()) return exit;
    double lo = move->t0, hi = move->t1;
    double t = move->t0 + (atDistance - move->s0) * (move->t1 - move->t0) / std::max(move->length, 1e-9);
    for (int round = 0; round < searchRounds; ++round) {
        const auto [s, v] = travel(t);
        if (std::abs(s - atDistance) < 1e-7) break;
        if (s < atDistance)
            lo = t;
        else
            hi = t;
        const double newton = v > 1e-6 ? t - (s - atDistance) / v : lo - 1;
        t = newton > lo && newton < hi ? newton : (lo + hi) / 2;
    }
    return t;
}

// x and dx/ds at distance `at`, not time; negative distances read sample 0 and past the samples
// the last segment is extended. With step 10 and at = 25: i = 2, x = xs[2] + 0.5·(xs[3] − xs[2]).
std::pair<double, double> V2RainGlass::Life::sideOffset(double at) const {
    if (xs.size() < 2) return {xs.empty() ? x0 : xs.front(), 0};
    const double u = std::max(at, 0.0) / step;
    const double lastSegment = static_cast<double>(xs.size() - 2);
    const auto i = static_cast<std::size_t>(std::min(lastSegment, std::floor(u)));
    const double slope = (xs[i + 1] - xs[i]) / step;
    return {xs[i] + (u - static_cast<double>(i)) * (xs[i + 1] - xs[i]), slope};
}

// passes[i] is when the drop has fallen 1.05R + i·step; a residue appears once the drop has fallen
// 0.9R past it, no later than exit, and ends after hold + dry or at the life's end, fading over
// its last dry.
V2RainGlass::Life V2RainGlass::Life::withTimeline() const {
    Life timed = *this;
    timed.passes.resize(xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) timed.passes[i] = time(1.05 * radius + static_cast<double>(i) * step);
    for (auto& residue : timed.residues) {
        residue.appear = std::min(time(0.9 * radius + residue.s), exit);
        residue.end = std::min(end, residue.appear + residue.hold + residue.dry);
        residue.fade = residue.end - residue.dry;
    }
    return timed;
}

// A non-negative modulo: capacity 4 and cycle −1 give 3. The ring must not be empty.
std::size_t V2RainGlass::cachePosition(int slotIndex, std::int64_t cycle) const {
    const auto capacity = static_cast<std::int64_t>(lifeCaches_[static_cast<std::size_t>(slotIndex)].lives.size());
    return static_cast<std::size_t>(((cycle % capacity) + capacity) % capacity);
}

const V2RainGlass::Life& V2RainGlass::storedLife(int slotIndex, std::int64_t cycle) const {
    return cachedLife(slotIndex, cachePosition(slotIndex, cycle),
                      lifeNumber(runnerSlots[static_cast<std::size_t>(slotIndex)], cycle));
}

// Regenerates only when the position holds another life number; negative numbers mark an empty
// position, as heldLives counts. The reference lasts until this position is refilled.
const V2RainGlass::Life& V2RainGlass::cachedLife(int slotIndex, std::size_t position, std::int64_t number) const {
    LifeCache& cache = lifeCaches_[static_cast<std::size_t>(slotIndex)];
    if (cache.lifeNumber[position] != number) {
        cache.lives[position] = life(slotIndex, number);
        cache.lifeNumber[position] = number;
    }
    return cache.lives[position];
}

// Rebuilds the slot's timed copy only when its cycle changes, sparing the time() searches within a
// cycle; the referenced contents change when a later call moves this slot to another cycle.
std::pair<const V2RainGlass::Life&, double> V2RainGlass::runnerLife(int slotIndex, double time) const {
    const auto r = static_cast<std::size_t>(slotIndex);
    const Slot& slot = runnerSlots[r];
    const std::int64_t c = cycle(slot, time);
    if (runnerK_[r] != c) {
        runnerK_[r] = c;
        runnerNow_[r] = storedLife(slotIndex, c).withTimeline();
    }
    return {runnerNow_[r], localTime(slot, time, c)};
}

std::size_t V2RainGlass::heldLives() const {
    std::size_t held = 0;
    for (const auto& cache : lifeCaches_)
        held += static_cast<std::size_t>(std::count_if(cache.lifeNumber.begin(), cache.lifeNumber.end(),
                                                       [](std::int64_t n) { return n >= 0; }));
    return held;
}

}  // namespace zorvik
