/*
 * Turns one falling-leaf scene entry into a model that can be asked for any leaf's pose at any
 * time. The constructor reads the scales, the region's edges, source points in artwork
 * coordinates, sprite-sheet cells with optional back sides, one phase per leaf and an optional
 * gust. At draw time, cycle splits a scene time into a life number and a progress. lifeOf hashes
 * (seed, leaf, life number modulo lives) into that life's random parameters, and pose turns a life
 * and a progress into position, angle, scale, cell and alpha. Callers check usable() first,
 * because pose indexes cells and phases without checks.
 */
#include "core/simulations/v2_leaf_model.h"

#include <algorithm>
#include <cmath>

#include "base/constants.h"
#include "core/simulations/v2_particles.h"
#include "core/simulations/v2_random.h"

namespace zorvik::V2Particles {

namespace {

// A whole count of lives from a double, kept inside the integer's range.
std::int64_t wholeLives(double ratio) {
    // Rounds period / life, with at least one life (zero, negative and NaN give 1) and at most
    // 2^62. Example: period 60, life 8: 7.5 rounds to 8 lives.
    const double r = std::round(ratio);
    if (!(r >= 1)) return 1;
    return r < 0x1p62 ? static_cast<std::int64_t>(r) : std::int64_t{1} << 62;
}

// Keeps negative life numbers in 0 … n-1: -3 mod 8 is 5. n is lives, which is at least 1.
std::int64_t positiveMod(std::int64_t a, std::int64_t n) { return ((a % n) + n) % n; }

}  // namespace

std::uint64_t LeafModel::phaseKey(int index) {
    // The two keys use different constants, so a leaf's phase and its lives draw from separate
    // streams.
    return (static_cast<std::uint64_t>(index) << 28) ^ 0x4D00000000000000ULL;
}

std::uint64_t LeafModel::lifeKey(int index, std::int64_t k) {
    return static_cast<std::uint64_t>(k) ^ (static_cast<std::uint64_t>(index) << 28) ^ 0x4C00000000000000ULL;
}

LeafModel::LeafModel(const SceneNode& spec, const Rect& region, const Rect& artwork, double density, double loop,
                     double period)
    : region(region),
      count(V2Random::entryCount(spec, countLimit)),
      seed(V2Random::entrySeed(spec)),
      alpha(spec.number("alpha", 1)),
      life(loop * spec.number("lifeLoops", 2)),
      size(density * spec.number("sizeDp", 0)),
      jitter(density * spec.number("sourceRadiusDp", 10)),
      travel(spec.number("driftFraction", 0.5) * region.width),
      fall(spec.number("fallFraction", 0.5) * region.height),
      tumble(spec.number("tumble", 0.5)),
      lives(wholeLives(period / life)) {
    // Only an edge that stops short of the artwork fades leaves in pose; an edge at 0 or 1 lets
    // them leave the picture unfaded.
    const SceneNode edges = spec.member("region");
    interior = {edges.number("left", 0) > 0.000001, edges.number("top", 0) > 0.000001,
                edges.number("right", 0) < 0.999999, edges.number("bottom", 0) < 0.999999};
    for (const SceneNode& source : spec.member("sources").arrayValue())
        sources.push_back({artwork.minX() + source.number("u", 0) * artwork.width,
                           artwork.minY() + source.number("v", 0) * artwork.height});
    for (const SceneNode& cell : spec.member("cells").arrayValue()) {
        Cell c;
        // A cell that isn't an object still takes its slot as a zero-size cell, so back indices
        // keep matching the list.
        if (cell.isObject()) {
            c.rect = {cell.number("x", 0), cell.number("y", 0), cell.number("width", 0), cell.number("height", 0)};
            c.width = c.rect.width;
            c.height = c.rect.height;
            const SceneNode back = cell.member("back");
            if (back.isNumber()) {
                const double b = std::trunc(back.numberValue());
                // Anything but an index of the list is no back at all (see usable()).
                c.back = (b >= 0 && b < 1e6) ? static_cast<int>(b) : -1;
            }
        }
        cells.push_back(c);
    }
    phases.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const V2Random::HashStream h(static_cast<std::uint64_t>(seed), phaseKey(i));
        // Leaf i's phase lies in ((i + 0.15) / count, (i + 0.85) / count), which spreads the
        // leaves evenly with some jitter. Example: count 4, i 1, draw 0.5 gives 0.375.
        phases.push_back((i + 0.15 + 0.7 * h(1)) / count);
    }
    const SceneNode g = spec.member("gust");
    if (g.isObject())
        gust = Gust{g.number("minimum", 0), loop * g.number("loops1", 0), loop * g.number("loops2", 0),
                    g.number("phase1", 0), g.number("phase2", 0)};
}

bool LeafModel::usable() const {
    if (sources.empty() || cells.empty() || !(life > 0) || !std::isfinite(life)) return false;
    for (const Cell& cell : cells)
        if (cell.back && (*cell.back < 0 || *cell.back >= static_cast<int>(cells.size()))) return false;
    return true;
}

std::pair<std::int64_t, double> LeafModel::cycle(int index, double time) const {
    // Example: life 10 and phase 0.375. Time 23 gives (2, 0.675); time 27 gives 1.075, which rolls
    // over to (3, 0.075).
    const double n = std::floor(time / life);
    const double progress = time / life - n + phases[static_cast<std::size_t>(index)];
    // Life numbers beyond the integer range cannot occur for any time a clock can show; the
    // clamp keeps the conversion defined for the rest.
    const auto whole = static_cast<std::int64_t>(std::clamp(n, -0x1p62, 0x1p62));
    if (progress >= 1) return {whole + 1, progress - 1};
    return {whole, progress};
}

LeafModel::Life LeafModel::lifeOf(int index, std::int64_t cycle) const {
    // Life numbers that differ by `lives` share parameters, so the whole pattern repeats over the
    // period.
    const std::int64_t k = positiveMod(cycle, lives);
    const V2Random::HashStream h(static_cast<std::uint64_t>(seed), lifeKey(index, k));
    Life out;
    // floor(u · n), capped so that a draw of exactly 1 picks the last entry.
    const auto pick = [](double u, std::size_t n) {
        return static_cast<int>(std::min<double>(static_cast<double>(n) - 1, std::floor(u * static_cast<double>(n))));
    };
    const Point source = sources.empty() ? region.origin() : sources[static_cast<std::size_t>(pick(h(1), sources.size()))];
    // The square root spreads birth points evenly over a disc of radius jitter rather than
    // bunching them at the centre.
    const double angle = tau * h(2), reach = jitter * std::sqrt(h(3));
    out.origin = {source.x + reach * std::cos(angle), source.y + reach * std::sin(angle)};
    out.cell = cells.empty() ? 0 : pick(h(4), cells.size());
    out.length = size * (0.8 + 0.4 * h(5));
    out.travel = travel * (0.75 + 0.5 * h(6));
    out.fall = fall * (0.7 + 0.6 * h(7));
    out.sway = out.length * (0.35 + 0.65 * h(8));
    out.swayRate = tau * (0.2 + 0.25 * h(9));
    out.swayPhase = tau * h(10);
    out.wobble = 0.25 + 0.3 * h(11);
    out.spin = (0.08 + 0.37 * h(13)) * (h(12) < 0.5 ? -1 : 1);
    out.angle = tau * h(14);
    out.tumbling = h(15) < tumble;
    // A tumbling leaf spends one extra draw on the flip direction, so every later draw moves up
    // one key.
    std::uint64_t j = 17;
    if (out.tumbling) {
        out.flipRate = (h(16) < 0.5 ? -tau : tau) * (0.12 + 0.23 * h(17));
        j = 18;
    } else {
        out.flipRate = tau * (0.15 + 0.25 * h(16));
    }
    out.flipPhase = tau * h(j);
    out.rock = 0.45 + 0.5 * h(j + 1);
    out.foreRate = tau * (0.07 + 0.12 * h(j + 2));
    out.forePhase = tau * h(j + 3);
    return out;
}

double LeafModel::driftProgress(double start, double elapsed) const {
    // The speed is mean + 0.25 (1 − m)(sin₁ + sin₂), which stays between m and 1. Each wave term
    // is the exact integral of one sine over [start, start + elapsed]. Dividing by life · mean
    // makes a whole life average 1. Example: m = 0.5 gives mean 0.75.
    if (!gust) return elapsed / life;
    const auto [m, p1, p2, f1, f2] = *gust;
    const double mean = m + (1 - m) / 2;
    const double wave2 = p2 / tau * (std::cos(f2 + tau * start / p2) - std::cos(f2 + tau * (start + elapsed) / p2));
    const double wave1 = p1 / tau * (std::cos(f1 + tau * start / p1) - std::cos(f1 + tau * (start + elapsed) / p1));
    return (elapsed * mean + 0.25 * (1 - m) * (wave2 + wave1)) / (life * mean);
}

LeafModel::Pose LeafModel::pose(int index, std::int64_t cycle, const Life& l, double q) const {
    const std::int64_t k = positiveMod(cycle, lives);
    // The scene time at which this life began, taken from k modulo lives so that the gust waves
    // line up again after each period.
    const double start = life * (static_cast<double>(k) - phases[static_cast<std::size_t>(index)]);
    const double t = q * life;
    const double drift = driftProgress(start, t);
    const double sigma = t * l.swayRate + l.swayPhase;
    // The starting sine is subtracted so the sway offset is zero at progress 0 and the leaf starts
    // at its origin; y does the same with cos 2σ.
    const double x = l.origin.x + l.travel * drift + l.sway * (std::sin(sigma) - std::sin(l.swayPhase));
    const double y = l.origin.y + l.fall * q + 0.15 * l.sway * (std::cos(2 * sigma) - std::cos(2 * l.swayPhase));
    // A tumbling leaf flips right round. Any other leaf rocks within ±rock radians. c = cos psi
    // becomes scaleY, so a negative c shows the back.
    const double psi = l.tumbling ? t * l.flipRate + l.flipPhase : l.rock * std::sin(t * l.flipRate + l.flipPhase);
    const double c = std::cos(psi);

    Pose out;
    out.position = {x, y};
    double aspect = 0, shownWidth = 1, shownHeight = 0;
    if (!cells.empty()) {
        const Cell& front = cells[static_cast<std::size_t>(l.cell)];
        const Cell* back = front.back ? &cells[static_cast<std::size_t>(*front.back)] : nullptr;
        // A zero-width cell (only an unchecked version-1 entry has one) adds no aspect.
        const auto aspectOf = [](const Cell& cell) { return cell.width > 0 ? cell.height / cell.width : 0.0; };
        aspect = aspectOf(front);
        if (back) aspect = std::max(aspect, aspectOf(*back));
        const Cell& shown = (c < 0 && back) ? *back : front;
        out.cell = (c < 0 && back) ? *front.back : l.cell;
        shownWidth = shown.width;
        shownHeight = shown.height;
    }
    double fade = 1;
    // Half the diagonal of a box of length × length · aspect. Each interior edge's fade is
    // measured from there, in units of the leaf's length.
    const double reach = 0.5 * l.length * std::sqrt(aspect * aspect + 1);
    const double distances[4] = {x - region.minX(), y - region.minY(), region.maxX() - x, region.maxY() - y};
    for (int e = 0; e < 4; ++e)
        if (interior[static_cast<std::size_t>(e)]) fade *= smooth((distances[e] - reach) / l.length);
    // The progress ramps reach full strength at q = 0.1 and start falling at q = 0.8.
    out.alpha = fade * alpha * smooth(q / 0.1) * smooth((1 - q) / 0.2);
    out.angle = l.angle + t * l.spin + l.wobble * std::cos(sigma);
    // Foreshortening keeps scaleX between 0.84 and 1.
    out.scaleX = 1 - 0.16 * (0.5 - 0.5 * std::cos(t * l.foreRate + l.forePhase));
    out.scaleY = c;
    out.width = l.length;
    // Height follows the aspect of the cell actually shown.
    out.height = shownWidth > 0 ? l.length * shownHeight / shownWidth : 0;
    return out;
}

LeafModel::Pose LeafModel::pose(int index, double time) const {
    const auto [n, q] = cycle(index, time);
    return pose(index, n, lifeOf(index, n), q);
}

}  // namespace zorvik::V2Particles
