#include "core/package/manifest_v2_state.h"

namespace zorvik {

void readFlipbooksSection(ManifestV2State& state) { readUnsupportedSection(state, "flipbooks", "flipbooks"); }

}  // namespace zorvik
