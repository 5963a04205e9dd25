#include "core/package/manifest_v2_effect_rules.h"

namespace zorvik {

void readFlocksSection(ManifestV2State& state) {
    using V = V2Validation;
    const auto flocks = V::array(state.root, "flocks", false);
    for (const auto& flock : flocks) {
        V::validateKeys(flock, "flocks[]", {"kind", "region", "count", "sizeDp", "color", "seed"},
                        {"secondaryColor", "loopsPerCrossing"});
        V::require(flock.member("kind").stringValue() == "BIRD", "flocks.kind", "BIRD required");
        V::region(flock.member("region"), "flocks.region");
        V::number(flock, "count", 0, true, true, 1, 64);
        V::number(flock, "sizeDp", 0, true, false, 0.1, 400);
        V::color(flock, "color");
        V::number(flock, "seed", 0, true, true, 0, 4294967295.0);
        if (flock.hasKey("secondaryColor")) V::color(flock, "secondaryColor");
        if (flock.hasKey("loopsPerCrossing")) {
            const double crossing = V::number(flock, "loopsPerCrossing", 0, true, true, 1, 120);
            V::require(spanDividesPeriod(state, crossing), "flocks.loopsPerCrossing",
                       "crossing must divide scene period exactly");
        }
    }
    storeSection(state, "flocks", flocks);
}

}  // namespace zorvik
