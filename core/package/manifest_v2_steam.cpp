#include "core/package/manifest_v2_state.h"

namespace zorvik {

void readSteamSection(ManifestV2State& state) { readUnsupportedSection(state, "steam", "steam"); }

}  // namespace zorvik
