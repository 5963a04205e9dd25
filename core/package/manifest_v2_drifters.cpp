#include "core/package/manifest_v2_state.h"

namespace zorvik {

void readDriftersSection(ManifestV2State& state) { readUnsupportedSection(state, "drifters", "drifters"); }

}  // namespace zorvik
