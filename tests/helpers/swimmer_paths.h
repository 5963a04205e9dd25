#pragma once

#include <cmath>
#include <nlohmann/json.hpp>
#include <numbers>

namespace zorvik::test {

// A horizontal oval traced by eight points, starting just past its right end: the simplest
// swimmable path (it turns back twice and is level between the turns).
inline nlohmann::json ovalPath() {
    nlohmann::json path = nlohmann::json::array();
    for (int i = 0; i < 8; ++i) {
        const double a = std::numbers::pi / 8 + 2 * std::numbers::pi * i / 8;
        path.push_back({{"u", 0.5 + 0.3 * std::cos(a)}, {"v", 0.5 + 0.15 * std::sin(a)}});
    }
    return path;
}

}  // namespace zorvik::test
