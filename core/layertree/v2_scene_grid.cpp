#include "core/layertree/v2_scene_grid.h"

#include <cmath>

namespace zorvik {

std::int64_t V2SceneGrid::slot(double time, double fps) {
    return static_cast<std::int64_t>(std::floor(time * fps + 1e-7));
}

std::optional<double> V2SceneGrid::next(double time) {
    const std::int64_t s = slot(time, fps);
    if (lastSlot == s) return std::nullopt;
    lastSlot = s;
    return static_cast<double>(s) / fps;
}

std::int64_t V2SceneGrid::frameIndex(std::int64_t count, double time, double fps) {
    const std::int64_t s = slot(time, fps);
    return ((s % count) + count) % count;
}

}  // namespace zorvik
