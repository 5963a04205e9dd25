/*
 * Builds and combines 4x4 layer transforms in the row-vector convention, and maps points through
 * them. Factory functions build the basic matrices, and the instance variants put one before the
 * receiver through concat. at() gives row and column access over the sixteen fields, which
 * multiplication and inversion use. TransformComponents splits the 2x2 part into rotation and two
 * scales, and applyTo writes them back.
 */
#include "platform/layers/transform3d.h"

#include <cmath>

namespace zorvik {

Transform3D Transform3D::translation(double tx, double ty, double tz) {
    Transform3D t;
    t.m41 = tx;
    t.m42 = ty;
    t.m43 = tz;
    return t;
}

Transform3D Transform3D::scale(double sx, double sy, double sz) {
    Transform3D t;
    t.m11 = sx;
    t.m22 = sy;
    t.m33 = sz;
    return t;
}

Transform3D Transform3D::rotation(double angle, double x, double y, double z) {
    double length = std::sqrt(x * x + y * y + z * z);
    // A zero-length axis has no direction, so the result is the identity instead of a division by
    // zero.
    if (length == 0) return {};
    x /= length;
    y /= length;
    z /= length;
    // Axis-angle form with k = 1 - cos. For a quarter turn about z, m11 = 0 and m12 = 1, so the
    // row vector (1, 0) maps to (0, 1): +x turns towards +y.
    double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    Transform3D t;
    t.m11 = c + k * x * x;
    t.m12 = k * x * y + s * z;
    t.m13 = k * x * z - s * y;
    t.m21 = k * x * y - s * z;
    t.m22 = c + k * y * y;
    t.m23 = k * y * z + s * x;
    t.m31 = k * x * z + s * y;
    t.m32 = k * y * z - s * x;
    t.m33 = c + k * z * z;
    return t;
}

double Transform3D::at(int row, int column) const {
    // Treats the sixteen doubles as one row-major array starting at m11, so index row * 4 +
    // column; at(3, 0) is m41.
    return (&m11)[row * 4 + column];
}

double& Transform3D::at(int row, int column) {
    return (&m11)[row * 4 + column];
}

Transform3D Transform3D::affine(const AffineTransform& t) {
    Transform3D m;
    m.m11 = t.a;
    m.m12 = t.b;
    m.m21 = t.c;
    m.m22 = t.d;
    m.m41 = t.tx;
    m.m42 = t.ty;
    return m;
}

Transform3D Transform3D::concat(const Transform3D& a, const Transform3D& b) {
    Transform3D r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            // r = a * b for row vectors, so p * r = (p * a) * b and a acts first.
            for (int k = 0; k < 4; ++k) sum += a.at(i, k) * b.at(k, j);
            r.at(i, j) = sum;
        }
    return r;
}

Transform3D Transform3D::translated(double tx, double ty, double tz) const {
    // The translation is concatenated first, so it moves along the receiver's own axes before the
    // receiver applies.
    return concat(translation(tx, ty, tz), *this);
}

Transform3D Transform3D::scaled(double sx, double sy, double sz) const {
    return concat(scale(sx, sy, sz), *this);
}

Transform3D Transform3D::rotated(double angle, double x, double y, double z) const {
    return concat(rotation(angle, x, y, z), *this);
}

bool Transform3D::isIdentity() const {
    return *this == Transform3D{};
}

bool Transform3D::isAffine2D() const {
    return m13 == 0 && m14 == 0 && m23 == 0 && m24 == 0 && m31 == 0 && m32 == 0 && m34 == 0 && m44 == 1;
}

void Transform3D::applyHomogeneous(double x, double y, double out[4]) const {
    out[0] = x * m11 + y * m21 + m41;
    out[1] = x * m12 + y * m22 + m42;
    out[2] = x * m13 + y * m23 + m43;
    out[3] = x * m14 + y * m24 + m44;
}

Point Transform3D::apply(Point p) const {
    double h[4];
    applyHomogeneous(p.x, p.y, h);
    // With w at 0 or 1 the coordinates come back undivided; for w at 0 this avoids a division by
    // zero.
    if (h[3] == 0 || h[3] == 1) return {h[0], h[1]};
    return {h[0] / h[3], h[1] / h[3]};
}

bool Transform3D::invert(Transform3D& inverse) const {
    // Gauss-Jordan elimination with partial pivoting on [M | I].
    double a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            a[i][j] = at(i, j);
            a[i][j + 4] = i == j ? 1 : 0;
        }
    for (int column = 0; column < 4; ++column) {
        int pivot = column;
        for (int row = column + 1; row < 4; ++row)
            if (std::fabs(a[row][column]) > std::fabs(a[pivot][column])) pivot = row;
        // A column without a usable pivot means the matrix is singular; inverse is left unchanged
        // and false is returned.
        if (std::fabs(a[pivot][column]) < 1e-300) return false;
        if (pivot != column)
            for (int j = 0; j < 8; ++j) std::swap(a[pivot][j], a[column][j]);
        double divisor = a[column][column];
        for (int j = 0; j < 8; ++j) a[column][j] /= divisor;
        for (int row = 0; row < 4; ++row) {
            // Rows that already hold zero in this column need no elimination.
            if (row == column || a[row][column] == 0) continue;
            double factor = a[row][column];
            for (int j = 0; j < 8; ++j) a[row][j] -= factor * a[column][j];
        }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) inverse.at(i, j) = a[i][j + 4];
    return true;
}

TransformComponents TransformComponents::of(const Transform3D& t, bool keepReflectionInX) {
    TransformComponents c;
    // The sign of this 2x2 determinant tells whether the map mirrors, and it ends up in the chosen
    // axis's scale.
    double determinant = t.m11 * t.m22 - t.m12 * t.m21;
    if (keepReflectionInX) {
        c.scaleY = std::hypot(t.m21, t.m22);
        c.rotation = std::atan2(-t.m21, t.m22);
        // The y scale from hypot is never negative, so the reflection goes to x. For m11 = -1 and
        // m22 = 1: scaleY = 1, rotation = 0 and scaleX = -1. Without the flag, the same matrix
        // gives scaleX = 1, rotation = pi and scaleY = -1.
        c.scaleX = c.scaleY != 0 ? determinant / c.scaleY : std::hypot(t.m11, t.m12);
    } else {
        c.scaleX = std::hypot(t.m11, t.m12);
        c.rotation = std::atan2(t.m12, t.m11);
        c.scaleY = c.scaleX != 0 ? determinant / c.scaleX : std::hypot(t.m21, t.m22);
    }
    return c;
}

void TransformComponents::applyTo(Transform3D& t) const {
    // This is the inverse of of(): rows (scaleX·cos, scaleX·sin) and (-scaleY·sin, scaleY·cos).
    double c = std::cos(rotation), s = std::sin(rotation);
    t.m11 = scaleX * c;
    t.m12 = scaleX * s;
    t.m21 = -scaleY * s;
    t.m22 = scaleY * c;
}

}  // namespace zorvik
