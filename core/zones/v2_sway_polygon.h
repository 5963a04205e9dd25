/*
 * Exposes the polygon simplicity test as a static member of V2Sway, answering exactly what
 * zorvik::isSimplePolygon answers.
 */
#pragma once

#include <vector>

#include "core/package/json/simple_polygon.h"

namespace zorvik {

struct V2Sway {
    // See zorvik::isSimplePolygon.
    static bool isSimplePolygon(const std::vector<SceneNode>& points) { return zorvik::isSimplePolygon(points); }
};

}  // namespace zorvik
