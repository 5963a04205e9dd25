#include "core/package/manifest_v2_state.h"

namespace zorvik {

void readShootingStarsSection(ManifestV2State& state) { readUnsupportedSection(state, "shootingStars", "shootingStars"); }

}  // namespace zorvik
