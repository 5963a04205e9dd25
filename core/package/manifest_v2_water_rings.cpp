#include "core/package/manifest_v2_state.h"

namespace zorvik {

void readWaterRingsSection(ManifestV2State& state) { readUnsupportedSection(state, "waterRings", "waterRings"); }

}  // namespace zorvik
