#include <cmath>

#include "core/package/manifest_v2_effect_rules.h"

namespace zorvik {

namespace {

using V = V2Validation;

bool contains(const Rect& outer, const Rect& inner) {
    return outer.minX() <= inner.minX() && inner.maxX() <= outer.maxX() && outer.minY() <= inner.minY() &&
           inner.maxY() <= outer.maxY();
}

// The closed-eye patch covers exactly its region of the master, and both eyes lie inside it.
void validatePatch(ManifestV2State& state, const SceneNode& blink) {
    const ImageRef patch = checkImageFormat(blink.member("closedPatchRes").stringValue(), true, false, state.images,
                                            state.assetNodes, state.used);
    V::region(blink.member("closedPatch"), "closedPatch");
    V::region(blink.member("leftEye"), "leftEye");
    V::region(blink.member("rightEye"), "rightEye");
    const Rect r = blink.member("closedPatch").regionRect();
    V::require(std::abs(state.masterWidth * r.width - patch->width()) < 0.01 &&
                   std::abs(state.masterHeight * r.height - patch->height()) < 0.01,
               "closedPatch", "pixel dimensions disagree with normalized bounds");
    const Rect left = blink.member("leftEye").regionRect(), right = blink.member("rightEye").regionRect();
    V::require(contains(r, left) && contains(r, right) && left.midX() < right.midX(), "eyes",
               "eyes must lie inside patch, left then right");
}

void validateTimes(const ManifestV2State& state, const SceneNode& blink) {
    const double periodLoops = V::number(blink, "periodLoops", 1, false, true, 1, 120);
    V::require(spanDividesPeriod(state, periodLoops), "blinks.periodLoops", "must divide period/loopSeconds exactly");
    const bool inLoop = blink.hasKey("timesInLoop");
    V::require(inLoop != blink.hasKey("timesInSpan"), "blinks", "timesInLoop or timesInSpan, exactly one");
    V::require(!inLoop || periodLoops == 1, "blinks.timesInLoop",
               "fractions of one loop: with periodLoops use timesInSpan");
    const std::string key = inLoop ? "timesInLoop" : "timesInSpan";
    const std::size_t most = inLoop ? 32 : 64;
    const auto times = V::array(blink, key, true);
    V::require(!times.empty() && times.size() <= most, key,
               inLoop ? "requires 1...32 phases" : "requires 1...64 phases");
    for (const auto& time : times) V::checkNumber(time, key, false, 0, 0.999999999);
}

}  // namespace

void readBlinksSection(ManifestV2State& state) {
    const auto blinks = V::array(state.root, "blinks", false);
    for (const auto& blink : blinks) {
        V::validateKeys(blink, "blinks[]", {"closedPatchRes", "closedPatch", "leftEye", "rightEye"},
                        {"timesInLoop", "timesInSpan", "periodLoops", "durationSeconds", "doubleBlink"});
        validatePatch(state, blink);
        validateTimes(state, blink);
        V::number(blink, "durationSeconds", 0.9, false, false, 0.01, state.loopSeconds / 2.1);
        V::optionalBool(blink, "doubleBlink");
    }
    storeSection(state, "blinks", blinks);
}

}  // namespace zorvik
