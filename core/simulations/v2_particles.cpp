#include "core/simulations/v2_particles.h"

#include <algorithm>
#include <cmath>

#include "base/constants.h"
#include "core/simulations/scene_noise.h"
#include "core/simulations/v2_random.h"

namespace zorvik::V2Particles {

namespace {

bool rises(std::string_view kind) { return kind == "EMBER" || kind == "STEAM" || kind == "SEED"; }

// The per-particle generators of version-2 snow and embers: the products wrap in unsigned 64-bit
// arithmetic, so any seed of the entry gives a defined stream.
SceneNoise snowNoise(const SceneNode& node, int index) {
    return SceneNoise(static_cast<std::uint64_t>(V2Random::entrySeed(node)) * 131 +
                      static_cast<std::uint64_t>(index) * 37);
}
SceneNoise emberNoise(const SceneNode& node, int index) {
    return SceneNoise(static_cast<std::uint64_t>(V2Random::entrySeed(node)) * 151 +
                      static_cast<std::uint64_t>(index) * 41);
}

// Everything of version-2 snow that does not change with time.
// r: the particle's own five values.
Prepared::Snow snowConstants(const SceneNode& node, int index, const double* r, double alpha, const Rect& region,
                             double density) {
    const double r1 = r[1], r3 = r[3], r4 = r[4];
    SceneNoise noise = snowNoise(node, index);
    const double u1 = noise.next(), u2 = noise.next(), u3 = noise.next(), u4 = noise.next();
    const double k1 = std::floor(2 * u1) < 1 ? 1 : 2;
    const double k2 = std::floor(3 * u2) < 2 ? std::floor(3 * u2) + 3 : 5;
    const double radius = density * node.number("sizeDp", 0) * 0.8 * (0.5 + 0.75 * r1);
    const double sway = density * (3 + 5 * r1);
    const double drift = node.number("driftFraction", 0) * region.width;
    const double freeWidth = std::max(0.0, region.width - 2 * (sway + radius) - std::abs(drift));
    const double freeHeight = std::max(0.0, region.height - 2 * radius);
    const double span = (0.6 + 0.4 * r1) * freeHeight;
    return {tau * k1,
            tau * k2,
            tau * u3,
            tau * u4,
            region.minX() + radius + sway + std::max(0.0, -drift) + freeWidth * r3,
            drift,
            sway,
            region.minY() + radius + (freeHeight - span) * r4,
            span,
            alpha * (0.55 + 0.45 * r1)};
}

Prepared::Ember emberConstants(const SceneNode& node, int index, const double* r, double loop, const Rect& region,
                               double density) {
    const double r1 = r[1], r2 = r[2], r3 = r[3], r4 = r[4];
    SceneNoise noise = emberNoise(node, index);
    const double e1 = noise.next(), e2 = noise.next(), e3 = noise.next();
    const double e4 = noise.next(), e5 = noise.next(), e6 = noise.next(), e7 = noise.next();
    const double cycle = loop / node.number("cyclesPerLoop", 1);
    const double size = node.number("sizeDp", 0) * density * (0.5 + 0.75 * r1);
    const double glow = 3 * size;
    const double driftFraction = node.number("driftFraction", 0);
    const double width = region.width;
    const double fit =
        width > 0 ? std::min(std::max(0.0, width / 2 - glow) / ((std::abs(driftFraction) + 0.46) * width), 1.0) * width
                  : 0.0;
    const double m1 = std::max(1.0, std::round(cycle * (3.1 + 1.2 * e6)));
    const double m2 = std::max(1.0, std::round(cycle * (5.3 + 1.6 * e7)));
    return {cycle,
            0.5 + 0.4 * r2,
            region.midX(),
            fit,
            0.5 * (r3 - 0.5),
            driftFraction + 0.3 * (e1 - 0.5),
            tau * (std::floor(2 * e2) < 1 ? 1 : 2),
            tau * e3,
            region.maxY() - glow,
            (0.6 + 0.4 * r4) * std::max(0.0, region.height - 2 * glow),
            tau * m1,
            tau * e4,
            tau * m2,
            tau * e5};
}

// progress: the pass progress when the caller fixes it (keyframe ends), else from the time.
Pose snowAt(const Prepared::Snow& c, double phase, double tau_, std::optional<double> progress = std::nullopt) {
    const double p = progress ? *progress : fract(tau_ + phase);
    Pose out;
    out.position = {c.xBase + c.drift * p + c.sway * (0.65 * std::sin(c.f1 + tau_ * c.tk1) + 0.35 * std::sin(c.f2 + tau_ * c.tk2)),
                    c.yBase + c.span * p};
    out.alpha = c.alphaNear * smooth(p / 0.12) * smooth((1 - p) / 0.18);
    return out;
}

Pose emberAt(const Prepared::Ember& c, double phase, double alpha, double time,
             std::optional<double> progress = std::nullopt) {
    const double a = time / c.cycle;
    const double p = progress ? *progress : fract(a + phase);
    const double u = std::min(p / c.lifetime, 1.0);
    Pose out;
    out.position = {c.midX + c.widthFit * (c.offset + c.spreadDrift * u + std::sin(c.f1 + a * c.tk) * 0.06 * (0.3 + 0.7 * u)),
                    c.yBase - c.yTerm * u};
    if (p < c.lifetime) {
        const double flicker = 0.8 + 0.2 * (0.6 * std::sin(a * c.tq1 + c.f2) + 0.4 * std::sin(a * c.tq2 + c.f3));
        out.alpha = alpha * flicker * smooth(u / 0.06) * (1 - smooth((u - 0.45) / 0.55));
    }
    out.scaleX = out.scaleY = 1 - 0.35 * u;
    return out;
}

Pose snowOf(const SceneNode& node, int index, const double* r, double time, double loop, const Rect& region,
            double density, std::optional<double> progress = std::nullopt) {
    return snowAt(snowConstants(node, index, r, node.number("alpha", 0.6), region, density), r[0],
                  time / loop * node.number("cyclesPerLoop", 1), progress);
}

Pose emberOf(const SceneNode& node, int index, const double* r, double time, double loop, const Rect& region,
             double density, std::optional<double> progress = std::nullopt) {
    return emberAt(emberConstants(node, index, r, loop, region, density), r[0], node.number("alpha", 0.6), time,
                   progress);
}

Pose poseOf(const SceneNode& node, int index, const double* r, bool isV2, double time, double loop, const Rect& region,
            double density, std::optional<double> progress = std::nullopt) {
    const SceneNode kindNode = node.member("kind");
    const std::string_view kind = kindNode.stringValue();
    if (isV2 && kind == "SNOW") return snowOf(node, index, r, time, loop, region, density, progress);
    if (isV2 && kind == "EMBER") return emberOf(node, index, r, time, loop, region, density, progress);

    const double c = fract(time / loop * node.number("cyclesPerLoop", 1));
    const double theta = tau * (c + r[2]);
    const double p = progress ? *progress : fract(c + r[0]);
    const double size = node.number("sizeDp", 0) * density * (0.5 + 0.75 * r[1]);
    Pose out;
    out.position.x = region.minX() + region.width * (0.08 + 0.84 * r[3]) + 0.04 * region.width * std::sin(theta);
    if (kind == "STAR")
        out.position.y = region.minY() + region.height * (0.08 + 0.84 * r[4]) + 2 * size * std::cos(theta);
    else if (rises(kind))
        out.position.y = region.minY() + region.height * (1 - p);
    else
        out.position.y = region.minY() + region.height * p;
    const double s = std::sin(pi * p);
    out.alpha = node.number("alpha", 0.6) * s * s;
    if (kind == "PETAL") {
        out.angle = theta;
        out.scaleX = 0.4 + 0.6 * std::abs(std::cos(theta));
    } else if (kind == "SEED") {
        out.angle = std::sin(theta) * 18 * pi / 180;
    }
    if (kind == "STEAM") out.strokeScale = 1 + p;
    return out;
}

const double* own(std::span<const double> values, int index) { return &values[5 * static_cast<std::size_t>(index)]; }

}  // namespace

bool isParticleKind(std::string_view kind) {
    return std::find(particleKinds.begin(), particleKinds.end(), kind) != particleKinds.end();
}

bool usesMarks(const SceneNode& node, bool isV2) {
    if (!isV2) return false;
    const SceneNode kind = node.member("kind");
    return kind.stringValue() == "SNOW" || kind.stringValue() == "EMBER";
}


Pose pose(const SceneNode& node, int index, std::span<const double> values, bool isV2, double time, double loop,
          const Rect& region, double density, std::optional<double> progress) {
    return poseOf(node, index, own(values, index), isV2, time, loop, region, density, progress);
}

Pose snowPose(const SceneNode& node, int index, std::span<const double> values, double time, double loop,
              const Rect& region, double density) {
    return snowOf(node, index, own(values, index), time, loop, region, density);
}

Pose emberPose(const SceneNode& node, int index, std::span<const double> values, double time, double loop,
               const Rect& region, double density) {
    return emberOf(node, index, own(values, index), time, loop, region, density);
}

Pose pose(const SceneNode& node, int index, double time, const SceneFacts& scene) {
    if (index < 0 || index >= V2Random::entryCount(node, countLimit)) return Pose{};
    std::array<double, 5> r{};
    V2Random::values(V2Random::entrySeed(node), 5 * static_cast<std::uint64_t>(index), r);
    return poseOf(node, index, r.data(), scene.isV2, time, scene.loop, V2Random::regionIn(scene.artwork, node.member("region")),
                  scene.density);
}

std::optional<Prepared> Prepared::make(const SceneNode& node, int count, std::span<const double> values, bool isV2,
                                       double loop, const Rect& region, double density) {
    if (!usesMarks(node, isV2)) return std::nullopt;
    count = std::clamp(count, 0, static_cast<int>(values.size() / 5));
    Prepared out;
    out.loop = loop;
    out.cycles = node.number("cyclesPerLoop", 1);
    out.alpha = node.number("alpha", 0.6);
    out.phase.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) out.phase.push_back(values[5 * static_cast<std::size_t>(i)]);
    if (node.member("kind").stringValue() == "SNOW") {
        out.snow.emplace();
        out.snow->reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) out.snow->push_back(snowConstants(node, i, own(values, i), out.alpha, region, density));
    } else {
        out.ember.emplace();
        out.ember->reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) out.ember->push_back(emberConstants(node, i, own(values, i), loop, region, density));
    }
    return out;
}

Pose Prepared::pose(int index, double time) const {
    const auto i = static_cast<std::size_t>(index);
    if (snow) return snowAt((*snow)[i], phase[i], time / loop * cycles);
    return emberAt((*ember)[i], phase[i], alpha, time);
}

SteamVolume steamVolume(const SceneNode& node, int index, double time, double loop, const Rect& rect) {
    double volumes = std::trunc(node.number("volumes", 7));
    if (!std::isfinite(volumes) || volumes == 0) volumes = 1;
    const double b = fract(time / loop * node.number("cyclesPerLoop", 6) + index / volumes);
    const double s = std::sin(tau * b);
    const double width = node.number("width", 0), height = node.number("height", 0);
    SteamVolume out;
    out.x = rect.minX() + node.number("u", 0) * rect.width + width * rect.width * (0.26 * b + 0.32 * s);
    out.y = rect.minY() + node.number("v", 0) * rect.height - height * rect.height * b;
    out.width = width * rect.width * (0.28 + 0.72 * b);
    out.height = height * rect.height * 0.12 * (0.7 + 0.7 * b);
    out.angle = s * 14 * pi / 180;
    out.alpha = node.number("alpha", 0.34) * smooth(b / 0.1) * smooth((1 - b) / node.number("tailFade", 0.72));
    return out;
}

double twinkleAlpha(const SceneNode& node, double time, double loop) {
    const double wave = 0.5 + 0.5 * std::sin(node.number("phase", 0) + time * node.number("cyclesPerLoop", 4) * tau / loop);
    return node.number("alpha", 1) * wave * wave;
}

std::optional<double> shootingStarProgress(const SceneNode& node, double time, double loop) {
    // A period of no loops (or fewer) would make every elapsed time NaN; it reads as one loop.
    double periodLoops = node.number("periodLoops", 1);
    if (!(periodLoops > 0)) periodLoops = 1;
    const double span = loop * periodLoops;
    const double local = span * fract(time / span - node.number("at", 0.2));
    const double duration = node.number("durationSeconds", 1.7);
    if (local < duration) return local / duration;
    return std::nullopt;
}

}  // namespace zorvik::V2Particles
