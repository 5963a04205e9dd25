/*
 * Supplies the CPU compositor's pixel geometry: 3x3 projective maps that can be composed,
 * inverted, applied to points and converted to pixman's fixed point; per-row column spans of a
 * transformed rectangle; and an 8-bit coverage mask built from those spans. QuadSpans::compute
 * must run before CoverageMask::build reads it. For a non-rectangular quad, x0(y) and x1(y) index
 * the stored spans from the area's first row, so the mask's box rows must lie within the area the
 * spans were computed over. Both classes reuse their vectors from call to call.
 */
#include "platform/layers/cpu/raster.h"

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zorvik {

namespace {

// The tolerance isIntegerTranslation uses when matching entries to 1, 0 and whole numbers.
constexpr double nearWhole = 1e-6;

// Columns whose centres lie in [lo, hi): the pixel at x is in when lo <= x + 0.5 < hi.
int firstCentreAtOrAfter(double v) {
    // Clamping to ±2^28 keeps the int cast defined for huge or infinite inputs. Example: v = 2.3
    // gives ceil(1.8) = 2; pixel 2's centre 2.5 is at or after 2.3, and pixel 1's centre 1.5 is
    // not.
    constexpr double limit = 1 << 28;
    return static_cast<int>(std::clamp(std::ceil(v - 0.5), -limit, limit));
}

}  // namespace

Projective Projective::translation(double tx, double ty) {
    Projective p;
    p.m[0][2] = tx;
    p.m[1][2] = ty;
    return p;
}

Projective Projective::of(const Transform3D& t) {
    Projective p;
    // Transform3D's entries are read transposed into column-vector form. The z row and column are
    // dropped because points lie at z = 0, and the w terms become the bottom row so perspective
    // survives.
    p.m[0][0] = t.m11, p.m[0][1] = t.m21, p.m[0][2] = t.m41;
    p.m[1][0] = t.m12, p.m[1][1] = t.m22, p.m[1][2] = t.m42;
    p.m[2][0] = t.m14, p.m[2][1] = t.m24, p.m[2][2] = t.m44;
    return p;
}

Projective Projective::after(const Projective& first) const {
    Projective r;
    // Plain matrix product r = this × first, so a point mapped by r goes through `first` and then
    // through this.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m[i][0] * first.m[0][j] + m[i][1] * first.m[1][j] + m[i][2] * first.m[2][j];
    return r;
}

std::optional<Projective> Projective::inverted() const {
    const auto& a = m;
    // Cofactors of the first row: the determinant comes from expansion along it, and each entry
    // below is the adjugate divided by it.
    double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    // The negated test also rejects a NaN determinant; nearly singular maps count as not
    // invertible.
    if (!(std::fabs(det) > 1e-12) || !std::isfinite(det)) return std::nullopt;
    Projective r;
    r.m[0][0] = c00 / det;
    r.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
    r.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
    r.m[1][0] = c01 / det;
    r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
    r.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
    r.m[2][0] = c02 / det;
    r.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
    r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
    // Even when the bottom row comes out exactly (0, 0, w), rounding can leave w a hair off 1;
    // dividing everything by w makes isAffine hold.
    if (r.m[2][0] == 0 && r.m[2][1] == 0 && r.m[2][2] != 1) {
        // Keep an affine map affine, exactly, so pixman takes its affine paths.
        const double w = r.m[2][2];
        for (auto& row : r.m)
            for (double& v : row) v /= w;
        r.m[2][2] = 1;
    }
    return r;
}

bool Projective::isIntegerTranslation(int& tx, int& ty) const {
    auto near = [](double a, double b) { return std::fabs(a - b) < nearWhole; };
    if (!(isAffine() && near(m[0][0], 1) && near(m[1][1], 1) && near(m[0][1], 0) && near(m[1][0], 0))) return false;
    if (!near(m[0][2], std::round(m[0][2])) || !near(m[1][2], std::round(m[1][2]))) return false;
    // Offsets beyond ±2^28 are refused so the int conversion cannot overflow.
    if (std::fabs(m[0][2]) > (1 << 28) || std::fabs(m[1][2]) > (1 << 28)) return false;
    tx = static_cast<int>(std::round(m[0][2]));
    ty = static_cast<int>(std::round(m[1][2]));
    return true;
}

bool Projective::apply(double x, double y, double& outX, double& outY) const {
    double w = m[2][0] * x + m[2][1] * y + m[2][2];
    // A non-positive or NaN w puts the point at or behind the eye.
    if (!(w > 0)) return false;
    outX = (m[0][0] * x + m[0][1] * y + m[0][2]) / w;
    outY = (m[1][0] * x + m[1][1] * y + m[1][2]) / w;
    return true;
}

bool Projective::toPixman(pixman_transform_t& out, int width, int height) const {
    double scale = 1;
    if (!isAffine()) {
        // A projective map means the same at any scale. pixman holds the homogeneous point it
        // maps in 16.16 fixed point too, so the map is scaled to keep those within range over
        // the box it is used on, and no lower, so the small perspective terms keep precision.
        double largest = 0;
        for (double x : {0.0, double(width)})
            for (double y : {0.0, double(height)})
                for (const auto& row : m) largest = std::max(largest, std::fabs(row[0] * x + row[1] * y + row[2]));
        if (!(largest > 0) || !std::isfinite(largest)) return false;
        // Example: if the largest homogeneous component over the box's corners is 8192, scale is
        // 0.5 and that component becomes 4096.
        scale = 4096 / largest;
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double v = m[i][j] * scale;
            // 16.16 holds magnitudes below about 32768, and the negated test also rejects NaN.
            if (!(std::fabs(v) < 32767)) return false;
            out.matrix[i][j] = static_cast<pixman_fixed_t>(std::lround(v * 65536));
        }
    return true;
}

bool QuadSpans::compute(const Rect& rect, const Transform3D& t, const PixelRect& area) {
    area_ = area;
    bounds_ = {};
    rectangular_ = false;
    // A zero area or a zero-width or zero-height rectangle yields empty bounds and false.
    if (area.isEmpty() || !(rect.width != 0 && rect.height != 0)) return false;
    const double cx[4] = {rect.minX(), rect.maxX(), rect.maxX(), rect.minX()};
    const double cy[4] = {rect.minY(), rect.minY(), rect.maxY(), rect.maxY()};

    // Scale and translation only, with no shear or perspective. The min/max below handle negative
    // scales, which flip the rectangle.
    if (t.m12 == 0 && t.m21 == 0 && t.m14 == 0 && t.m24 == 0 && t.m44 == 1) {
        // A plain rectangle of pixels: its rows are its bounds (x0(), x1()), none stored.
        double xa = cx[0] * t.m11 + t.m41, xb = cx[1] * t.m11 + t.m41;
        double ya = cy[0] * t.m22 + t.m42, yb = cy[2] * t.m22 + t.m42;
        // Example: xa = 10.2 and xb = 20.7 give x0 = ceil(9.7) = 10 and x1 = ceil(20.2) = 21, i.e.
        // columns 10..20, whose centres 10.5..20.5 lie in [10.2, 20.7).
        PixelRect box{firstCentreAtOrAfter(std::min(xa, xb)), firstCentreAtOrAfter(std::min(ya, yb)),
                      firstCentreAtOrAfter(std::max(xa, xb)), firstCentreAtOrAfter(std::max(ya, yb))};
        bounds_ = box.intersected(area);
        if (bounds_.isEmpty()) return false;
        rectangular_ = true;
        return true;
    }
    // Two ints per area row, zeroed so that a row no edge crosses reads as the empty span [0, 0).
    spans_.assign(static_cast<std::size_t>(2 * area.height()), 0);

    // The corners in homogeneous pixels, the part behind the eye cut away (as GL clips), then
    // divided: a convex polygon.
    constexpr double nearW = 1e-6;
    double hx[4], hy[4], hw[4];
    for (int i = 0; i < 4; ++i) {
        double h[4];
        t.applyHomogeneous(cx[i], cy[i], h);
        hx[i] = h[0], hy[i] = h[1], hw[i] = h[3];
    }
    xs_.clear();
    ys_.clear();
    // Clips the polygon against the plane w = nearW edge by edge. A crossing point has w = nearW,
    // so it is divided by nearW.
    for (int i = 0; i < 4; ++i) {
        int j = (i + 1) % 4;
        bool inI = hw[i] >= nearW, inJ = hw[j] >= nearW;
        if (inI) xs_.push_back(hx[i] / hw[i]), ys_.push_back(hy[i] / hw[i]);
        if (inI != inJ) {
            double f = (nearW - hw[i]) / (hw[j] - hw[i]);
            double x = hx[i] + f * (hx[j] - hx[i]), y = hy[i] + f * (hy[j] - hy[i]);
            xs_.push_back(x / nearW), ys_.push_back(y / nearW);
        }
    }
    const std::size_t n = xs_.size();
    if (n < 3) return false;
    // Each row is sampled at its centre. The half-open test y0 <= yc < y1 skips horizontal edges
    // and counts a vertex lying on yc once. Because the polygon is convex, the extreme crossings
    // bound its one span.
    for (int y = area.y0; y < area.y1; ++y) {
        const double yc = y + 0.5;
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t j = (i + 1) % n;
            double y0 = ys_[i], y1 = ys_[j];
            if ((y0 <= yc && y1 > yc) || (y1 <= yc && y0 > yc)) {
                double x = xs_[i] + (yc - y0) * (xs_[j] - xs_[i]) / (y1 - y0);
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        }
        if (!(lo < hi)) continue;
        // The span is clamped to the area, and bounds grows only over rows that keep some pixels.
        int x0 = std::max(area.x0, firstCentreAtOrAfter(lo)), x1 = std::min(area.x1, firstCentreAtOrAfter(hi));
        if (x0 >= x1) continue;
        spans_[static_cast<std::size_t>(2 * (y - area.y0))] = x0;
        spans_[static_cast<std::size_t>(2 * (y - area.y0) + 1)] = x1;
        bounds_ = bounds_.united({x0, y, x1, y + 1});
    }
    return !bounds_.isEmpty();
}

bool CoverageMask::build(const QuadSpans& spans, const ClipRegion& clip, double alpha, const PixelRect& box) {
    // Rows are padded to a multiple of 4 bytes: width 13 gives stride 16. Every byte starts at 0,
    // so pixels outside the spans stay uncovered.
    stride_ = (box.width() + 3) & ~3;
    bytes_.assign(static_cast<std::size_t>(stride_) * static_cast<std::size_t>(box.height()), 0);
    bool any = false;
    // Alpha is quantised once: 0.5 gives lround(127.5) = 128.
    const std::uint8_t solid = static_cast<std::uint8_t>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255));
    for (int y = box.y0; y < box.y1; ++y) {
        const int x0 = std::max(spans.x0(y), box.x0), x1 = std::min(spans.x1(y), box.x1);
        if (x0 >= x1) continue;
        std::uint8_t* out = bytes_.data() + static_cast<std::size_t>(stride_) * static_cast<std::size_t>(y - box.y0);
        if (clip.planeCount == 0) {
            if (solid == 0) continue;
            std::memset(out + (x0 - box.x0), solid, static_cast<std::size_t>(x1 - x0));
            any = true;
            continue;
        }
        // Each plane fades its edge over one pixel about the pixel centre, as the GL shader does.
        const double yc = y + 0.5;
        // A plane gives full weight at half a pixel or more inside its edge and none at half a
        // pixel or more outside. The loop stops early once the product reaches 0.
        auto fade = [&](int x) {
            const double xc = x + 0.5;
            double v = alpha;
            for (int i = 0; i < clip.planeCount && v > 0; ++i) {
                const double* p = clip.planes[i];
                v *= std::clamp(p[0] * xc + p[1] * yc + p[2] + 0.5, 0.0, 1.0);
            }
            std::uint8_t code = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
            out[x - box.x0] = code;
            any = any || code != 0;
        };
        // Between the planes' fading edges every plane gives 1 and the coverage is the alpha
        // alone: that run is filled at once, a pixel short of the computed ends either side.
        double from = x0, to = x1;
        for (int i = 0; i < clip.planeCount && from < to; ++i) {
            const double* p = clip.planes[i];
            // Example: with p = (1, 0, -10), rest is -9.5 and (1 - rest) / p[0] = 10.5, so pixel
            // 10 already gives 1. With the margin, from = 11; pixels 9 and 10 are faded one by one
            // (to 0 and 1), and the fill starts at 11.
            const double rest = p[1] * yc + p[2] + 0.5;  // the plane is >= 1 where p[0] * xc >= 1 - rest
            if (p[0] == 0) {
                if (rest < 1) from = to;  // the very sum each pixel takes
            } else if (p[0] > 0) {
                from = std::max(from, (1 - rest) / p[0] - 0.5 + 1);
            } else {
                // A negative p[0] flips the inequality, so the plane bounds the run from the right
                // instead.
                to = std::min(to, (1 - rest) / p[0] - 0.5 - 1);
            }
        }
        // With no inner run both ends sit at x1: the first fade loop covers the whole span and the
        // second does nothing.
        int inner0 = x1, inner1 = x1;
        if (from < to) {
            // Rounding inward and clamping to the span keep the fill inside the pixels the planes
            // leave at 1, and inner1 never falls below inner0.
            inner0 = static_cast<int>(std::ceil(std::clamp(from, double(x0), double(x1))));
            inner1 = std::max(inner0, static_cast<int>(std::floor(std::clamp(to, double(x0), double(x1)))));
        }
        for (int x = x0; x < inner0; ++x) fade(x);
        if (inner1 > inner0 && solid != 0) {
            std::memset(out + (inner0 - box.x0), solid, static_cast<std::size_t>(inner1 - inner0));
            any = true;
        }
        for (int x = inner1; x < x1; ++x) fade(x);
    }
    return any;
}

}  // namespace zorvik
