#pragma once

// The turn of a sway zone with a mask image, precomputed. Such a zone integrates its rotation
// through the masked rotation field (16 midpoint steps, two mask reads each), so that a thin
// silhouette edge cannot fold; the mask never changes, so neither does the turn a pixel gets at
// a given angle. The table holds that turn at nine angles spread over the zone's whole swing
// (-range … range, the middle one 0 and not stored); a frame interpolates the pixel's turn at
// its own angle from four neighbouring angles (Catmull-Rom in the angle). The GL pass reads the
// four from one texel of a three-slice texture, the CPU pass from four planes.
//
// Built once per zone at construction (the integration in SIMD rows, on a few threads for a
// large zone), shared by every zone (of any display) with the same mask texture, pivot, range
// and rectangle through a process-wide cache of weak references.

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/geometry.h"

namespace zorvik {

class V2MaskPlane;

class V2SwayTable {
public:
    // The zone mask the integration reads: width × height values in 0…1, row 0 the top row,
    // sampled like the GL pass samples its mask texture (linear, zero outside). The values lie
    // in `values`, or, when that is empty, in `plane` (a frame's exact turns read the zone's
    // compact mask; the table is built from values).
    struct Mask {
        int width = 0;
        int height = 0;
        std::span<const float> values;
        const V2MaskPlane* plane = nullptr;
        float at(double x, double y) const;  // x, y in zone pixels (texel centres at +0.5)
    };

    static constexpr int storedAngles = 8;  // grid angles 0…8 but the middle one
    static constexpr int slices = 3;        // of the GL texture, four stored angles each
    static constexpr double largestRange = 1.5707963267948966;  // beyond a quarter turn: exact path

    // The turn (radians) of the integration at `angle` of the zone pixel whose centre lies at
    // `absolute` (display backing pixels); `origin` is the zone's top-left in the same pixels.
    // In doubles, for a frame at an angle beyond the table, and the reference of the table.
    static double integratedTurn(const Mask& mask, Point origin, Point pivot, Point absolute, double angle);

    // The table over the mask for angles up to `range`; null when the range is not a positive
    // finite number up to largestRange or the mask is empty (the frame then integrates exactly).
    // Shared through the cache under `key` (which must name the mask's contents).
    static std::shared_ptr<const V2SwayTable> shared(const std::string& key, const Mask& mask, Point origin,
                                                     Point pivot, double range);

    // What a frame at one angle reads: a slice of the GL texture and the weight of each of its
    // four channels; the CPU planes of those channels.
    struct Terms {
        int slice = 0;
        std::array<float, 4> weights{};
        std::array<int, 4> planes{};
    };
    // The terms of an angle within the range; nullopt outside it.
    bool covers(double angle) const { return std::abs(angle) <= range_; }
    Terms termsAt(double angle) const;

    int width() const { return width_; }
    int height() const { return height_; }
    double range() const { return range_; }
    // Stored turns as fractions of the range in Q15 (value / 32767 × range), plane after plane.
    const std::int16_t* plane(int index) const { return planes_.data() + static_cast<std::size_t>(index) * width_ * height_; }
    // The GL texture's texels: three slices of width × height RGBA half floats (turn / range).
    std::vector<std::uint16_t> textureHalves() const;

private:
    V2SwayTable() = default;
    int width_ = 0, height_ = 0;
    double range_ = 0;
    std::vector<std::int16_t> planes_;
};

}  // namespace zorvik
