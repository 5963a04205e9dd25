#include "core/package/manifest_v2_state.h"

namespace zorvik {

void readTwinklesSection(ManifestV2State& state) { readUnsupportedSection(state, "twinkles", "twinkles"); }

}  // namespace zorvik
