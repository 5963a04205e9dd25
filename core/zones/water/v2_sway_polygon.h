#pragma once

// The sway of a sway-mode zone: the masked artwork rotates about a pivot by a small angle that
// swings once per period, optionally slowed by a gust. Lengths in backing pixels, angles in
// radians. Also the simple-polygon test the manifest reader applies to mask polygons.

#include <vector>

#include "base/geometry.h"
#include "core/json/scene_node.h"
#include "core/json/simple_polygon.h"

namespace zorvik {

struct V2Sway {
    Point pivot;
    std::vector<Point> polygon;  // the swaying outline: the mask polygon or the region's corners
    double radius = 0;           // lever length: pivot to tip, or the polygon radius without a tip
    double amplitude = 0;        // peak angle
    double period = 0;           // seconds of one swing
    double phase = 0;
    SceneNode gust;              // the node's "gust", null when absent
    double polygonRadius = 0;    // farthest polygon point from the pivot

    V2Sway() = default;
    // Reads the zone node's "pivot", "tip", "region", "mask", "displacementPx", "period", "phase"
    // and "gust"; u and v are fractions of the artwork rectangle (points) scaled to backing pixels.
    V2Sway(const SceneNode& spec, const Rect& artwork, double scale);

    // A period of 0 holds the zone still (angle 0); a gust period of 0 holds that sine at its phase.
    double angle(double time) const;
    double gustFactor(double time) const;
    // A bound of |angle(t)| over all times: the amplitude times the largest gust factor.
    double largestAngle() const;

    // See zorvik::isSimplePolygon.
    static bool isSimplePolygon(const std::vector<SceneNode>& points) { return zorvik::isSimplePolygon(points); }
};

}  // namespace zorvik
