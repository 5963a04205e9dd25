#include "core/package/manifest_v2_effect_rules.h"

namespace zorvik {

void readSteamSection(ManifestV2State& state) {
    using V = V2Validation;
    const auto plumes = V::array(state.root, "steam", false);
    V::require(plumes.size() <= 8, "steam", "maximum 8 plumes");
    for (const auto& plume : plumes) {
        V::validateKeys(plume, "steam[]", {"u", "v", "width", "height"},
                        {"cyclesPerLoop", "alpha", "volumes", "tailFade", "bold"});
        V::number(plume, "u", 0, true, false, 0, 1);
        V::number(plume, "v", 0, true, false, 0, 1);
        V::number(plume, "width", 0, true, false, 0.001, 0.5);
        V::number(plume, "height", 0, true, false, 0.001, 1);
        if (plume.hasKey("cyclesPerLoop")) V::number(plume, "cyclesPerLoop", 0, true, true, 1, 32);
        if (plume.hasKey("volumes")) V::number(plume, "volumes", 0, true, true, 1, 20);
        V::optionalRanges(plume, {{"alpha", 0, 1}, {"tailFade", 0.05, 1}});
        V::optionalBool(plume, "bold");
    }
    storeSection(state, "steam", plumes);
}

}  // namespace zorvik
