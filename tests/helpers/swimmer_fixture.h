#pragma once

#include <cmath>
#include <nlohmann/json.hpp>
#include <numbers>
#include <optional>
#include <vector>

#include "core/simulations/v2_swimmer.h"
#include "helpers/swimmer_paths.h"

namespace zorvik::test {

// A 2:1 artwork of reference width 1000 with a 10-second loop; the default entry swims the oval
// of swimmer_paths.h once per loop with a 64 x 32 frame 0.1 artwork widths wide.
struct SwimmerFixture {
    static constexpr double referenceWidth = 1000;
    static constexpr double sceneHeight = 500;
    static constexpr double loopSeconds = 10;

    static nlohmann::json entry(const nlohmann::json& changes = nlohmann::json::object()) {
        nlohmann::json e = {{"files", {"a.png"}}, {"width", 0.1}, {"loopsPerLap", 1}, {"path", ovalPath()}};
        e.update(changes);
        return e;
    }

    static V2Swimmer make(const nlohmann::json& changes = nlohmann::json::object(),
                          std::optional<Size> finSize = std::nullopt, Size frame = {64, 32}) {
        return V2Swimmer(SceneNode::decode(entry(changes).dump()), finSize, referenceWidth, sceneHeight, loopSeconds,
                         frame);
    }

    // A fin on the body's tail end, swinging about its own left middle.
    static nlohmann::json tail(double sweepDegrees = 9) {
        return {{"file", "fin.png"},
                {"pivot", {{"u", 0}, {"v", 0.5}}},
                {"anchor", {{"u", 0.15}, {"v", 0.6}}},
                {"sweepDegrees", sweepDegrees}};
    }

    // An oval of the given radii in artwork fractions, traced by n points from just past its
    // right end: tall radii make steep sides.
    static nlohmann::json oval(double ru, double rv, int n = 12) {
        nlohmann::json path = nlohmann::json::array();
        for (int i = 0; i < n; ++i) {
            const double a = std::numbers::pi / n + 2 * std::numbers::pi * i / n;
            path.push_back({{"u", 0.5 + ru * std::cos(a)}, {"v", 0.5 + rv * std::sin(a)}});
        }
        return path;
    }
};

// The earliest scene time whose lap fraction is at or past `fraction` (phase 0).
inline double timeAtOrAfter(const V2Swimmer& fish, double fraction) {
    double t = fraction * fish.lap();
    while (t / fish.lap() < fraction) t = std::nextafter(t, INFINITY);
    return t;
}

}  // namespace zorvik::test
