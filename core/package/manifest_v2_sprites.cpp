#include "core/package/manifest_v2_effect_rules.h"

namespace zorvik {

namespace {

using V = V2Validation;

void validateMotion(const SceneNode& motion) {
    V::validateKeys(
        motion, "motion", {},
        {"bobDp", "bobsPerLoop", "breathFraction", "breathsPerLoop", "phase", "sighAt", "sighDurationFraction"});
    V::optionalRanges(motion, {{"bobDp", 0, 100},
                               {"breathFraction", 0, 0.5},
                               {"phase", -1000, 1000},
                               {"sighAt", 0, 1},
                               {"sighDurationFraction", 0.001, 1}});
    V::cycleCount(motion, "bobsPerLoop");
    V::cycleCount(motion, "breathsPerLoop");
}

// The layer tree draws sprites from sheets: each sprite becomes a one-cell sheet of its own image
// with one placement carrying the sprite's keys and its pivot as fractions.
SceneNode sheetOf(const SceneNode& sprite) {
    SceneNode::Object placement = sprite.objectValue();
    placement.erase("file");
    placement.erase("pivot");
    const SceneNode pivot = sprite.member("pivot");
    placement["cell"] = SceneNode(0.0);
    placement["pivotXFraction"] = pivot.member("u");
    placement["pivotYFraction"] = pivot.member("v");
    return SceneNode(SceneNode::Object{
        {"sheet", SceneNode(SceneNode::Object{{"res", sprite.member("file")}, {"cells", unitCells()}})},
        {"placements", SceneNode(SceneNode::Array{SceneNode(std::move(placement))})}});
}

}  // namespace

void readSpritesSection(ManifestV2State& state) {
    SceneNode::Array sheets;
    for (const auto& sprite : V::array(state.root, "sprites", false)) {
        V::validateKeys(sprite, "sprites[]", {"file", "u", "v", "width", "pivot"},
                        {"tilt", "swingDegrees", "cyclesPerLoop", "phase", "flip", "motion", "gust"});
        pngWithAlpha(state, sprite.member("file").stringValue());
        V::number(sprite, "u", 0, true, false, 0, 1);
        V::number(sprite, "v", 0, true, false, 0, 1);
        V::number(sprite, "width", 0, true, false, 0.000001, 1);
        const SceneNode pivot = sprite.member("pivot");
        V::validateKeys(pivot, "pivot", {"u", "v"}, {});
        V::number(pivot, "u", 0, true, false, 0, 1);
        V::number(pivot, "v", 0, true, false, 0, 1);
        V::optionalRanges(sprite, {{"tilt", -360, 360}, {"swingDegrees", 0, 180}, {"phase", -1000, 1000}});
        V::cycleCount(sprite, "cyclesPerLoop");
        V::optionalBool(sprite, "flip");
        if (isGiven(sprite, "motion")) validateMotion(sprite.member("motion"));
        if (isGiven(sprite, "gust")) validateGust(state, sprite.member("gust"), "sprites.gust");
        sheets.push_back(sheetOf(sprite));
    }
    storeSection(state, "sprites", std::move(sheets));
}

}  // namespace zorvik
