/*
 * Holds a vector path as a flat list of elements (move, line, quadratic, cubic, close), each with
 * three point slots of which only pointCount(kind) are used. Each builder appends one element and
 * returns the path for chaining, and ellipse and polyline compose whole paths from them. Equality,
 * controlBounds, interpolate and hash all read only the used points, so the spare slots never
 * change a result.
 */
#include "platform/layers/shape_path.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace zorvik {

// Kinds must match, then each used point; with doubles, -0 equals 0 and a NaN coordinate never
// matches, not even itself.
bool operator==(const ShapePath::Element& a, const ShapePath::Element& b) {
    if (a.kind != b.kind) return false;
    int n = ShapePath::pointCount(a.kind);
    for (int i = 0; i < n; ++i)
        if (!(a.points[i] == b.points[i])) return false;
    return true;
}

int ShapePath::pointCount(Kind kind) {
    switch (kind) {
        case Kind::move:
        case Kind::line: return 1;
        case Kind::quad: return 2;
        case Kind::cubic: return 3;
        case Kind::close: return 0;
    }
    return 0;
}

ShapePath& ShapePath::moveTo(Point p) {
    elements_.push_back({Kind::move, {p, {}, {}}});
    return *this;
}

ShapePath& ShapePath::lineTo(Point p) {
    elements_.push_back({Kind::line, {p, {}, {}}});
    return *this;
}

ShapePath& ShapePath::quadTo(Point control, Point end) {
    elements_.push_back({Kind::quad, {control, end, {}}});
    return *this;
}

ShapePath& ShapePath::cubicTo(Point control1, Point control2, Point end) {
    elements_.push_back({Kind::cubic, {control1, control2, end}});
    return *this;
}

ShapePath& ShapePath::close() {
    elements_.push_back({Kind::close, {}});
    return *this;
}

ShapePath ShapePath::ellipse(const Rect& rect) {
    // Four cubic quarter arcs; the control distance 0.5523 of the radius is the usual circle fit.
    constexpr double k = 0.5522847498307936;
    // Runs from the right-hand point through the max-y, left and min-y points and back; e.g. rect
    // {0, 0, 10, 10} gives centre (5, 5), radius 5 and first control point (10, 7.76).
    double cx = rect.midX(), cy = rect.midY(), rx = rect.width / 2, ry = rect.height / 2;
    ShapePath path;
    path.moveTo({cx + rx, cy});
    path.cubicTo({cx + rx, cy + ry * k}, {cx + rx * k, cy + ry}, {cx, cy + ry});
    path.cubicTo({cx - rx * k, cy + ry}, {cx - rx, cy + ry * k}, {cx - rx, cy});
    path.cubicTo({cx - rx, cy - ry * k}, {cx - rx * k, cy - ry}, {cx, cy - ry});
    path.cubicTo({cx + rx * k, cy - ry}, {cx + rx, cy - ry * k}, {cx + rx, cy});
    path.close();
    return path;
}

// Lines and polylines are rebuilt per tick by animated strokes: each takes one allocation.
ShapePath ShapePath::line(Point from, Point to) { return polyline({from, to}); }

namespace {

template <class Points>
void addPolyline(std::vector<ShapePath::Element>& elements, ShapePath& path, const Points& points) {
    // Reserves one element per point, so the appends below never reallocate; an empty list leaves
    // an empty path, and no close is added.
    elements.reserve(points.size());
    bool first = true;
    for (const Point& p : points) {
        first ? path.moveTo(p) : path.lineTo(p);
        first = false;
    }
}

}  // namespace

ShapePath ShapePath::polyline(const std::vector<Point>& points) {
    ShapePath path;
    addPolyline(path.elements_, path, points);
    return path;
}

ShapePath ShapePath::polyline(std::initializer_list<Point> points) {
    ShapePath path;
    addPolyline(path.elements_, path, points);
    return path;
}

bool ShapePath::hasSameStructure(const ShapePath& other) const {
    if (elements_.size() != other.elements_.size()) return false;
    for (std::size_t i = 0; i < elements_.size(); ++i)
        if (elements_[i].kind != other.elements_[i].kind) return false;
    return true;
}

Rect ShapePath::controlBounds() const {
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    for (const Element& e : elements_)
        for (int i = 0; i < pointCount(e.kind); ++i) {
            minX = std::min(minX, e.points[i].x);
            maxX = std::max(maxX, e.points[i].x);
            minY = std::min(minY, e.points[i].y);
            maxY = std::max(maxY, e.points[i].y);
        }
    // With no used points the extremes stay infinite with min above max, so an empty rect is
    // returned.
    if (minX > maxX) return {};
    return {minX, minY, maxX - minX, maxY - minY};
}

ShapePath ShapePath::interpolate(const ShapePath& a, const ShapePath& b, double f) {
    ShapePath result = a;
    // Copies a, then moves each used point the fraction f toward b's point at the same index: f =
    // 0.25 takes (0, 0) toward (8, 4) to (2, 1). Elements beyond b's length keep a's values.
    for (std::size_t i = 0; i < result.elements_.size() && i < b.elements_.size(); ++i)
        for (int j = 0; j < pointCount(a.elements_[i].kind); ++j) {
            Point& p = result.elements_[i].points[j];
            const Point& q = b.elements_[i].points[j];
            p = {p.x + (q.x - p.x) * f, p.y + (q.y - p.y) * f};
        }
    return result;
}

std::uint64_t ShapePath::hash() const {
    // FNV-1a over the kinds and the used coordinates' bits.
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    };
    for (const Element& e : elements_) {
        // The kind is mixed in too, so a move and a line to the same point hash apart.
        mix(&e.kind, sizeof e.kind);
        for (int i = 0; i < pointCount(e.kind); ++i) {
            double xy[2] = {e.points[i].x + 0.0, e.points[i].y + 0.0};  // +0.0 folds -0 into 0
            mix(xy, sizeof xy);
        }
    }
    return h;
}

}  // namespace zorvik
