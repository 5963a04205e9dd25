#pragma once

// Small helpers the zone constructors share: clipping a zone's rectangle, widening it to whole
// backing pixels, and taking a shared object from one of the apply's caches.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/geometry.h"

namespace zorvik::V2ZoneGeometry {

// The overlap of two rectangles lives with the rectangle; zone code names it from here too.
using zorvik::intersection;

// Origins round down and far edges up, so every partly covered backing pixel is inside.
inline Rect backingRect(const Rect& r, double s) {
    const double x = std::floor(s * r.minX()), y = std::floor(s * r.minY());
    return {x, y, std::ceil(s * r.maxX()) - x, std::ceil(s * r.maxY()) - y};
}

// cache[key], made by make() and stored when absent; without a cache, always made. An error of
// make() stores nothing.
template <typename Value, typename Make>
std::shared_ptr<Value> shared(std::unordered_map<std::string, std::shared_ptr<Value>>* cache, const std::string& key,
                              Make make) {
    if (cache) {
        const auto found = cache->find(key);
        if (found != cache->end()) return found->second;
    }
    std::shared_ptr<Value> made = make();
    if (cache) cache->emplace(key, made);
    return made;
}

}  // namespace zorvik::V2ZoneGeometry
