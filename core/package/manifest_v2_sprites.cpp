#include "core/package/manifest_v2_state.h"

namespace zorvik {

void readSpritesSection(ManifestV2State& state) { readUnsupportedSection(state, "sprites", "sprites"); }

}  // namespace zorvik
