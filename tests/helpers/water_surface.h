#pragma once

// The water surface of a water-type zone, for tests and benchmarks that read or set it: a zone
// without one throws, so a fixture that lost its surface fails where it is used.

#include <stdexcept>

#include "core/zones/v2_zone.h"
#include "core/zones/water/v2_water_surface.h"

namespace zorvik::test {

inline V2WaterSurface& waterOf(V2Zone& zone) {
    V2WaterSurface* water = V2WaterSurface::of(zone);
    if (!water) throw std::logic_error("zone " + zone.id + " holds no water surface");
    return *water;
}

inline const V2WaterSurface& waterOf(const V2Zone& zone) {
    const V2WaterSurface* water = V2WaterSurface::of(zone);
    if (!water) throw std::logic_error("zone " + zone.id + " holds no water surface");
    return *water;
}

template <class Zone>
auto& waterOf(const std::shared_ptr<Zone>& zone) {
    if (!zone) throw std::logic_error("no zone");
    return waterOf(*zone);
}

}  // namespace zorvik::test
