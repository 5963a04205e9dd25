#include "core/package/manifest_v2_effect_rules.h"

namespace zorvik {

void readWaterRingsSection(ManifestV2State& state) {
    using V = V2Validation;
    const auto rings = V::array(state.root, "waterRings", false);
    for (const auto& ring : rings) {
        V::validateKeys(ring, "waterRings[]", {"u", "v", "radius", "color"},
                        {"ringCount", "cyclesPerLoop", "phase", "alpha", "flatten", "widthDp"});
        V::number(ring, "u", 0, true, false, 0, 1);
        V::number(ring, "v", 0, true, false, 0, 1);
        V::number(ring, "radius", 0, true, false, 0.001, 0.5);
        V::color(ring, "color");
        V::optionalRanges(ring, {{"phase", 0, 1}, {"alpha", 0, 1}, {"flatten", 0.05, 1}, {"widthDp", 0.1, 40}});
        V::cycleCount(ring, "cyclesPerLoop");
        if (ring.hasKey("ringCount")) V::number(ring, "ringCount", 0, true, true, 1, 8);
    }
    storeSection(state, "waterRings", rings);
}

}  // namespace zorvik
