#include "core/simulations/v2_sprite_reach.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zorvik::V2SpriteReach {

std::vector<Band> bands(const V2CpuSprites::Sprite& sprite, int rows) {
    std::vector<Band> out;
    if (!sprite.texels || rows < 1) return out;
    for (int y0 = 0; y0 < sprite.height; y0 += rows) {
        Band band{sprite.width, -1, y0, std::min(sprite.height, y0 + rows) - 1};
        for (int y = band.y0; y <= band.y1; ++y) {
            const std::uint32_t* row = sprite.texels + static_cast<std::ptrdiff_t>(y) * sprite.stride;
            int first = 0;
            while (first < sprite.width && row[first] == 0) ++first;
            if (first == sprite.width) continue;
            int last = sprite.width - 1;
            while (row[last] == 0) --last;
            band.x0 = std::min(band.x0, first);
            band.x1 = std::max(band.x1, last);
        }
        if (band.x1 >= 0) out.push_back(band);
    }
    return out;
}

namespace {

// Narrows [lo, hi] to the reals i where low <= g·i + base + h and g·i + base − h <= high: the
// pixels whose samples, their coordinate g·i + base at the centre and at most h away from it,
// may fall within [low, high].
void keepWithin(double g, double base, double h, double low, double high, double& lo, double& hi) {
    if (g > 0) {
        lo = std::max(lo, (low - h - base) / g);
        hi = std::min(hi, (high + h - base) / g);
    } else if (g < 0) {
        lo = std::max(lo, (high + h - base) / g);
        hi = std::min(hi, (low - h - base) / g);
    } else if (base + h < low || base - h > high) {
        lo = std::numeric_limits<double>::infinity();
    }
}

}  // namespace

Span reached(std::span<const Band> bands, const MapRow& row0, const MapRow& row1, double x, double y, double radius,
             int count) {
    // A sample at (u, v) takes texel columns floor(u − ½) and the next one: one of them lies in
    // x0 … x1 only if u − ½ is within [x0 − 1, x1 + 1), and so for rows. Within `radius` of a
    // centre, u is at most radius · |(row0.x, row0.y)| from the centre's u. A sixteenth of a
    // texel, and a little more for large coordinates, covers the kernel's float rounding; the
    // span is widened by a pixel on each side.
    const double a = row0[0], c = row0[1], tx = row0[2], b = row1[0], d = row1[1], ty = row1[2];
    if (!std::isfinite(a + c + tx + b + d + ty + x + y + radius)) return {0, count};
    const double end = x + count;
    const auto slack = [&](double p, double q, double t) {
        return 1.0 / 16 + 1e-5 * (std::abs(p) * std::max(std::abs(x), std::abs(end)) + std::abs(q * y) + std::abs(t));
    };
    const double hu = std::hypot(a, c) * radius + slack(a, c, tx);
    const double hv = std::hypot(b, d) * radius + slack(b, d, ty);
    const double u0 = a * x + c * y + tx - 0.5;
    const double v0 = b * x + d * y + ty - 0.5;
    double first = std::numeric_limits<double>::infinity(), last = -first;
    for (const Band& band : bands) {
        double lo = 0, hi = count - 1;
        keepWithin(a, u0, hu, band.x0 - 1, band.x1 + 1, lo, hi);
        keepWithin(b, v0, hv, band.y0 - 1, band.y1 + 1, lo, hi);
        if (!(lo <= hi)) continue;
        first = std::min(first, lo);
        last = std::max(last, hi);
    }
    if (!(first <= last)) return {};
    return {static_cast<int>(std::max(0.0, std::floor(first) - 1)),
            static_cast<int>(std::min<double>(count, std::ceil(last) + 2))};
}

}  // namespace zorvik::V2SpriteReach
