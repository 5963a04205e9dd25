#include <algorithm>
#include <cmath>

#include "core/package/manifest_v2_effect_rules.h"

namespace zorvik {

void readShootingStarsSection(ManifestV2State& state) {
    using V = V2Validation;
    const auto streaks = V::array(state.root, "shootingStars", false);
    V::require(streaks.size() <= 8, "shootingStars", "maximum 8 streaks");
    for (const auto& streak : streaks) {
        V::validateKeys(streak, "shootingStars[]", {"fromU", "fromV", "toU", "toV"},
                        {"at", "durationSeconds", "periodLoops", "layer"});
        requireChoice(streak, "layer", {"sky"}, "shootingStars.layer", "sky (under the sky drifters)");
        const double fromU = V::number(streak, "fromU", 0, true, false, -1, 2);
        const double fromV = V::number(streak, "fromV", 0, true, false, -1, 2);
        const double toU = V::number(streak, "toU", 0, true, false, -1, 2);
        const double toV = V::number(streak, "toV", 0, true, false, -1, 2);
        V::require(std::hypot(toU - fromU, toV - fromV) > 0.001, "shootingStars", "the streak needs a length");
        const double periodLoops = V::number(streak, "periodLoops", 1, false, true, 1, 120);
        V::require(spanDividesPeriod(state, periodLoops), "shootingStars.periodLoops",
                   "must divide period/loopSeconds exactly");
        V::number(streak, "at", 0.2, false, false, 0, 1);
        const double span = state.loopSeconds * periodLoops;
        V::number(streak, "durationSeconds", 1.7, false, false, 0.1, std::max(0.1, std::min(span, 10.0)));
    }
    storeSection(state, "shootingStars", streaks);
}

}  // namespace zorvik
