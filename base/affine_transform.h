#pragma once

#include <cmath>
#include <optional>

#include "base/geometry.h"

namespace zorvik {

// A 2-D affine map in the layout of the drawing contexts:
// x' = a·x + c·y + tx, y' = b·x + d·y + ty.
// Positive rotation angles turn +x towards +y. The then… builders compose in reading order:
// t.thenRotate(r) first maps by t, then rotates, which is how the models describe their steps.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static AffineTransform scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform rotation(double angle) {
        const double cs = std::cos(angle), sn = std::sin(angle);
        return {cs, sn, -sn, cs, 0, 0};
    }

    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }

    // This map first, then next.
    AffineTransform then(const AffineTransform& next) const {
        return {next.a * a + next.c * b,
                next.b * a + next.d * b,
                next.a * c + next.c * d,
                next.b * c + next.d * d,
                next.a * tx + next.c * ty + next.tx,
                next.b * tx + next.d * ty + next.ty};
    }
    AffineTransform thenTranslate(double x, double y) const { return then(translation(x, y)); }
    AffineTransform thenScale(double sx, double sy) const { return then(scaling(sx, sy)); }
    AffineTransform thenRotate(double angle) const { return then(rotation(angle)); }

    double determinant() const { return a * d - b * c; }
    // The inverse map; none when this one collapses the plane or is not finite.
    std::optional<AffineTransform> inverted() const {
        const double det = determinant();
        if (det == 0 || !std::isfinite(det)) return std::nullopt;
        const AffineTransform inverse{
            d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
        if (!std::isfinite(inverse.tx) || !std::isfinite(inverse.ty)) return std::nullopt;
        return inverse;
    }

    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

}  // namespace zorvik
