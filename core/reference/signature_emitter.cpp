/*
 * Runs a repeatable particle simulation for a signature. The constructor turns each colour of
 * every group's cells into one Cell per depth and flattens its numbers into Params. advance then
 * replays fixed 1/60-second steps driven by its own seeded generator. Time is folded into an
 * epoch, and snapshots taken during the replay let a jump back or ahead resume from a saved state
 * rather than from zero, so a given time always shows the same particles. step spawns, moves, ages
 * and removes particles and turns some streaks into splashes; draw paints the particles by depth,
 * then the splashes.
 */
#include "core/reference/signature_emitter.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/reference/scene_renderer.h"

namespace zorvik {

namespace {

// advance turns elapsed time into whole steps of this size.
constexpr double kStep = 1.0 / 60;
// Coarser steps for the warm-up run that comes before time 0.
constexpr double kWarmupStep = 0.1;
constexpr std::int64_t kStepsPerSnapshot = 600;  // 10 s of 1/60-s steps
constexpr double kSplashLife = 0.38;

// Multipliers per depth for size, speed, birth rate and alpha, plus whether the texture is
// defocused: depth 0 is smaller, slower and fainter, and depth 2 is larger, faster and defocused.
struct DepthFactors {
    double scale, speed, birth, alpha;
    bool defocused;
};
constexpr std::array<DepthFactors, 3> kDepths{{
    {0.62, 0.72, 0.3, 0.4, false},
    {1.0, 1.0, 0.45, 1.0, false},
    {1.3, 1.28, 0.25, 1.0, true},
}};
// Used when depth layers are off, for the single cell at depth 1.
constexpr DepthFactors kFlat{1, 1, 1, 1, false};

// A colour the emitter can use: a number that fits a 64-bit integer.
bool usableColor(const SceneNode& entry) {
    if (!entry.isNumber()) return false;
    const double c = entry.numberValue();
    return std::isfinite(c) && c >= -9223372036854775808.0 && c < 9223372036854775808.0;
}

// A band that is not an object falls back to top 0 and bottom 1, the whole height.
double bandEdge(const SceneNode& band, const char* key, double fallback) {
    return band.isObject() ? band.number(key, fallback) : fallback;
}

}  // namespace

// A key that was never set reads as 0.
double SignatureEmitter::Cell::value(const std::string& key) const {
    const auto found = v.find(key);
    return found == v.end() ? 0 : found->second;
}

// The epoch is the replay span: the largest whole number of periods that fits in longestEpoch, or,
// for a longer period, the period cut into the fewest equal parts that fit. With a longestEpoch of
// 30, a period of 7 gives 28 and a period of 70 gives 70/3 ≈ 23.3.
SignatureEmitter::SignatureEmitter(const SceneNode& signature, SceneRenderer& renderer, double width, double height)
    : size_{width, height}, density_(width / 412) {
    const double period = renderer.scene->period();
    if (!(period > 0) || !std::isfinite(period)) epoch_ = longestEpoch;
    else if (period <= longestEpoch) epoch_ = period * std::floor(longestEpoch / period);
    else epoch_ = period / std::ceil(period / longestEpoch);

    for (const SceneNode& layer : signature.member("layers").arrayValue()) {
        if (!layer.isObject()) continue;
        const SceneNode tuning = layer.member("tuning");
        const bool depthOn = tuning.boolean("depthLayers", false);
        const SceneNode band = layer.member("band");
        for (const SceneNode& group : layer.member("config").member("groups").arrayValue()) {
            if (!group.isObject()) continue;
            const SceneNode placementNode = group.member("placement");
            const std::string placement = placementNode.isString() ? placementNode.stringValue() : std::string();
            const SceneNode blend = group.member("blend");
            const bool additive = blend.isString() && blend.stringValue() == "ADDITIVE";
            for (const SceneNode& node : group.member("cells").arrayValue()) {
                if (!node.isObject()) continue;
                const auto& colors = node.member("colors").arrayValue();
                const SceneNode textureNode = node.member("texture");
                const std::string name = textureNode.isString() ? textureNode.stringValue() : std::string();
                const auto number = [&node](const char* key) { return node.number(key, 0); };
                // The warm-up lasts as long as the longest lifetime plus its range, capped at 8 s,
                // so particles are already spread out at time 0.
                warmup_ = std::max(warmup_, std::min(number("lifetime") + number("lifetimeRange"), 8.0));
                const double n = static_cast<double>(colors.size());
                const bool streak = name == "RAINDROP" || name == "METEOR";
                for (const SceneNode& entry : colors) {
                    if (!usableColor(entry)) continue;  // still counted in n
                    const double c = entry.numberValue();
                    // With depth layers, each colour gives cells at depths 0, 1 and 2; without
                    // them, it gives depth 1 only.
                    for (int m = depthOn ? 0 : 1; m <= (depthOn ? 2 : 1); ++m) {
                        const DepthFactors& f = depthOn ? kDepths[static_cast<std::size_t>(m)] : kFlat;
                        Cell cell;
                        cell.texture = renderer.texture(name, f.defocused, c);
                        // A colour whose texture is missing adds no cell at that depth.
                        if (!cell.texture) continue;
                        if (tuning.number("haloScale", 0) > 0 && name != "SOFT_DOT")
                            cell.halo = renderer.texture("SOFT_DOT", false, c);
                        const double speed = f.speed * tuning.number("speed", 1) * 1.1;
                        const double scale = f.scale * tuning.number("size", 1) * 1.05;
                        for (const char* key : {"lifetime", "lifetimeRange", "emissionLongitude", "emissionRange",
                                                "spin", "spinRange", "alphaSpeed", "alphaRange"})
                            cell.v[key] = number(key);
                        for (const char* key : {"velocity", "velocityRange", "xAcceleration", "yAcceleration"})
                            cell.v[key] = number(key) * speed;
                        for (const char* key : {"scale", "scaleRange", "scaleSpeed"}) cell.v[key] = number(key) * scale;
                        for (const char* key : {"pulse", "pulseHz", "haloScale", "haloAlpha", "fadeIn", "fadeOut",
                                                "twinkleHz"})
                            cell.v[key] = tuning.number(key, 0);
                        cell.v["sway"] = f.scale * tuning.number("sway", 0);
                        // Dividing by n shares the group's rate among its colours; n also counts
                        // unusable colours, so they lower the share of the others.
                        cell.v["birthRate"] = tuning.number("birthRate", 1) * (number("birthRate") / n * 1.6) * f.birth;
                        // Bits 24–31 of the colour give its alpha, which is scaled by the tuning
                        // alpha and the depth and capped at 1.
                        const auto bits = static_cast<std::int64_t>(c);
                        cell.v["colorAlpha"] =
                            std::min(((bits >> 24) & 255) / 255.0 * tuning.number("alpha", 1) * f.alpha, 1.0);
                        cell.band = band;
                        cell.placement = placement;
                        cell.additive = additive;
                        cell.streak = streak;
                        // Only streak cells at depths 1 and 2 can splash.
                        cell.splash = tuning.boolean("splash", false) && m != 0 && streak;
                        cell.depth = m;
                        cells_.push_back(std::move(cell));
                    }
                }
            }
        }
    }

    // Each cell's numbers are copied by position into a Params at the same index, with the texture
    // size last, so step and draw read fields instead of looking up keys.
    for (const Cell& cell : cells_) {
        const auto v = [&cell](const char* key) { return cell.value(key); };
        params_.push_back({v("lifetime"), v("lifetimeRange"), v("emissionLongitude"), v("emissionRange"), v("spin"),
                           v("spinRange"), v("alphaSpeed"), v("alphaRange"), v("velocity"), v("velocityRange"),
                           v("xAcceleration"), v("yAcceleration"), v("scale"), v("scaleRange"), v("scaleSpeed"),
                           v("pulse"), v("pulseHz"), v("haloScale"), v("haloAlpha"), v("fadeIn"), v("fadeOut"),
                           v("twinkleHz"), v("sway"), v("birthRate"), v("colorAlpha"),
                           static_cast<double>(cell.texture->width()), static_cast<double>(cell.texture->height())});
    }
}

// A 48-bit linear congruential step; bits 24–47 divided by 2^24 give a value in [0, 1).
double SignatureEmitter::nextUnit() {
    rng_ = (rng_ * 25214903917ULL + 11) & ((1ULL << 48) - 1);
    return static_cast<double>((rng_ >> 24) & 0xFFFFFF) / 16777216.0;
}

double SignatureEmitter::nextSigned(double amplitude) { return amplitude * (2 * nextUnit() - 1); }

// Returns to the seeded start and runs the warm-up, then zeroes the clock so warm-up steps do not
// count toward snapshots.
void SignatureEmitter::reset() {
    particles_.clear();
    splashes_.clear();
    rng_ = seed;
    for (Cell& cell : cells_) cell.accumulator = 0;
    for (double r = warmup_; r > 0; r -= kWarmupStep) step(kWarmupStep);
    time_ = 0;
    stepsSinceZero_ = 0;
}

void SignatureEmitter::takeSnapshot() {
    Snapshot snapshot{stepsSinceZero_, time_, rng_, particles_, splashes_, {}};
    for (const Cell& cell : cells_) snapshot.accumulators.push_back(cell.accumulator);
    snapshots_.push_back(std::move(snapshot));
}

void SignatureEmitter::restore(const Snapshot& snapshot) {
    stepsSinceZero_ = snapshot.steps;
    time_ = snapshot.time;
    rng_ = snapshot.rng;
    particles_ = snapshot.particles;
    splashes_ = snapshot.splashes;
    for (std::size_t i = 0; i < cells_.size(); ++i) cells_[i].accumulator = snapshot.accumulators[i];
}

void SignatureEmitter::advance(double t) {
    if (!std::isfinite(t)) return;
    // t is folded into the range from 0 to epoch_; a non-finite t leaves the state unchanged.
    double local = t - epoch_ * std::floor(t / epoch_);
    if (!(local >= 0 && local < epoch_)) local = 0;  // rounding at the top of the fold

    // A negative time_ means no replay has run yet, so the first call resets and takes the
    // snapshot at time 0.
    if (time_ < 0) {
        reset();
        if (snapshots_.empty()) takeSnapshot();
    }
    // The snapshots were taken on this same replay from time 0, so resuming from one gives
    // exactly the state a replay from the start would reach: back (the restart on a jump
    // back) or forward past states already simulated once.
    const Snapshot* best = nullptr;
    // The last snapshot at or before local wins; snapshots are appended in time order.
    for (const Snapshot& s : snapshots_)
        if (s.time <= local + 1e-5) best = &s;
    // Restores when local lies behind the current time or when a snapshot lies ahead of it;
    // otherwise the replay continues from where it is.
    if (best && (local < time_ - 1e-5 || best->time > time_ + 1e-5)) restore(*best);

    // Going from time_ 1.0 to local 1.05 gives floor(3 + 1e-6) = 3 steps; the 1e-6 keeps a value
    // such as 2.9999999 from losing a step.
    const double n = std::floor((local - time_) * 60 + 1e-6);
    for (double i = 0; i < n; ++i) {
        step(kStep);
        time_ += kStep;
        ++stepsSinceZero_;
        // A snapshot is due whenever the step count reaches the next multiple of 600, up to
        // longestEpoch / snapshotInterval snapshots.
        if (stepsSinceZero_ == static_cast<std::int64_t>(snapshots_.size()) * kStepsPerSnapshot &&
            snapshots_.size() < static_cast<std::size_t>(longestEpoch / snapshotInterval))
            takeSnapshot();
    }
}

void SignatureEmitter::step(double dt) {
    ++stepCount_;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        Cell& cell = cells_[i];
        // Births accumulate in fractions: a rate of 30 per second adds 0.5 per step, so one
        // particle is born every second step.
        cell.accumulator += dt * params_[i].birthRate;
        while (cell.accumulator >= 1) {
            if (particles_.size() >= maxParticles) {
                // The rest of this step's births are dropped at once: one at a time, a huge
                // count would never reach below 1.
                cell.accumulator = std::isfinite(cell.accumulator) ? cell.accumulator - std::floor(cell.accumulator) : 0;
                break;
            }
            cell.accumulator -= 1;
            spawn(static_cast<std::int64_t>(i));
        }
    }

    const double d = density_, h = size_.height;
    const double splashLine = h - 4 * d;
    std::vector<bool> removed(particles_.size(), false);
    // Dead particles are only flagged here, so indices stay valid; they are removed in one pass
    // below.
    for (std::size_t j = particles_.size(); j-- > 0;) {
        Particle& p = particles_[j];
        const Params& k = params_[static_cast<std::size_t>(p.cell)];
        const double age = p.age + dt;
        // A particle dies when its age reaches its life, when its fading alpha would reach 0, or
        // when its scale has shrunk to 0.
        if (p.life <= age || (k.alphaSpeed < 0 && p.alpha + age * k.alphaSpeed <= 0) || p.scale <= 0) {
            removed[j] = true;
            continue;
        }
        const double vx = p.vx + dt * d * k.xAcceleration;
        const double vy = p.vy + dt * d * k.yAcceleration;
        double x = p.x + dt * vx;
        if (k.sway > 0) x += dt * d * k.sway * std::cos(p.swayPhase + age * p.swayHz * tau_);
        const double y = p.y + dt * vy;
        const double scale = p.scale + dt * k.scaleSpeed;
        if (p.splashes && y >= splashLine) {
            if (splashes_.size() < maxSplashes)
                splashes_.push_back({x, splashLine, d * std::max(scale * k.textureWidth * 2.4, 6.0), 0});
            removed[j] = true;
            continue;
        }
        p.x = x;
        p.y = y;
        p.vx = vx;
        p.vy = vy;
        p.rotation += dt * p.spin;
        p.scale = scale;
        p.age = age;
    }
    // Survivors are compacted in order, which keeps the draw order and the order later steps
    // visit.
    std::size_t kept = 0;
    for (std::size_t j = 0; j < particles_.size(); ++j)
        if (!removed[j]) particles_[kept++] = particles_[j];
    particles_.resize(kept);

    for (Splash& s : splashes_) s.age += dt;
    std::erase_if(splashes_, [](const Splash& s) { return s.age >= kSplashLife; });
}

// Random numbers are drawn in a fixed order, and the last one is drawn only for splash cells, so
// changing either changes every later particle.
void SignatureEmitter::spawn(std::int64_t cellIndex) {
    const Cell& cell = cells_[static_cast<std::size_t>(cellIndex)];
    const Params& k = params_[static_cast<std::size_t>(cellIndex)];
    const double w = size_.width, h = size_.height, d = density_;
    const double top = bandEdge(cell.band, "top", 0), bottom = bandEdge(cell.band, "bottom", 1);
    const double margin = cell.band.isNull() ? 30 : 8;
    const std::string& placement = cell.placement;

    Particle p;
    p.cell = cellIndex;
    const double s1 = nextSigned(1);
    // Edge placements spread x past both sides by min(0.3·w, 120·d) in total; LEADING_EDGE starts
    // left of the area; all other placements span the width.
    if (placement == "TOP_EDGE" || placement == "BOTTOM_EDGE") p.x = w / 2 + s1 * (w + std::min(0.3 * w, 120 * d)) / 2;
    else if (placement == "LEADING_EDGE") p.x = 30 * d * s1 - std::min(0.4 * w, 160 * d);
    else p.x = w / 2 + s1 * w / 2;

    const double s2 = nextSigned(1);
    const double b = std::max(bottom * h - top * h, 1.0);
    // The edge placements start margin·d outside the band, ±20·d; LEADING_EDGE and FULL_AREA fill
    // the band; all other placements fill its upper 60%.
    if (placement == "TOP_EDGE") p.y = top * h - margin * d + 20 * d * s2;
    else if (placement == "BOTTOM_EDGE") p.y = bottom * h + margin * d + 20 * d * s2;
    else if (placement == "LEADING_EDGE" || placement == "FULL_AREA") p.y = top * h + b / 2 + b / 2 * s2;
    else p.y = top * h + 0.3 * b + 0.3 * b * s2;

    const double angle = k.emissionLongitude + k.emissionRange * nextSigned(1);
    const double speed = d * (k.velocity + k.velocityRange * nextSigned(1));
    p.vx = std::cos(angle) * speed;
    p.vy = std::sin(angle) * speed;
    p.spin = k.spin + k.spinRange * nextSigned(1);
    p.scale = std::max(k.scale + k.scaleRange * nextSigned(1), 0.0);
    p.alpha = k.colorAlpha + k.alphaRange * nextSigned(1);
    p.life = std::max(k.lifetime + k.lifetimeRange * nextSigned(1), 0.1);
    p.swayPhase = nextUnit() * tau_;
    p.swayHz = 0.25 + 0.3 * nextUnit();
    p.pulsePhase = nextUnit() * tau_;
    p.twinklePhase = nextUnit() * tau_;
    p.splashes = cell.splash && nextUnit() < 0.4;
    particles_.push_back(p);
}

void SignatureEmitter::draw(BitmapContext& context) const {
    const double d = density_, h = size_.height;
    // Depths are drawn 0, 1, 2, so depth 2 paints over the others.
    for (std::int64_t depth = 0; depth <= 2; ++depth) {
        for (const Particle& p : particles_) {
            const Cell& cell = cells_[static_cast<std::size_t>(p.cell)];
            if (cell.depth != depth) continue;
            const Params& k = params_[static_cast<std::size_t>(p.cell)];
            // Each factor after this point can only lower the alpha.
            double a = std::clamp(p.alpha + p.age * k.alphaSpeed, 0.0, 1.0);
            if (!cell.band.isNull()) {
                const double tp = bandEdge(cell.band, "top", 0) * h, bp = bandEdge(cell.band, "bottom", 1) * h;
                const SceneNode feather = cell.band.member("feather");
                // The feather is the given fraction of the band, at least 8·d, over which
                // particles fade at either band edge.
                const double f = feather.isNumber() ? std::max(8 * d, feather.numberValue() * (bp - tp)) : 8 * d;
                a *= std::clamp(std::min((bp - p.y) / f, (p.y - tp) / f), 0.0, 1.0);
            }
            if (k.fadeIn > 0 && p.age < k.fadeIn) a *= SceneRenderer::smoothstep(p.age / k.fadeIn);
            if (k.fadeOut > 0 && p.life - p.age < k.fadeOut) a *= SceneRenderer::smoothstep((p.life - p.age) / k.fadeOut);
            if (k.twinkleHz > 0) a *= 0.65 + 0.35 * std::sin(p.twinklePhase + p.age * k.twinkleHz * tau_);
            if (!(a > 0 && p.scale > 0)) continue;

            const double o = d * p.scale * (1 + k.pulse * std::sin(p.pulsePhase + p.age * k.pulseHz * tau_));
            const double w = o * k.textureWidth;
            context.saveGState();
            context.translate(p.x, p.y);
            if (cell.halo) {
                context.saveGState();
                context.setBlendMode(BlendMode::plusLighter);
                context.setAlpha(a * k.haloAlpha);
                const double s = w * k.haloScale;
                SceneRenderer::drawUprightImage(context, *cell.halo, {-s / 2, -s / 2, s, s});
                context.restoreGState();
            }
            context.setBlendMode(cell.additive ? BlendMode::plusLighter : BlendMode::normal);
            context.setAlpha(a);
            double angle = p.rotation, stretch = 1;
            if (cell.streak) {
                // A streak turns to follow its velocity and stretches with speed, up to 3.2 times.
                angle = p.rotation + std::atan2(p.vy, p.vx) - tau_ / 4;
                stretch = std::min(1 + std::hypot(p.vx, p.vy) * 0.02 / std::max(o * k.textureHeight, 1.0), 3.2);
            }
            context.rotate(angle);
            const double drawnHeight = o * k.textureHeight * stretch;
            SceneRenderer::drawUprightImage(context, *cell.texture, {-w / 2, -drawnHeight / 2, w, drawnHeight});
            context.restoreGState();
        }
    }

    if (splashes_.empty()) return;
    context.saveGState();
    context.setLineWidth(1.2 * d);
    context.setLineCap(LineCap::round);
    for (const Splash& s : splashes_) {
        // e runs from 1 to 0 over the splash's life, while the ring grows from 0.25 to all of its
        // radius, fastest at first.
        const double p = std::min(s.age / kSplashLife, 1.0), e = 1 - p;
        context.setStrokeColor({214 / 255.0, 228 / 255.0, 1, e * 150 / 255.0});
        const double r = s.radius * ((1 - e * e) * 0.75 + 0.25);
        context.beginPath();
        context.addEllipse({s.x - r, s.y - 0.32 * r, 2 * r, 0.64 * r});
        context.strokePath();
        // A vertical spike shows for the first 35% of the life, shrinking from half the radius to
        // nothing.
        if (p < 0.35) {
            context.beginPath();
            context.moveTo(s.x, s.y);
            context.addLineTo(s.x, s.y - 0.5 * s.radius * (1 - p / 0.35));
            context.strokePath();
        }
    }
    context.restoreGState();
}

}  // namespace zorvik
