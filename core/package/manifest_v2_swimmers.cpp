#include "core/package/manifest_v2_state.h"

namespace zorvik {

void readSwimmersSection(ManifestV2State& state) { readUnsupportedSection(state, "swimmers", "swimmers"); }

}  // namespace zorvik
