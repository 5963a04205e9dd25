#include "core/package/manifest_v2_effect_rules.h"

#include <cmath>

namespace zorvik {

bool spanDividesPeriod(const ManifestV2State& state, double loops) {
    const double quotient = state.period / (state.loopSeconds * loops);
    return std::abs(quotient - std::round(quotient)) <= 1e-9;
}

ImageRef pngWithAlpha(ManifestV2State& state, const std::string& key) {
    return checkImageFormat(key, true, true, state.images, state.assetNodes, state.used);
}

bool isGiven(const SceneNode& node, const std::string& key) {
    return node.hasKey(key) && !node.member(key).isNull();
}

void validateGust(const ManifestV2State& state, const SceneNode& gust, const std::string& field) {
    V2Validation::validateKeys(gust, field, {"minimum", "loops1", "loops2"}, {"phase1", "phase2"});
    V2Validation::number(gust, "minimum", 0, true, false, 0, 1);
    double loops[2];
    for (int i = 0; i < 2; ++i) {
        const std::string key = i == 0 ? "loops1" : "loops2";
        loops[i] = V2Validation::number(gust, key, 0, true, true, 1, 120);
        V2Validation::require(spanDividesPeriod(state, loops[i]), field + "." + key,
                              "must divide period/loopSeconds exactly");
    }
    V2Validation::require(loops[0] != loops[1], field, "distinct periods required");
    V2Validation::optionalRanges(gust, {{"phase1", -1000, 1000}, {"phase2", -1000, 1000}});
}

void requireChoice(const SceneNode& node, const std::string& key, std::initializer_list<const char*> allowed,
                   const std::string& field, const std::string& reason) {
    if (!node.hasKey(key)) return;
    const std::string text = node.member(key).stringValue();
    for (const char* choice : allowed)
        if (text == choice) return;
    throw ManifestV2Error(field, reason);
}

SceneNode unitCells() {
    return SceneNode(SceneNode::Array{SceneNode(SceneNode::Object{
        {"left", SceneNode(0.0)}, {"top", SceneNode(0.0)}, {"right", SceneNode(1.0)}, {"bottom", SceneNode(1.0)}})});
}

void storeSection(ManifestV2State& state, const std::string& sceneKey, SceneNode::Array entries) {
    state.scene[sceneKey] = SceneNode(std::move(entries));
}

}  // namespace zorvik
