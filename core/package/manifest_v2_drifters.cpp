#include <algorithm>

#include "core/package/manifest_v2_effect_rules.h"

namespace zorvik {

namespace {

using V = V2Validation;

bool sameSize(const ImageRef& a, const ImageRef& b) {
    return a->width() == b->width() && a->height() == b->height();
}

void validateFadeU(const SceneNode& drifter) {
    const auto f = V::fadeValues(V::array(drifter, "fadeU", true));
    V::require(f.size() == 4 && f[0] < f[1] && f[1] <= f[2] && f[2] < f[3], "drifters.fadeU",
               "four artwork fractions a < b <= c < d");
}

void validateGlow(ManifestV2State& state, const SceneNode& glow, const ImageRef& painted) {
    V::validateKeys(glow, "drifters.glow", {"file", "cycles"}, {"alpha", "periodLoops", "phase"});
    V::require(sameSize(pngWithAlpha(state, glow.member("file").stringValue()), painted), "drifters.glow.file",
               "must match the painted drifter dimensions");
    V::number(glow, "alpha", 0.5, false, false, 0, 1);
    V::number(glow, "phase", 0, false, false, -1000, 1000);
    const double periodLoops = V::number(glow, "periodLoops", 60, false, true, 1, 120);
    V::require(spanDividesPeriod(state, periodLoops), "drifters.glow.periodLoops", "span must divide scene period");
    const auto cycles = V::array(glow, "cycles", true);
    V::require(cycles.size() == 4, "drifters.glow.cycles", "four whole cycle counts required");
    const double span = state.loopSeconds * periodLoops;
    for (const auto& count : cycles) V::checkNumber(count, "drifters.glow.cycles[]", true, 1, std::max(1.0, 5 * span));
}

// The layer tree draws a drifter from a one-cell sheet of its image.
SceneNode converted(const SceneNode& drifter) {
    SceneNode::Object object = drifter.objectValue();
    object.erase("file");
    object["cell"] = SceneNode(0.0);
    object["sheet"] = SceneNode(SceneNode::Object{{"res", drifter.member("file")}, {"cells", unitCells()}});
    return SceneNode(std::move(object));
}

}  // namespace

void readDriftersSection(ManifestV2State& state) {
    SceneNode::Array drifters;
    for (const auto& drifter : V::array(state.root, "drifters", false)) {
        V::validateKeys(drifter, "drifters[]", {"file", "width", "v", "loopsPerCrossing"},
                        {"startU", "bobDp", "scaleBreathFraction", "phase", "flip", "reverse", "flapFile", "flapHz",
                         "layer", "flutterDp", "flutterHz", "riseFraction", "glow", "fadeU"});
        requireChoice(drifter, "layer", {"midground", "front", "sky"}, "drifters.layer", "midground, front or sky");
        if (drifter.hasKey("fadeU")) validateFadeU(drifter);
        const ImageRef painted = pngWithAlpha(state, drifter.member("file").stringValue());
        if (isGiven(drifter, "flapFile")) {
            V::require(sameSize(pngWithAlpha(state, drifter.member("flapFile").stringValue()), painted),
                       "drifters.flapFile", "must match the first frame's dimensions");
            V::number(drifter, "flapHz", 6, false, false, 1, 12);
        }
        V::number(drifter, "width", 0, true, false, 0.000001, 1);
        V::number(drifter, "v", 0, true, false, -1, 1);
        const double crossing = V::number(drifter, "loopsPerCrossing", 0, true, true, 1, 120);
        V::require(spanDividesPeriod(state, crossing), "drifters.loopsPerCrossing",
                   "crossing must divide scene period exactly");
        V::optionalRanges(drifter, {{"startU", -1, 2},
                                    {"bobDp", 0, 100},
                                    {"scaleBreathFraction", 0, 0.2},
                                    {"phase", -1000, 1000},
                                    {"flutterDp", 0, 100},
                                    {"flutterHz", 0.1, 5},
                                    {"riseFraction", 0, 1}});
        V::optionalBool(drifter, "flip");
        V::optionalBool(drifter, "reverse");
        if (isGiven(drifter, "glow")) validateGlow(state, drifter.member("glow"), painted);
        drifters.push_back(converted(drifter));
    }
    storeSection(state, "drifters", std::move(drifters));
}

}  // namespace zorvik
