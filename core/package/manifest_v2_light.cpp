#include "core/package/manifest_v2_state.h"

namespace zorvik {

void readLightSection(ManifestV2State& state) {
    // "light": null reads as absent and stores nothing.
    if (state.root.member("light").isNull()) return;
    readUnsupportedSection(state, "light", "");
}

}  // namespace zorvik
