/*
 * Places fireflies inside their regions. Firefly i draws five values from a 32-bit LCG stream that
 * is jumped straight to its own five, plus fifteen more from a SplitMix hash of the seed and
 * index. A firefly whose node has positive "flight" gets a FireflyFlight whose wander repeats once
 * per period. fireflyPose caches those flights by entry object and index under a mutex that is
 * shared by copies of the motion value. A firefly without flight is evaluated afresh on each call
 * as a hover around its home point. Indexes outside the node's count come out with alpha 0.
 */
#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <unordered_map>

#include "core/layertree/motion_curves.h"
#include "core/layertree/v2_motion.h"
#include "core/simulations/split_mix.h"

namespace zorvik {

using motion::frac;
using motion::tau;

namespace {

constexpr std::uint32_t lcgMultiplier = 1664525;
constexpr std::uint32_t lcgIncrement = 1013904223;

// The top 24 bits over 2^24 give a value in [0, 1). For example, state 0xFFFFFFFF gives (2^24 − 1)
// / 2^24.
double lcgValue(std::uint32_t state) { return static_cast<double>(state >> 8) / 16777216.0; }

// The 32-bit generator's state after `steps` steps from `state`, by composing the affine step
// with itself (log steps), so firefly i needs no walk over the values of fireflies 0 ..< i.
std::uint32_t lcgJump(std::uint32_t state, std::uint64_t steps) {
    // Wraps modulo 2^32 just as a single step does, so the result equals stepping one at a time.
    // For example, 5 steps (binary 101) compose the map of 1 step with the map of 4.
    std::uint32_t mul = 1, add = 0;                       // the accumulated map x -> mul x + add
    std::uint32_t stepMul = lcgMultiplier, stepAdd = lcgIncrement;  // the map of 2^k steps
    while (steps > 0) {
        if (steps & 1) {
            mul = mul * stepMul;
            add = add * stepMul + stepAdd;
        }
        // Doubles the map: applying x → m·x + a twice gives m²·x + (m·a + a).
        stepAdd = stepAdd * stepMul + stepAdd;
        stepMul = stepMul * stepMul;
        steps >>= 1;
    }
    return state * mul + add;
}

// The firefly's own stream of draws u1 ... u15, independent of its neighbours'.
struct FireflyHash {
    std::uint64_t h;
    // The index is hashed first and the seed added after, so equal seeds with different indexes
    // give unrelated streams.
    FireflyHash(std::int64_t seed, int index)
        : h(splitMix64(splitMix64(0x4600000000000000ULL ^ (static_cast<std::uint64_t>(index) << 28)) +
                     static_cast<std::uint64_t>(seed))) {}
    double operator()(int k) const {
        // The top 53 bits over 2^53 give a draw in [0, 1). Each k offsets the hash input, so u(1)
        // to u(15) are separate draws.
        return static_cast<double>(splitMix64(h + static_cast<std::uint64_t>(k) * 0x9E3779B97F4A7C15ULL) >> 11) /
               9007199254740992.0;
    }
};

// Euclid on whole numbers held as doubles (exact below 2^53); 1 for anything else, so the
// frequency search below always ends.
double wholeGcd(double a, double b) {
    // fmod on whole doubles is exact, so this is plain Euclid. Non-finite input answers 1, so the
    // caller's loop treats it as already coprime.
    if (!std::isfinite(a) || !std::isfinite(b)) return 1;
    a = std::abs(a);
    b = std::abs(b);
    while (b != 0) {
        const double rest = std::fmod(a, b);
        a = b;
        b = rest;
    }
    return a;
}

}  // namespace

std::int64_t fireflySeed(const SceneNode& node) {
    const double seed = std::trunc(node.number("seed", 1));
    // Also rejects NaN, since NaN fails both comparisons.
    if (!(seed >= -0x1p63 && seed < 0x1p63)) return 1;
    return static_cast<std::int64_t>(seed);
}

// Only the seed's low 32 bits start the generator. The first value comes after one step, never the
// seed itself.
std::vector<double> V2Motion::randomSequence(std::int64_t seed, int count) {
    std::vector<double> values;
    if (count <= 0) return values;
    values.reserve(static_cast<std::size_t>(count));
    auto state = static_cast<std::uint32_t>(seed);
    for (int i = 0; i < count; ++i) {
        state = state * lcgMultiplier + lcgIncrement;
        values.push_back(lcgValue(state));
    }
    return values;
}

std::optional<std::array<double, 5>> V2Motion::fireflySamples(const SceneNode& node, int index) {
    const double count = std::trunc(node.number("count", 0));
    // Written as !(index < count) so that a NaN count also gives nothing.
    if (index < 0 || !(index < count)) return std::nullopt;
    // Jumping 5·index steps makes these values equal entries 5i to 5i + 4 of randomSequence(seed,
    // 5i + 5), without making the earlier ones.
    std::uint32_t state = lcgJump(static_cast<std::uint32_t>(fireflySeed(node)), 5 * static_cast<std::uint64_t>(index));
    std::array<double, 5> values{};
    for (double& value : values) {
        state = state * lcgMultiplier + lcgIncrement;
        value = lcgValue(state);
    }
    return values;
}

double V2Motion::fold(double value, double margin) {
    const double d = 1 - 2 * margin;
    if (d <= 1e-9) return 0.5;
    // The value passes through a sine, so the result repeats every 2d of input. A wander of any
    // size turns back rather than leaving the region. A d of 1e-9 or less (margin near 0.5 or
    // more) answers the centre, 0.5.
    return margin + d * (std::asin(foldGain * std::sin(std::numbers::pi * ((value - margin) / d - 0.5))) /
                             2.4452606110438713 +
                         0.5);
}

namespace {

std::optional<std::array<double, 5>> ownValues(std::span<const double> sequence, int index) {
    // max(index, 0) keeps a negative index from wrapping when cast to size_t. Index i owns entries
    // 5i to 5i + 4.
    const std::size_t first = 5 * static_cast<std::size_t>(std::max(index, 0));
    if (index < 0 || first + 5 > sequence.size()) return std::nullopt;
    std::array<double, 5> values;
    std::copy_n(sequence.begin() + static_cast<std::ptrdiff_t>(first), 5, values.begin());
    return values;
}

}  // namespace

V2Motion::FireflyFlight::FireflyFlight(const SceneNode& node, int index, std::span<const double> sequence,
                                       Rect region, double pointsPerDp, double loop, double period)
    : FireflyFlight(node, index, ownValues(sequence, index), region, pointsPerDp, loop, period) {}

V2Motion::FireflyFlight::FireflyFlight(const SceneNode& node, int index,
                                       const std::optional<std::array<double, 5>>& samples, Rect region,
                                       double pointsPerDp, double loop, double period)
    : region(region), loop(loop), period(period) {
    const bool owned = samples.has_value();
    // r(k) is 0 for an unowned flight. Its geometry is still built, and alpha 0 alone makes it
    // invisible.
    const auto r = [&](std::size_t k) { return owned ? (*samples)[k] : 0.0; };
    const FireflyHash u(fireflySeed(node), std::max(index, 0));

    // Draws in [0, 1) scale sizeDp by 0.5 to just under 1.25.
    radius = pointsPerDp * node.number("sizeDp", 0) * (0.75 * r(1) + 0.5);
    alpha = owned ? node.number("alpha", 0.6) : 0;
    cycles = node.number("cyclesPerLoop", 1);
    pulse = r(0);
    hover = r(2);
    // reach is "flight" × 0.75 to 1.25.
    reach = node.number("flight", 0) * (0.5 * u(9) + 0.75);
    // Home is kept within 0.08 to 0.92, then pulled toward the centre by 1 − reach, so a wide
    // reach starts nearer the middle.
    homeX = 0.5 + (0.84 * r(3) + 0.08 - 0.5) * (1 - reach);
    homeY = 0.5 + (0.84 * r(4) + 0.08 - 0.5) * (1 - reach);
    // The margin is 3.6 radii plus one point, as a fraction of the region, capped at 0.5. The 1e-9
    // floor avoids dividing by a zero size.
    marginX = std::min((3.6 * radius + 1) / std::max(region.width, 1e-9), 0.5);
    marginY = std::min((3.6 * radius + 1) / std::max(region.height, 1e-9), 0.5);

    const double c = node.number("flightCycles", 1);
    // Whole counts per period make the wander close each period. Each second frequency is at least
    // its first plus 1, and ky1 is kept off kx1.
    kx1 = std::max(std::round(c * (0.55 * u(1) + 0.75)), 1.0);
    kx2 = std::round((0.25 * u(2) + 1.55) * kx1);
    if (kx2 <= kx1) kx2 = kx1 + 1;
    ky1 = std::max(std::round(c * (0.55 * u(3) + 0.75)), 1.0);
    if (ky1 == kx1) ky1 = kx1 + 1;
    ky2 = std::round((0.25 * u(4) + 1.55) * ky1);
    if (ky2 <= ky1) ky2 = ky1 + 1;
    // Four frequencies with a common divisor would close the path early and retrace it.
    while (wholeGcd(wholeGcd(kx1, kx2), wholeGcd(ky1, ky2)) >= 2 && ky2 + 1 != ky2) ky2 += 1;
    fx1 = tau * u(5);
    fx2 = tau * u(6);
    fy1 = tau * u(7);
    fy2 = tau * u(8);

    bobX = 0.4 * radius / std::max(region.width, 1e-9);
    bobY = 0.8 * radius / std::max(region.height, 1e-9);
    // The bob counts scale with the period and are at least 1, and b2 always exceeds b1.
    b1 = std::max(std::round(period * 0.42 * (0.3 * u(10) + 0.85)), 1.0);
    b2 = std::round((0.2 * u(11) + 1.55) * b1);
    if (b2 <= b1) b2 = b1 + 1;
    b3 = std::max(std::round(period * 0.25 * (0.3 * u(12) + 0.85)), 1.0);
    g1 = tau * u(13);
    g2 = tau * u(14);
    g3 = tau * u(15);
}

V2Motion::FireflyPose V2Motion::FireflyFlight::pose(double time) const {
    // s advances `cycles` times per loop and drives the hover and pulse. phi advances once per
    // period and drives the wander and bob.
    const double s = frac(time / loop * cycles);
    const double theta = tau * (hover + s);
    const double phi = tau * frac(time / period);
    const double x = fold(homeX + 0.04 * std::sin(theta) +
                              reach * (0.62 * std::sin(kx1 * phi + fx1) + 0.38 * std::sin(kx2 * phi + fx2)) +
                              bobX * std::sin(b3 * phi + g3),
                          marginX);
    const double y = fold(homeY + 0.025 * std::cos(tau * hover + theta) +
                              reach * (0.62 * std::sin(ky1 * phi + fy1) + 0.38 * std::sin(ky2 * phi + fy2)) +
                              bobY * (0.6 * std::sin(b1 * phi + g1) + 0.4 * std::sin(b2 * phi + g2)),
                          marginY);
    return {region.minX() + x * region.width, region.minY() + y * region.height,
            std::pow(std::sin(std::numbers::pi * frac(pulse + s)), 2) * alpha, radius};
}

V2Motion::FireflyFlight V2Motion::fireflyFlight(const SceneNode& node, int index) const {
    // Uses the node's "region", the placed density, the facts' loop and the period, so equal
    // inputs build equal flights.
    return FireflyFlight(node, index, fireflySamples(node, index), regionRect(node.member("region")), pointsPerDp_,
                         facts_.loopSeconds, facts_.period);
}

struct V2Motion::FireflyFlights {
    struct Entry {
        SceneNode node;  // holds the object whose address is the key
        std::unordered_map<int, FireflyFlight> flights;
    };
    std::mutex mutex;
    // Flights are keyed by the address of the node's object, so two nodes over the same object
    // share their flights.
    std::unordered_map<const SceneNode::Object*, Entry> entries;
};

std::shared_ptr<V2Motion::FireflyFlights> V2Motion::makeFireflyFlights() {
    return std::make_shared<FireflyFlights>();
}

V2Motion::FireflyPose V2Motion::fireflyPose(const SceneNode& node, int index, double time) const {
    // A flight costs fifteen hashed draws and a frequency search. That is why only flying
    // fireflies are cached, and fireflies below compute their pose directly.
    if (node.number("flight", 0) > 0) {
        // Fireflies outside the count are invisible at no cost: nothing is kept for them.
        if (!node.isObject() || index < 0 || !(index < std::trunc(node.number("count", 0))))
            return fireflyFlight(node, index).pose(time);
        // flights_ is shared by copies of this value, so the lock covers every copy. It is held
        // while a missing flight is built.
        std::lock_guard lock(flights_->mutex);
        // try_emplace keeps an entry that already exists, so its cached flights survive later
        // calls.
        auto& entry = flights_->entries.try_emplace(&node.objectValue(), FireflyFlights::Entry{node, {}}).first->second;
        auto found = entry.flights.find(index);
        if (found == entry.flights.end()) found = entry.flights.emplace(index, fireflyFlight(node, index)).first;
        return found->second.pose(time);
    }
    // An index outside the count gives the all-zero pose.
    const auto samples = fireflySamples(node, index);
    if (!samples) return {};
    const auto& r = *samples;
    const Rect region = regionRect(node.member("region"));
    const double s = frac(time / facts_.loopSeconds * node.number("cyclesPerLoop", 1));
    const double theta = tau * (s + r[2]);
    // Home lies within 0.08 to 0.92 of the region, with a small ellipse of hover around it: 0.04
    // of the width across and 0.025 of the height down.
    return {region.minX() + region.width * (0.84 * r[3] + 0.08) + 0.04 * region.width * std::sin(theta),
            region.minY() + region.height * (0.84 * r[4] + 0.08) + 0.025 * region.height * std::cos(theta + tau * r[2]),
            std::pow(std::sin(std::numbers::pi * frac(s + r[0])), 2) * node.number("alpha", 0.6),
            node.number("sizeDp", 0) * pointsPerDp_ * (0.75 * r[1] + 0.5)};
}

}  // namespace zorvik
