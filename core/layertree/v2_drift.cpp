#include "core/layertree/v2_drift.h"

#include <array>
#include <cmath>
#include <vector>

#include "core/layertree/motion_curves.h"

namespace zorvik {

double V2Drifter::riseOffset(const SceneNode& node, int index, double progress, double height) {
    const double riseFraction = node.isObject() ? node.number("riseFraction", 0) : 0;
    return -height * riseFraction * (progress - index);
}

std::optional<double> V2Drifter::fadeWindow(const SceneNode& node, double u) {
    const SceneNode fade = node.member("fadeU");
    if (!fade.isArray()) return std::nullopt;
    // Read into a fixed array: drifters ask every tick, and a tick allocates nothing.
    std::array<double, 4> edges{};
    std::size_t numbers = 0;
    for (const SceneNode& value : fade.arrayValue())
        if (value.isNumber() && numbers++ < edges.size()) edges[numbers - 1] = value.numberValue();
    if (numbers != 4) return std::nullopt;
    const double fadeIn = motion::smoothstep(motion::clamp01((u - edges[0]) / (edges[1] - edges[0])));
    const double fadeOut = motion::smoothstep(motion::clamp01((u - edges[2]) / (edges[3] - edges[2])));
    return fadeIn * (1 - fadeOut);
}

double V2Drifter::glowAlpha(const SceneNode& glow, double time, double loopSeconds) {
    if (glow.isNull()) return 0;
    static constexpr std::array<double, 4> weights{0.45, 0.3, 0.15, 0.1};
    const double span = loopSeconds * glow.number("periodLoops", 60);
    const double omega = motion::tau * time / span;
    const double phase = glow.number("phase", 0);
    double sum = 0;
    const SceneNode cycles = glow.member("cycles");
    if (cycles.isArray()) {
        const auto& entries = cycles.arrayValue();
        for (std::size_t i = 0; i < entries.size() && i < weights.size(); ++i)
            if (entries[i].isNumber()) sum += weights[i] * std::sin(omega * entries[i].numberValue() + phase);
    }
    return (0.5 + 0.5 * sum) * glow.number("alpha", 0.5);
}

}  // namespace zorvik
