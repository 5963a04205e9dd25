#include "core/package/manifest_v2_effect_rules.h"
#include "core/package/manifest_v2_state.h"

namespace zorvik {

namespace {

using V = V2Validation;

// An opaque field paints the whole viewport itself, so nothing else may be painted beside it.
void checkFullFrameFields(const ManifestV2State& state) {
    const auto opaque = V::opaqueFieldZones(state.zones);
    if (opaque.size() > 1) throw ManifestV2Error("field.composite", "at most one opaque full-frame field");
    if (opaque.size() == 1 && !V::allOpaqueFieldZones(state.zones))
        throw ManifestV2Error("field.composite", "opaque viewport field cannot share painted zones");
}

}  // namespace

void readLightSection(ManifestV2State& state) {
    checkFullFrameFields(state);
    // "light": null reads as absent and stores nothing.
    if (!isGiven(state.root, "light")) return;
    const SceneNode light = state.root.member("light");
    V::validateKeys(light, "light", {"amount", "warmColor", "coolColor"}, {"phase", "cyclesPerLoop"});
    V::number(light, "amount", 0, true, false, 0, 0.02);
    V::color(light, "warmColor");
    V::color(light, "coolColor");
    V::cycleCount(light, "cyclesPerLoop");
    V::optionalRanges(light, {{"phase", -1000, 1000}});
    state.scene.insert_or_assign("light", light);
}

}  // namespace zorvik
