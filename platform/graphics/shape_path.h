#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "base/geometry.h"

namespace zorvik {

// A vector path in a layer's own coordinates: moves, lines, quadratic and cubic Béziers and
// closes. Two paths are equal when their elements are (kind and points, exactly); two paths of
// equal structure (the same element kinds in the same order) can be interpolated.
class ShapePath {
public:
    enum class Kind : std::uint8_t { move, line, quad, cubic, close };
    struct Element {
        Kind kind;
        Point points[3];  // move/line: [0]; quad: control [0], end [1]; cubic: [0], [1], end [2]
        friend bool operator==(const Element& a, const Element& b);
    };

    ShapePath& moveTo(Point p);
    ShapePath& lineTo(Point p);
    ShapePath& quadTo(Point control, Point end);
    ShapePath& cubicTo(Point control1, Point control2, Point end);
    ShapePath& close();

    // An ellipse inscribed in the rectangle, as four cubic arcs starting at its right-most point.
    static ShapePath ellipse(const Rect& rect);
    static ShapePath line(Point from, Point to);
    static ShapePath polyline(std::initializer_list<Point> points);
    static ShapePath polyline(const std::vector<Point>& points);

    const std::vector<Element>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }
    bool hasSameStructure(const ShapePath& other) const;
    // Bounding box of every point, control points included (a cheap, conservative bound).
    Rect controlBounds() const;
    // Element-wise a + (b - a) * f; the caller checks the structures match.
    static ShapePath interpolate(const ShapePath& a, const ShapePath& b, double f);
    std::uint64_t hash() const;
    static int pointCount(Kind kind);

    friend bool operator==(const ShapePath&, const ShapePath&) = default;

private:
    std::vector<Element> elements_;
};

}  // namespace zorvik
