/*
 * Computes each water ring's light for one pixel on the CPU. ellipseDistance finds the distance
 * from a point to an ellipse by solving in closed form for the cosine of its nearest point.
 * added() walks the ring rows, estimates how many of 16 sub-samples fall within half the stroke of
 * each ring, and adds colour × opacity × coverage to the pixel's red, green and blue. The alpha
 * byte passes through unchanged.
 */
#include "core/zones/v2_ring_light.h"

#include <algorithm>
#include <cmath>

namespace zorvik::V2RingLight {

double ellipseDistance(double px, double py, double a, double b) {
    px = std::abs(px);
    py = std::abs(py);
    // The problem is folded into the first quadrant with px ≤ py, swapping the axes to match, so
    // only one cosine needs solving.
    if (px > py) {
        std::swap(px, py);
        std::swap(a, b);
    }
    const double l = b * b - a * a;
    const double m = a * px / l, n = b * py / l, m2 = m * m, n2 = n * n;
    const double c = (m2 + n2 - 1) / 3, c3 = c * c * c;
    const double q = c3 + m2 * n2 * 2, d = c3 + m2 * n2, g = m + m * n2;
    double co;
    // The sign of d picks the form of the root: acos and cos/sin when it is negative, cube roots
    // otherwise. The 1e-12 floors keep both forms from dividing by zero.
    if (d < 0) {
        const double h = std::acos(std::clamp(q / c3, -1.0, 1.0)) / 3;
        const double s = std::cos(h), t = std::sin(h) * std::sqrt(3.0);
        const double rx = std::sqrt(std::max(m2 - c * (s + t + 2), 0.0));
        const double ry = std::sqrt(std::max(m2 - c * (s - t + 2), 0.0));
        co = (ry + (l > 0 ? 1 : l < 0 ? -1 : 0) * rx + std::abs(g) / std::max(rx * ry, 1e-12) - m) / 2;
    } else {
        const double h = 2 * m * n * std::sqrt(d);
        const double s = std::cbrt(q + h), u = std::cbrt(q - h);
        const double rx = -s - u - c * 4 + 2 * m2, ry = (s - u) * std::sqrt(3.0);
        const double rm = std::sqrt(rx * rx + ry * ry);
        co = (ry / std::sqrt(std::max(rm - rx, 1e-12)) + 2 * g / std::max(rm, 1e-12) - m) / 2;
    }
    // The cosine is clamped to [0, 1] so √(1 − co²) stays real. The nearest point is then (a·co,
    // b·√(1 − co²)).
    co = std::clamp(co, 0.0, 1.0);
    const double cx = a * co, cy = b * std::sqrt(1 - co * co);
    return std::hypot(cx - px, cy - py);
}

std::uint32_t added(std::uint32_t pixel, const std::vector<float>& rings, Point p) {
    if (rings.empty()) return pixel;
    // rings[0] holds the count, and ring i's 12 floats start at index 4 + 12i. As read here:
    // centre at g[0..1], semi-axis a at g[2], b/a at g[3], stroke g[4], opacity g[5], colour at
    // g[8..10].
    const int n = static_cast<int>(rings[0]);
    double sum[3] = {0, 0, 0};  // red, green, blue
    bool lit = false;
    for (int i = 0; i < n; ++i) {
        const float* g = &rings[static_cast<std::size_t>(4 + 12 * i)];
        const double a = g[2], b = g[2] * g[3], e = g[4] / 2;
        const double dx = p.x - g[0], dy = p.y - g[1];
        // Far inside or outside the ellipse no sub-sample is near its stroke.
        if (!(std::abs(dx) <= a + e + 1 && std::abs(dy) <= b + e + 1 &&
              std::min(a, b) * std::abs(std::hypot(dx / std::max(a, 1e-6), dy / std::max(b, 1e-6)) - 1) <= e + 1))
            continue;
        // Equal semi-axes are a circle: its own distance, where the ellipse formula divides by 0.
        const bool circle = std::abs(b - a) <= 1e-6 * std::max(a, 1.0);
        const auto distance = [&](double x, double y) {
            return circle ? std::abs(std::hypot(x, y) - a) : ellipseDistance(x, y, a, b);
        };
        // Sub-samples lie within 0.54 of the centre: its distance decides unless that near.
        const double centre = distance(dx, dy);
        // The sub-sample offsets are ±0.125 and ±0.375 on each axis, so a corner sub-sample lies
        // 0.53 from the centre. For example, with e = 2: a centre distance of 1.0 is fully covered
        // (16), 3.0 is not covered (0), and 2.0 counts sub-samples one by one.
        double covered = centre < e - 0.54 ? 16 : 0;
        if (centre >= e - 0.54 && centre <= e + 0.54)
            for (int k = 0; k < 16; ++k)
                covered += distance(dx + ((k % 4) + 0.5) / 4 - 0.5, dy + ((k / 4) + 0.5) / 4 - 0.5) <= e ? 1 : 0;
        // For example, 8 of 16 sub-samples covered adds half of the ring's colour × opacity to
        // each channel.
        for (int ch = 0; ch < 3; ++ch) sum[ch] += g[8 + ch] * g[5] * covered / 16;
        lit = true;
    }
    if (!lit) return pixel;
    std::uint32_t result = pixel & 0xFF000000u;
    for (int ch = 0; ch < 3; ++ch) {
        // Blue in the low byte: channel ch (red, green, blue) sits at byte 2 - ch.
        const int shift = 8 * (2 - ch);
        const double base = static_cast<double>((pixel >> shift) & 255u) / 255;
        // Each channel adds in 0…1 and clamps, so overlapping rings saturate. For example, a byte
        // of 128 (0.502) plus 0.6 gives 255.
        const auto value = static_cast<std::uint32_t>(std::lround(std::min(base + sum[ch], 1.0) * 255));
        result |= value << shift;
    }
    return result;
}

}  // namespace zorvik::V2RingLight
