#pragma once

#include "base/affine_transform.h"
#include "base/geometry.h"

namespace zorvik {

// A 4x4 homogeneous transform in the row-vector convention of the layer model: a point p maps to
// p * M, translation sits in m41..m43, and concat(a, b) applies a first, then b.
struct Transform3D {
    double m11 = 1, m12 = 0, m13 = 0, m14 = 0;
    double m21 = 0, m22 = 1, m23 = 0, m24 = 0;
    double m31 = 0, m32 = 0, m33 = 1, m34 = 0;
    double m41 = 0, m42 = 0, m43 = 0, m44 = 1;

    static Transform3D identity() { return {}; }
    static Transform3D translation(double tx, double ty, double tz = 0);
    static Transform3D scale(double sx, double sy, double sz = 1);
    // Rotation by angle radians about the axis (x, y, z); positive angles turn +x towards +y.
    static Transform3D rotation(double angle, double x = 0, double y = 0, double z = 1);
    // The 2-D map as a layer transform (z untouched).
    static Transform3D affine(const AffineTransform& t);
    // a first, then b.
    static Transform3D concat(const Transform3D& a, const Transform3D& b);

    // The same operations applied in the transform's own axes, before it.
    Transform3D translated(double tx, double ty, double tz = 0) const;
    Transform3D scaled(double sx, double sy, double sz = 1) const;
    Transform3D rotated(double angle, double x = 0, double y = 0, double z = 1) const;

    bool isIdentity() const;
    bool isAffine2D() const;  // only the 2-D part, translation and a z scale are used
    // Exact entry-by-entry equality; NaN entries never compare equal.
    friend bool operator==(const Transform3D&, const Transform3D&) = default;

    // Maps (x, y, 0, 1) and divides by w.
    Point apply(Point p) const;
    // Homogeneous result of (x, y, 0, 1) without the division.
    void applyHomogeneous(double x, double y, double out[4]) const;
    bool invert(Transform3D& inverse) const;

    double at(int row, int column) const;
    double& at(int row, int column);
};

// The extent of a rectangle's four corners, each mapped by `map` (a Point to Point function):
// the one place frames, converted rectangles and pixel boxes are measured.
struct MappedExtent {
    double minX, minY, maxX, maxY;
};
template <typename Map>
MappedExtent mappedExtent(const Rect& r, Map map) {
    const Point corners[4] = {{r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.minX(), r.maxY()}, {r.maxX(), r.maxY()}};
    Point first = map(corners[0]);
    MappedExtent e{first.x, first.y, first.x, first.y};
    for (int i = 1; i < 4; ++i) {
        Point p = map(corners[i]);
        e.minX = p.x < e.minX ? p.x : e.minX;
        e.maxX = p.x > e.maxX ? p.x : e.maxX;
        e.minY = p.y < e.minY ? p.y : e.minY;
        e.maxY = p.y > e.maxY ? p.y : e.maxY;
    }
    return e;
}
template <typename Map>
Rect mappedBoundingBox(const Rect& r, Map map) {
    MappedExtent e = mappedExtent(r, map);
    return {e.minX, e.minY, e.maxX - e.minX, e.maxY - e.minY};
}

// The 2-D scale and rotation held in a transform's upper-left 2x2 part. A reflection has to be
// carried by one axis; `keepReflectionInX` chooses which, so that replacing the other axis's
// scale keeps the reflection (a mirrored sprite stays mirrored while its y scale animates).
struct TransformComponents {
    double rotation = 0;  // about z, radians
    double scaleX = 1;
    double scaleY = 1;

    static TransformComponents of(const Transform3D& t, bool keepReflectionInX);
    // Writes the components back into the 2x2 part; every other entry keeps its value.
    void applyTo(Transform3D& t) const;
};

}  // namespace zorvik
