// The swimmer's closed path: centripetal Catmull-Rom cubics, the arc-length table, the turns
// where the horizontal motion reverses, the turn envelope and the path check.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/simulations/v2_swimmer.h"

namespace zorvik {

namespace {

constexpr double kHalfPi = std::numbers::pi / 2;

Point operator+(Point p, Point q) {
    return {p.x + q.x, p.y + q.y};
}
Point operator-(Point p, Point q) {
    return {p.x - q.x, p.y - q.y};
}
Point operator*(double s, Point p) {
    return {s * p.x, s * p.y};
}
Point operator/(Point p, double s) {
    return {p.x / s, p.y / s};
}
double norm(Point p) {
    return std::hypot(p.x, p.y);
}

Point derivative(const V2Swimmer::Segment& g, double t) {
    return t * (3 * t * g.a + 2 * g.b) + g.c;
}

int horizontalSign(Point tangent) {
    return tangent.x > 0 ? 1 : tangent.x < 0 ? -1 : 0;
}

// How far from horizontal a direction points, 0...pi/2.
double tiltOf(Point direction) {
    return std::atan2(std::abs(direction.y), std::abs(direction.x));
}

}  // namespace

V2Swimmer::Segment V2Swimmer::segment(std::size_t i, const std::vector<Point>& points) {
    const std::size_t n = points.size();
    const Point q0 = points[(i + n - 1) % n], q1 = points[i % n], q2 = points[(i + 1) % n], q3 = points[(i + 2) % n];
    // Knot steps floored so that coincident points cannot divide by zero.
    const double d01 = std::max(std::sqrt(norm(q1 - q0)), 1e-9);
    const double d12 = std::max(std::sqrt(norm(q2 - q1)), 1e-9);
    const double d23 = std::max(std::sqrt(norm(q3 - q2)), 1e-9);
    const Point m1 = d12 * ((q2 - q1) / d12 + (q1 - q0) / d01 - (q2 - q0) / (d01 + d12));
    const Point m2 = d12 * ((q3 - q2) / d23 + (q2 - q1) / d12 - (q3 - q1) / (d12 + d23));
    return {2 * (q1 - q2) + m1 + m2, 3 * (q2 - q1) - 2 * m1 - m2, m1, q1};
}

void V2Swimmer::makeSegments(const std::vector<Point>& points) {
    for (std::size_t i = 0; i < points.size(); ++i) segments_.push_back(segment(i, points));
}

void V2Swimmer::makeLengths() {
    // Three-point Gauss-Legendre quadrature of the speed over each 1/64 of a segment.
    const double step = 1.0 / samplesPerSegment, half = step / 2;
    const double g1 = half * (1 - std::sqrt(3.0 / 5)), g2 = half * (1 + std::sqrt(3.0 / 5));
    lengths_.reserve(segments_.size() * samplesPerSegment + 1);
    lengths_.push_back(0);
    for (const auto& g : segments_) {
        for (int j = 0; j < samplesPerSegment; ++j) {
            const double t = j * step;
            const double speed = 5.0 / 9 * norm(derivative(g, t + g1)) + 8.0 / 9 * norm(derivative(g, t + half)) +
                                 5.0 / 9 * norm(derivative(g, t + g2));
            lengths_.push_back(lengths_.back() + half * speed);
        }
    }
    length_ = lengths_.back();
}

std::pair<std::size_t, double> V2Swimmer::locate(double s) const {
    if (segments_.empty()) return {0, 0};
    s = length_ > 0 ? s - length_ * std::floor(s / length_) : 0;
    std::size_t lo = 0, hi = lengths_.size() - 1;
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (s >= lengths_[mid])
            lo = mid;
        else
            hi = mid;
    }
    const double span = std::max(lengths_[lo + 1] - lengths_[lo], 1e-12);
    const double local = (s - lengths_[lo]) / span + static_cast<double>(lo % samplesPerSegment);
    return {lo / samplesPerSegment, std::min(local / samplesPerSegment, 1.0)};
}

Point V2Swimmer::position(double atLength) const {
    if (segments_.empty()) return {};
    const auto [index, t] = locate(atLength);
    const Segment& g = segments_[index];
    return t * (t * (t * g.a + g.b) + g.c) + g.d;
}

Point V2Swimmer::tangent(double atLength) const {
    if (segments_.empty()) return {};
    const auto [index, t] = locate(atLength);
    return derivative(segments_[index], t);
}

Point V2Swimmer::direction(Point v) {
    const double n = norm(v);
    return n > 0 ? v / n : Point{1, 0};
}

void V2Swimmer::findTurns() {
    const std::size_t samples = std::max<std::size_t>(segments_.size(), 8) * 256;
    const double step = length_ / static_cast<double>(samples);
    auto wrap = [&](double s) { return length_ > 0 ? s - length_ * std::floor(s / length_) : 0; };
    auto signAt = [&](double s) { return horizontalSign(tangent(s)); };

    // The direction of travel just before the start, found by scanning back from the end.
    int previousSign = 0;
    double previousAt = 0;
    for (std::size_t i = samples; i-- > 0;) {
        if (const int sign = signAt(step * static_cast<double>(i))) {
            previousSign = sign;
            previousAt = step * (static_cast<double>(i) - static_cast<double>(samples));
            break;
        }
    }

    struct Turn {
        double fraction;
        double facing;
    };
    std::vector<Turn> turns;
    double minY = std::numeric_limits<double>::infinity(), maxY = -minY;
    for (std::size_t i = 0; i < samples; ++i) {
        const double s = step * static_cast<double>(i);
        const double y = position(s).y / height_;
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
        const int sign = signAt(s);
        if (sign == 0) continue;
        if (sign != previousSign) {
            double lo = previousAt, hi = s;
            for (int k = 0; k < 48; ++k) {
                const double mid = (lo + hi) / 2;
                (signAt(mid) == previousSign ? lo : hi) = mid;
            }
            turns.push_back({wrap((lo + hi) / 2), static_cast<double>(sign)});
            previousSign = sign;
        }
        previousAt = s;
    }
    centerV_ = (minY + maxY) / 2;

    // Arc lengths become lap fractions through the inverse of the speed warp.
    for (auto& turn : turns) {
        double lo = 0, hi = 1;
        for (int k = 0; k < 60; ++k) {
            const double mid = (lo + hi) / 2;
            (length_ * warp(mid) < turn.fraction ? lo : hi) = mid;
        }
        turn.fraction = std::min((lo + hi) / 2, 0.999999999999);
    }
    std::stable_sort(turns.begin(), turns.end(), [](const Turn& p, const Turn& q) { return p.fraction < q.fraction; });
    for (const auto& turn : turns) {
        reversals_.push_back(turn.fraction);
        facings_.push_back(turn.facing);
    }
}

void V2Swimmer::makeEnvelope() {
    const double wanted = std::ceil(lap_ * 48);
    const std::size_t count =
        std::isfinite(wanted) ? static_cast<std::size_t>(std::clamp(wanted, 2048.0, 32768.0)) : 2048;
    const double n = static_cast<double>(count);
    const double slope = lap_ * (2 / std::max(turnSeconds_, 0.01)) / n;
    envelope_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double u = static_cast<double>(i) / n;
        const double tilt = tiltOf(direction(tangent(length_ * warp(u))));
        const double value = std::min(std::max((tilt - maxTilt_) / (kHalfPi - maxTilt_), 0.0), 1.0);
        envelope_[i] = std::isnan(value) ? 0 : value;
    }
    // The largest slope-limited curve under the raw one: steep stretches become gradual turns.
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t j = 0; j < count; ++j)
            envelope_[j] = std::min(envelope_[j], envelope_[(j + count - 1) % count] + slope);
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t j = count; j-- > 0;) envelope_[j] = std::min(envelope_[j], envelope_[(j + 1) % count] + slope);
}

std::optional<std::string> V2Swimmer::validatePath() const {
    if (reversals_.size() < 2) return "the path must turn back horizontally";
    const double n = static_cast<double>(envelope_.size());
    for (std::size_t i = 0; i < reversals_.size(); ++i) {
        const double here = reversals_[i];
        const double next = i + 1 < reversals_.size() ? reversals_[i + 1] : reversals_[0] + 1;
        if (lap_ * (next - here) < turnSeconds_) return "two turns closer than turnSeconds";
        const double first = std::ceil(here * n);
        const double last = std::max(first, std::floor(next * n));
        bool levels = false;
        for (double j = first; j <= last && !levels; ++j)
            levels = tiltOf(direction(tangent(length_ * warp(j / n)))) <= maxTilt_;
        if (!levels) return "between two turns the path must level out within maxTiltDegrees of horizontal";
    }
    return std::nullopt;
}

}  // namespace zorvik
