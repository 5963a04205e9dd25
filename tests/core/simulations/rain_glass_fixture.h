#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

#include "core/simulations/v2_rain_glass.h"

namespace zorvik::test {

using nlohmann::json;

// The artwork of the fixtures: 1000 × 600 dp, a scene period of 120 s.
inline constexpr double kWidth = 1000;
inline constexpr double kHeight = 600;
inline constexpr double kScenePeriod = 120;

inline json rainPane(double left, double top, double right, double bottom) {
    return {{"left", left}, {"top", top}, {"right", right}, {"bottom", bottom}};
}

// A window with one tall pane and the light above it: the two required keys only.
inline json rainWindow() {
    return {{"panes", {rainPane(0.1, 0.1, 0.4, 0.9)}}, {"light", {{"u", 0.5}, {"v", 0}}}};
}

inline V2RainGlass rainGlass(const json& entry, double scenePeriod = kScenePeriod) {
    return V2RainGlass(SceneNode::decode(entry.dump()), kWidth, kHeight, scenePeriod);
}

// Everything a glass draws at one scene time.
struct RainFrame {
    std::vector<std::optional<V2RainGlass::Drop>> beads;
    std::vector<std::optional<V2RainGlass::Drop>> heads;
    std::vector<std::optional<V2RainGlass::Film>> tails;
    std::vector<V2RainGlass::FilmBuffer> trails;
    std::vector<V2RainGlass::DropBuffer> residues;
};

inline RainFrame rainFrame(const V2RainGlass& glass, double t) {
    RainFrame frame;
    for (std::size_t i = 0; i < glass.beadSlots.size(); ++i) frame.beads.push_back(glass.beadDrop(static_cast<int>(i), t));
    for (std::size_t r = 0; r < glass.runnerSlots.size(); ++r) {
        const auto [life, local] = glass.runnerLife(static_cast<int>(r), t);
        frame.heads.push_back(glass.headDrop(life, local));
        frame.tails.push_back(glass.tailFilm(life, local));
        frame.trails.emplace_back();
        life.films(frame.trails.back(), local, glass);
        frame.residues.emplace_back();
        glass.residueDrops(life, frame.residues.back(), local);
    }
    return frame;
}

}  // namespace zorvik::test
