#include "core/package/manifest_v2_effect_rules.h"

namespace zorvik {

void readTwinklesSection(ManifestV2State& state) {
    using V = V2Validation;
    const auto twinkles = V::array(state.root, "twinkles", false);
    V::require(twinkles.size() <= 64, "twinkles", "maximum 64 stars");
    for (const auto& twinkle : twinkles) {
        V::validateKeys(twinkle, "twinkles[]", {"u", "v"},
                        {"sizeDp", "cyclesPerLoop", "phase", "color", "alpha", "layer"});
        requireChoice(twinkle, "layer", {"sky"}, "twinkles.layer", "sky (under the sky drifters)");
        V::number(twinkle, "u", 0, true, false, 0, 1);
        V::number(twinkle, "v", 0, true, false, 0, 1);
        V::optionalRanges(twinkle, {{"sizeDp", 0.1, 20}, {"phase", -1000, 1000}, {"alpha", 0, 1}});
        if (twinkle.hasKey("cyclesPerLoop")) V::number(twinkle, "cyclesPerLoop", 0, true, true, 1, 32);
        if (twinkle.hasKey("color")) V::color(twinkle, "color");
    }
    storeSection(state, "twinkles", twinkles);
}

}  // namespace zorvik
