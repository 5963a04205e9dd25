#include "core/json/simple_polygon.h"

#include <algorithm>
#include <cmath>

namespace zorvik {

namespace {

struct P {
    double x, y;
};

double cross(P o, P a, P b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

int sign(double v) { return (v > 0) - (v < 0); }

bool onSegment(P a, P b, P p) {
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

// Closed segments: touching (a shared point, an end on the other segment, collinear overlap)
// counts as intersecting.
bool segmentsTouch(P a, P b, P c, P d) {
    const int d1 = sign(cross(c, d, a)), d2 = sign(cross(c, d, b));
    const int d3 = sign(cross(a, b, c)), d4 = sign(cross(a, b, d));
    if (d1 * d2 < 0 && d3 * d4 < 0) return true;
    if (d1 == 0 && onSegment(c, d, a)) return true;
    if (d2 == 0 && onSegment(c, d, b)) return true;
    if (d3 == 0 && onSegment(a, b, c)) return true;
    if (d4 == 0 && onSegment(a, b, d)) return true;
    return false;
}

}  // namespace

bool isSimplePolygon(const std::vector<SceneNode>& points) {
    const std::size_t n = points.size();
    if (n < 3) return false;
    std::vector<P> p;
    p.reserve(n);
    for (const auto& node : points) p.push_back({node.number("u", 0), node.number("v", 0)});
    for (std::size_t i = 0; i < n; ++i) {
        const P a = p[i], b = p[(i + 1) % n];
        if (std::hypot(b.x - a.x, b.y - a.y) < 1e-9) return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const bool adjacent = j == i + 1 || (i == 0 && j == n - 1);
            if (adjacent) continue;
            if (segmentsTouch(p[i], p[(i + 1) % n], p[j], p[(j + 1) % n])) return false;
        }
    }
    double area = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const P a = p[i], b = p[(i + 1) % n];
        area += a.x * b.y - a.y * b.x;
    }
    return std::fabs(area) > 1e-10;
}

}  // namespace zorvik
