/*
 * Computes a water zone's mask on the CPU from the constants block and the polygon. A pixel
 * outside the region rectangle gets 0; inside, the mask is a feathered polygon, a feathered
 * rectangle for breath, or a feathered ellipse, and mask kind 1 stays 0. values fills a row-major
 * plane through row, which a caller can also call one row at a time.
 */
#include "core/zones/water/v2_zone_mask.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace zorvik::V2ZoneMask {

namespace {

// GLSL's smoothstep, and the shader's ramp: a hard step where both edges meet.
float smoothstep(float e0, float e1, float x) {
    // This divides by e1 − e0, so equal edges are sent through ramp instead.
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
// With feather 0, ramp(0, 0, d) is 1 for any d ≥ 0, which gives a hard edge.
float ramp(float e0, float e1, float x) { return e1 > e0 ? smoothstep(e0, e1, x) : (x >= e1 ? 1.0f : 0.0f); }

}  // namespace

void row(const std::array<float, 48>& c, const std::vector<float>& polygon, int width, int y, float* out) {
    const float rx = c[8], ry = c[9], rw = c[10], rh = c[11];
    const float kind = c[15], feather = c[24];
    // Clamped to the pairs actually given; with 0 points every pixel counts as outside.
    const int count = std::clamp(static_cast<int>(c[25]), 0, static_cast<int>(polygon.size() / 2));
    for (int x = 0; x < width; ++x) {
        // The pixel's centre in the display's backing pixels, as gl_FragCoord + c[0].xy.
        const float px = static_cast<float>(x) + 0.5f + c[0], py = static_cast<float>(y) + 0.5f + c[1];
        float m = 0;
        if (!(px < rx || py < ry || px > rx + rw || py > ry + rh)) {
            if (kind == 2.0f) {
                bool inside = false;
                float d = 1e30f;
                for (int i = 0, j = count - 1; i < count; j = i++) {
                    const float ax = polygon[2 * i], ay = polygon[2 * i + 1];
                    const float bx = polygon[2 * j], by = polygon[2 * j + 1];
                    // Even-odd crossing test; the division only runs when the edge straddles py,
                    // so by ≠ ay there.
                    if ((ay > py) != (by > py) && px < (bx - ax) * (py - ay) / (by - ay) + ax) inside = !inside;
                    const float ex = bx - ax, ey = by - ay;
                    const float along = (px - ax) * ex + (py - ay) * ey;
                    const float h = std::clamp(along / std::max(ex * ex + ey * ey, 1e-12f), 0.0f, 1.0f);
                    const float gx = px - ax - ex * h, gy = py - ay - ey * h;
                    d = std::min(d, std::sqrt(gx * gx + gy * gy));
                }
                // The feather works inward: 0 at the edge, rising to 1 at feather pixels inside.
                m = inside ? ramp(0.0f, feather, d) : 0.0f;
            } else if (kind == 3.0f) {
                const float qx = (px - rx) / rw, qy = (py - ry) / rh;
                const float f = std::max(0.0001f, feather);
                // The feather is a fraction of each side: with 0.3, qx = 0.15 gives 0.5 and
                // smoothstep 0.5.
                m = smoothstep(0.0f, 1.0f, std::min(1.0f, std::min(qx, 1.0f - qx) / f)) *
                    smoothstep(0.0f, 1.0f, std::min(1.0f, std::min(qy, 1.0f - qy) / f));
            } else if (kind != 1.0f) {
                const float dx = (px - rx - rw / 2) / (rw / 2), dy = (py - ry - rh / 2) / (rh / 2);
                // Uses 1 minus the normalised radius; with feather 0.09, radius 0.955 gives 0.045
                // / 0.09 = 0.5, so a mask of 0.5.
                m = ramp(0.0f, feather, 1.0f - std::sqrt(dx * dx + dy * dy));
            }
        }
        out[x] = m;
    }
}

std::vector<float> values(const std::array<float, 48>& c, const std::vector<float>& polygon, int width, int height) {
    // Negative sizes give an empty plane.
    const auto columns = static_cast<std::size_t>(std::max(width, 0));
    std::vector<float> out(columns * static_cast<std::size_t>(std::max(height, 0)));
    for (int y = 0; y < height; ++y) row(c, polygon, width, y, out.data() + static_cast<std::size_t>(y) * columns);
    return out;
}

}  // namespace zorvik::V2ZoneMask
