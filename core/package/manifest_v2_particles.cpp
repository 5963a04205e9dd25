#include "core/package/manifest_v2_state.h"

namespace zorvik {

void readParticlesSection(ManifestV2State& state) { readUnsupportedSection(state, "particles", "atmosphere"); }

}  // namespace zorvik
