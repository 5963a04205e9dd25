#include "core/package/manifest_v2_state.h"

namespace zorvik {

void readFlocksSection(ManifestV2State& state) { readUnsupportedSection(state, "flocks", "flocks"); }

}  // namespace zorvik
