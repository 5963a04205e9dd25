#include "core/zones/water/v2_ring_light.h"

#include <algorithm>
#include <cmath>

namespace zorvik::V2RingLight {

namespace {

// The doubles take the library's exact roots; the floats the shader's forms.
double cubeRoot(double x) { return std::cbrt(x); }
float cubeRoot(float x) { return (x > 0 ? 1.0f : x < 0 ? -1.0f : 0.0f) * std::pow(std::abs(x), 1.0f / 3.0f); }
double lengthOf(double x, double y) { return std::hypot(x, y); }
float lengthOf(float x, float y) { return std::sqrt(x * x + y * y); }

}  // namespace

template <class T>
T ellipseDistance(T px, T py, T a, T b) {
    px = std::abs(px);
    py = std::abs(py);
    if (px > py) {
        std::swap(px, py);
        std::swap(a, b);
    }
    const T l = b * b - a * a;
    const T m = a * px / l, n = b * py / l, m2 = m * m, n2 = n * n;
    const T c = (m2 + n2 - 1) / 3, c3 = c * c * c;
    const T q = c3 + m2 * n2 * 2, d = c3 + m2 * n2, g = m + m * n2;
    T co;
    if (d < 0) {
        const T h = std::acos(std::clamp(q / c3, T(-1), T(1))) / 3;
        const T s = std::cos(h), t = std::sin(h) * std::sqrt(T(3));
        const T rx = std::sqrt(std::max(m2 - c * (s + t + 2), T(0)));
        const T ry = std::sqrt(std::max(m2 - c * (s - t + 2), T(0)));
        co = (ry + T(l > 0 ? 1 : l < 0 ? -1 : 0) * rx + std::abs(g) / std::max(rx * ry, T(1e-12)) - m) / 2;
    } else {
        const T h = 2 * m * n * std::sqrt(d);
        const T s = cubeRoot(q + h), u = cubeRoot(q - h);
        const T rx = -s - u - c * 4 + 2 * m2, ry = (s - u) * std::sqrt(T(3));
        const T rm = std::sqrt(rx * rx + ry * ry);
        co = (ry / std::sqrt(std::max(rm - rx, T(1e-12))) + 2 * g / std::max(rm, T(1e-12)) - m) / 2;
    }
    co = std::clamp(co, T(0), T(1));
    return lengthOf(a * co - px, b * std::sqrt(1 - co * co) - py);
}

template <class T>
bool near(T dx, T dy, T a, T b, T e) {
    return std::abs(dx) <= a + e + 1 && std::abs(dy) <= b + e + 1 &&
           std::min(a, b) * std::abs(lengthOf(dx / std::max(a, T(1e-6)), dy / std::max(b, T(1e-6))) - 1) <= e + 1;
}

template <class T>
T covered(T dx, T dy, T a, T b, T e) {
    // Equal semi-axes (or none) are a circle: its own distance, where the ellipse formula
    // would divide by zero.
    const bool circle = std::abs(b - a) <= T(1e-6) * std::max(a, T(1));
    const auto distance = [&](T x, T y) { return circle ? std::abs(lengthOf(x, y) - a) : ellipseDistance(x, y, a, b); };
    // Distance changes no faster than position: sub-samples lie within 0.54 of the centre, so
    // the centre's distance decides every one of them unless it is that near the stroke; in
    // turn each quarter's centre decides its four sub-samples, within 0.19 of it.
    const T centre = distance(dx, dy);
    if (centre < e - T(0.54)) return 16;
    if (!(centre <= e + T(0.54))) return 0;
    T count = 0;
    for (int quarter = 0; quarter < 4; ++quarter) {
        const T qx = quarter % 2 ? T(0.25) : T(-0.25), qy = quarter / 2 ? T(0.25) : T(-0.25);
        const T middle = distance(dx + qx, dy + qy);
        if (middle < e - T(0.19)) {
            count += 4;
        } else if (middle <= e + T(0.19)) {
            for (int k = 0; k < 4; ++k) {
                const T ox = qx + (k % 2 ? T(0.125) : T(-0.125)), oy = qy + (k / 2 ? T(0.125) : T(-0.125));  // exact
                count += distance(dx + ox, dy + oy) <= e ? 1 : 0;
            }
        }
    }
    return count;
}

template float ellipseDistance(float, float, float, float);
template double ellipseDistance(double, double, double, double);
template bool near(float, float, float, float, float);
template bool near(double, double, double, double, double);
template float covered(float, float, float, float, float);
template double covered(double, double, double, double, double);

std::uint32_t added(std::uint32_t pixel, const std::vector<float>& rings, Point p) {
    if (rings.empty()) return pixel;
    const int n = static_cast<int>(rings[0]);
    double sum[3] = {0, 0, 0};  // red, green, blue
    bool lit = false;
    for (int i = 0; i < n; ++i) {
        const float* g = &rings[static_cast<std::size_t>(4 + 12 * i)];
        const double a = g[2], b = g[2] * g[3], e = g[4] / 2;
        const double dx = p.x - g[0], dy = p.y - g[1];
        if (!near(dx, dy, a, b, e)) continue;
        const double count = covered(dx, dy, a, b, e);
        for (int ch = 0; ch < 3; ++ch) sum[ch] += g[8 + ch] * g[5] * count / 16;
        lit = true;
    }
    if (!lit) return pixel;
    std::uint32_t result = pixel & 0xFF000000u;
    for (int ch = 0; ch < 3; ++ch) {
        // Blue in the low byte: channel ch (red, green, blue) sits at byte 2 - ch.
        const int shift = 8 * (2 - ch);
        const double base = static_cast<double>((pixel >> shift) & 255u) / 255;
        const auto value = static_cast<std::uint32_t>(std::lround(std::min(base + sum[ch], 1.0) * 255));
        result |= value << shift;
    }
    return result;
}

}  // namespace zorvik::V2RingLight
