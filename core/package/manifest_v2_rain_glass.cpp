#include "core/package/manifest_v2_state.h"

namespace zorvik {

void readRainGlassSection(ManifestV2State& state) { readUnsupportedSection(state, "rainGlass", "rainGlass"); }

}  // namespace zorvik
