/*
 * Builds a sway from a zone's scene node and evaluates its angle over time. The constructor maps
 * u, v fractions of the artwork to backing pixels and sets the pivot, the outline and the lever
 * radius. It then sets the gust, period and phase, and finally the amplitude from
 * "displacementPx". angle, gustFactor and largestAngle only read those fields.
 */
#include "core/zones/water/v2_sway_polygon.h"

#include <algorithm>
#include <cmath>

#include "base/constants.h"

namespace zorvik {

namespace {

constexpr double harmonic = 0.22;  // weight of the second harmonic that makes the swing uneven

double swingShape(double phase, double theta) {
    // Each sine is at most 1, so the shape stays within 1 + harmonic.
    return std::sin(phase + theta) + harmonic * std::sin(1.7 * phase + 2 * theta);
}

// sin(2π·t/period + phase), held at its phase when the period is 0.
double cycle(double time, double period, double phase) {
    return period == 0 ? std::sin(phase) : std::sin(tau * time / period + phase);
}

}  // namespace

V2Sway::V2Sway(const SceneNode& spec, const Rect& artwork, double scale) {
    const auto map = [&](double u, double v) {
        return Point{scale * (artwork.minX() + u * artwork.width), scale * (artwork.minY() + v * artwork.height)};
    };
    const auto mapNode = [&](const SceneNode& node) { return map(node.number("u", 0), node.number("v", 0)); };

    pivot = mapNode(spec.member("pivot"));
    const SceneNode mask = spec.member("mask");
    if (mask.isString() && !mask.stringValue().empty()) {
        const SceneNode region = spec.member("region");
        const double left = region.number("left", 0), top = region.number("top", 0);
        const double right = region.number("right", 0), bottom = region.number("bottom", 0);
        // The region's corners in order: top-left, top-right, bottom-right, bottom-left.
        polygon = {map(left, top), map(right, top), map(right, bottom), map(left, bottom)};
    } else if (const SceneNode points = mask.member("polygon"); points.isArray()) {
        // A point that is not an object maps to the artwork's top-left corner (u = v = 0).
        for (const SceneNode& point : points.arrayValue()) polygon.push_back(point.isObject() ? mapNode(point) : map(0, 0));
    }
    for (const Point& p : polygon) polygonRadius = std::max(polygonRadius, std::hypot(p.x - pivot.x, p.y - pivot.y));
    if (spec.hasKey("tip")) {
        const Point tip = mapNode(spec.member("tip"));
        radius = std::hypot(tip.x - pivot.x, tip.y - pivot.y);
    } else {
        radius = polygonRadius;
    }
    gust = spec.member("gust");
    period = spec.number("period", 0);
    phase = spec.number("phase", 0);

    double normaliser = 1 + harmonic;
    if (!gust.isNull()) {
        double peak = 0;
        // With a gust, the normaliser is the shape's sampled peak over 4097 values of theta at
        // this phase; the small addition keeps it positive.
        for (int i = 0; i <= 4096; ++i) peak = std::max(peak, std::abs(swingShape(phase, tau * i / 4096)));
        normaliser = peak + 0.000001;
    }
    if (radius > 0)
        amplitude = 2 * std::asin(std::min(spec.number("displacementPx", 0) / (2 * radius), 1.0)) / normaliser;
}

double V2Sway::gustFactor(double time) const {
    if (gust.isNull()) return 1;
    const double minimum = gust.number("minimum", 0.35);
    const double wave = cycle(time, gust.number("period1", 0), gust.number("phase1", 0)) +
                        cycle(time, gust.number("period2", 0), gust.number("phase2", 0));
    // The two sines sum within −2…2, so the factor runs from minimum to 1. A wave of 0 with
    // minimum 0.35 gives 0.675.
    return minimum + (1 - minimum) * (wave * 0.25 + 0.5);
}

double V2Sway::largestAngle() const {
    // The gust moves between its minimum and 1, and the swing shape stays within 1 + 0.22.
    const double gustBound = gust.isNull() ? 1 : std::max(1.0, std::abs(gust.number("minimum", 0.35)));
    return std::abs(amplitude) * (1 + harmonic) * gustBound * 1.000001;
}

double V2Sway::angle(double time) const {
    if (period == 0) return 0;
    const double theta = std::fmod(time, period) * tau / period;
    return gustFactor(time) * swingShape(phase, theta) * amplitude;
}

}  // namespace zorvik
