/*
 * Builds a swimmer's fixed model from its manifest entry: the constructor reads each key over its
 * default, scales the path's unit points by W and H and sets the lap length, then derives the path
 * segments, their lengths, the sine series, the turns and the envelope in that order. makeSeries
 * draws its frequencies and phases from noise seeded by the entry, so the same entry always gives
 * the same series, and sineSeries and warp evaluate them at a lap fraction. The series read lap_,
 * speedVariation_ and files_, which must be set before it runs.
 */
#include "core/simulations/v2_swimmer.h"

#include <cmath>

#include "base/constants.h"
#include "core/simulations/scene_noise.h"

namespace zorvik {

namespace {

double radians(double degrees) {
    return degrees * pi / 180;
}

// Accepted seeds are whole numbers below 2^32; anything else is brought into range rather than
// converted with undefined behaviour.
std::uint64_t seedValue(double seed) {
    // NaN, infinities and values up to 0 give 0; the literal rounds to 2^64 as a double, so
    // anything from there up saturates, and the rest are truncated, e.g. 3.7 gives 3.
    if (!std::isfinite(seed) || seed <= 0) return 0;
    if (seed >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(seed);
}

Point unitPoint(const SceneNode& node) {
    return {node.number("u", 0), node.number("v", 0)};
}

}  // namespace

const V2Swimmer::Underwater& V2Swimmer::Underwater::defaultLook() {
    static const Underwater look{};
    return look;
}

V2Swimmer::Underwater V2Swimmer::Underwater::make(const SceneNode& node, const Underwater& defaults) {
    Underwater look = defaults;
    look.depth = node.number("depth", defaults.depth);
    look.clarity = node.number("clarity", defaults.clarity);
    look.depthFade = node.number("depthFade", defaults.depthFade);
    look.reflection = node.number("reflection", defaults.reflection);
    look.threshold = node.number("threshold", defaults.threshold);
    look.soften = node.number("softenPx", defaults.soften);
    if (node.hasKey("tint") && node.member("tint").isNumber()) {
        // A colour may be written signed or unsigned; only its low 24 bits are the RGB.
        const double value = node.number("tint", 0);
        // Example: 0x336699 gives (0.2, 0.4, 0.6), and −1 keeps its low 24 bits 0xFFFFFF and gives
        // white. Values that are not finite or reach 9e18 are taken as 0 so that the cast stays
        // defined.
        const std::int64_t packed =
            std::isfinite(value) && std::abs(value) < 9e18 ? static_cast<std::int64_t>(value) & 0xFFFFFF : 0;
        look.tint = {static_cast<double>((packed >> 16) & 0xFF) / 255, static_cast<double>((packed >> 8) & 0xFF) / 255,
                     static_cast<double>(packed & 0xFF) / 255};
    }
    // Refraction is read only with a non-empty zone name; otherwise the zone is cleared and
    // refraction forced to 0, whatever the defaults held.
    const SceneNode zone = node.member("zone");
    if (zone.isString() && !zone.stringValue().empty()) {
        look.zone = zone.stringValue();
        look.refraction = node.number("refraction", 1);
    } else {
        look.zone.reset();
        look.refraction = 0;
    }
    return look;
}

V2Swimmer::V2Swimmer(const SceneNode& spec, std::optional<Size> finSize, double referenceWidth, double sceneHeight,
                     double loopSeconds, Size frameSize)
    : frame_(frameSize), height_(sceneHeight) {
    for (const auto& file : spec.member("files").arrayValue()) files_.push_back(file.stringValue());
    width_ = referenceWidth * spec.number("width", 0);
    std::vector<Point> points;
    for (const auto& point : spec.member("path").arrayValue())
        points.push_back({point.number("u", 0) * referenceWidth, point.number("v", 0) * sceneHeight});
    lap_ = spec.number("loopsPerLap", 1) * loopSeconds;
    if (spec.member("pivot").isObject()) pivot_ = unitPoint(spec.member("pivot"));
    heading_ = radians(spec.number("heading", 0));
    speedVariation_ = spec.number("speedVariation", Defaults::speedVariation);
    phase_ = spec.number("phase", 0);
    sway_ = radians(spec.number("swayDegrees", Defaults::swayDegrees));
    maxTilt_ = radians(spec.number("maxTiltDegrees", Defaults::maxTiltDegrees));
    turnSeconds_ = spec.number("turnSeconds", Defaults::turnSeconds);
    turnScale_ = spec.number("turnScale", Defaults::turnScale);
    turnDive_ = spec.number("turnDive", 0);
    perspective_ = spec.number("perspective", 0);
    alpha_ = spec.number("alpha", 1);
    midground_ = spec.member("layer").stringValue() == "midground";
    crossfade_ = spec.boolean("crossfade", false);
    const int count = static_cast<int>(files_.size());
    // Example: three frames with crossfade give 4 · 3 − 3 = 9 images, each frame followed by three
    // in-betweens except the last.
    imageCount_ = crossfade_ && count > 1 ? crossfadeSteps * count - (crossfadeSteps - 1) : count;

    const SceneNode tail = spec.member("tail");
    if (tail.isObject()) {
        tail_ = Tail{tail.member("file").stringValue(), finSize.value_or(Size{1, 1}), unitPoint(tail.member("pivot")),
                     unitPoint(tail.member("anchor")), radians(tail.number("sweepDegrees", Defaults::sweepDegrees))};
    }
    const SceneNode underwater = spec.member("underwater");
    if (underwater.isObject()) underwater_ = Underwater::make(underwater, Underwater::defaultLook());

    makeSegments(points);
    makeLengths();
    makeSeries(seedValue(spec.number("seed", 1)), spec.number("swayHz", Defaults::swayHz), spec.number("bobDp", 0),
               spec.number("tailHz", Defaults::tailHz), spec.number("tailSweep", Defaults::tailSweep));
    findTurns();
    makeEnvelope();
}

void V2Swimmer::makeSeries(std::uint64_t seed, double swayHz, double bobDp, double tailHz, double tailSweep) {
    // The draw order is part of what an entry means: the same entry gives the same fish
    // everywhere, so the eleven draws below must stay in this order.
    SceneNoise noise(seed * 7919u + 104729u);
    // Speed variation: three whole-cycle sines whose weights sum to 1, so the speed stays within
    // 1 +- speedVariation and the warp closes on itself every lap.
    constexpr double weights[] = {0.55, 0.3, 0.15};
    constexpr double periods[] = {16, 7, 3.6};
    double previous = 0;
    for (int i = 0; i < 3; ++i) {
        const double r = noise.next();
        // Whole cycles per lap, each at least one more than the previous so that the three terms
        // differ; e.g. a 60 s lap with r = 0 gives 4, 9 and 17.
        const double k = std::max(std::round(lap_ / (periods[i] * (1 + 0.45 * r))), previous + 1);
        const double phi = 2 * pi * noise.next();
        warps_.push_back({speedVariation_ * weights[i], k, phi});
        previous = k;
    }
    // Whole cycle counts make the sway close on itself every lap; a 60 s lap at 0.5 Hz gives 30
    // and 69 cycles.
    const double sway0 = std::max(std::round(lap_ * swayHz), 1.0);
    const double sway1 = std::max(sway0 + 1, std::round(lap_ * swayHz * 2.3));
    sways_.push_back({0.7, sway0, 2 * pi * noise.next()});
    sways_.push_back({0.3, sway1, 2 * pi * noise.next()});
    const double bob0 = std::max(std::round(lap_ / 6.1), 1.0);
    const double bob1 = std::max(bob0 + 1, std::round(lap_ / 3.7));
    bobs_.push_back({0.65 * bobDp, bob0, 2 * pi * noise.next()});
    bobs_.push_back({0.35 * bobDp, bob1, 2 * pi * noise.next()});
    // Whole beats per lap, at least one, so the fin's beat also closes on the lap.
    beats_ = std::max(std::round(lap_ * tailHz), 1.0);
    tailPhase_ = noise.next();
    // Example: five frames give a centre of 2 and, at the default sweep 0.8, an amplitude of 1.6.
    tailCenter_ = (static_cast<double>(files_.size()) - 1) / 2;
    tailAmplitude_ = tailSweep * tailCenter_;
}

double V2Swimmer::sineSeries(const std::vector<Wave>& series, double u) {
    double sum = 0;
    for (const auto& wave : series) sum += wave.a * std::sin(2 * pi * wave.k * u + wave.phi);
    return sum;
}

double V2Swimmer::warp(double u) const {
    double w = u;
    for (const auto& wave : warps_)
        w += wave.a / (2 * pi * wave.k) * (std::sin(2 * pi * wave.k * u + wave.phi) - std::sin(wave.phi));
    return w;
}

}  // namespace zorvik
