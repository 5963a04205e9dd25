#include "core/package/manifest_v2_state.h"

namespace zorvik {

void readBlinksSection(ManifestV2State& state) { readUnsupportedSection(state, "blinks", "blinks"); }

}  // namespace zorvik
