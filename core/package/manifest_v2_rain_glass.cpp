#include <algorithm>
#include <cmath>

#include "core/package/manifest_v2_effect_rules.h"

namespace zorvik {

namespace {

using V = V2Validation;

// Panes must hold a few of the largest drops and must not overlap one another.
void validatePanes(const ManifestV2State& state, const SceneNode& window) {
    const auto beadRadius = V::validateRange(window, "beadRadiusDp", 0.2, 8);
    const auto runnerRadius = V::validateRange(window, "runnerRadiusDp", 0.8, 10);
    V::validateRange(window, "speedDp", 2, 400);
    const auto panes = V::array(window, "panes", true);
    V::require(!panes.empty() && panes.size() <= 16, "rainGlass.panes", "1...16 panes");
    const double minDp = 4 * std::max(beadRadius ? beadRadius->second : 3.2, runnerRadius ? runnerRadius->second : 4.8);
    const double width = state.referenceWidth, height = state.aspect() * state.referenceWidth;
    std::vector<Rect> earlier;
    for (const auto& pane : panes) {
        V::validateKeys(pane, "rainGlass.panes[]", {"left", "top", "right", "bottom"}, {});
        V::unitNumbers(pane, {"left", "top", "right", "bottom"});
        const Rect r = pane.regionRect();
        V::require(width * r.width >= minDp && height * r.height >= minDp, "rainGlass.panes",
                   "each pane at least 4 drop radii wide and tall");
        V::require(!V::overlapsAny(earlier, r), "rainGlass.panes", "panes must not overlap");
        earlier.push_back(r);
    }
}

void validateTimings(const ManifestV2State& state, const SceneNode& window) {
    const double trail = V::number(window, "trailSeconds", 2.5, false, false, 0.5, 8);
    const double bead = V::number(window, "beadSeconds", 28, false, false, 4, 240);
    const double runner = V::number(window, "runnerSeconds", 36, false, false, 8, 240);
    V::require(runner >= 3.3 * trail + 6, "rainGlass.runnerSeconds",
               "a runner slot holds the rest, the slide and 3.3 x trailSeconds of drying");
    const double rainPeriod = V::number(window, "period", state.period, false, false, 60, state.period);
    const double quotient = state.period / rainPeriod;
    V::require(std::abs(quotient - std::round(quotient)) <= 1e-9, "rainGlass.period",
               "must divide the scene period exactly");
    V::require(rainPeriod >= 2 * std::max(bead, runner), "rainGlass.period", "at least two bead and two runner lives");
}

void validateRainGust(const SceneNode& gust) {
    V::validateKeys(gust, "rainGlass.gust", {}, {"minimum", "cycles"});
    V::optionalRanges(gust, {{"minimum", 0, 1}});
    if (!gust.hasKey("cycles")) return;
    const auto cycles = V::gustCycles(V::array(gust, "cycles", true));
    V::require(cycles.size() == 2 && cycles[0] != cycles[1], "gust.cycles",
               "two distinct whole cycle counts per rain period");
}

}  // namespace

void readRainGlassSection(ManifestV2State& state) {
    const auto windows = V::array(state.root, "rainGlass", false);
    V::require(windows.size() <= 4, "rainGlass", "maximum 4 windows");
    for (const auto& window : windows) {
        V::require(state.period >= 60, "rainGlass", "needs a scene period of at least 60 s");
        V::validateKeys(window, "rainGlass[]", {"panes", "light"},
                        {"seed", "beads", "runners", "alpha", "beadRadiusDp", "runnerRadiusDp", "speedDp",
                         "trailSeconds", "beadSeconds", "runnerSeconds", "highlightColor", "lens", "period", "gust"});
        validatePanes(state, window);
        const SceneNode light = window.member("light");
        V::validateKeys(light, "rainGlass.light", {"u", "v"}, {"reach"});
        V::number(light, "u", 0, true, false, -1, 2);
        V::number(light, "v", 0, true, false, -1, 2);
        V::optionalRanges(light, {{"reach", 0.05, 4}});
        V::number(window, "seed", 1, false, true, 0, 4294967295.0);
        V::number(window, "beads", 2400, false, true, 0, 4000);
        V::number(window, "runners", 14, false, true, 0, 64);
        V::optionalRanges(window, {{"alpha", 0, 1}});
        validateTimings(state, window);
        if (window.hasKey("highlightColor")) V::color(window, "highlightColor");
        if (isGiven(window, "lens")) {
            const SceneNode lens = window.member("lens");
            V::validateKeys(lens, "rainGlass.lens", {"top", "middle", "bottom"}, {});
            V::color(lens, "top");
            V::color(lens, "middle");
            V::color(lens, "bottom");
        }
        if (isGiven(window, "gust")) validateRainGust(window.member("gust"));
    }
    V::require(V::totalBeads(windows) <= 8000 && V::totalRunners(windows) <= 96, "rainGlass",
               "at most 8000 beads and 96 runners over all windows");
    storeSection(state, "rainGlass", windows);
}

}  // namespace zorvik
