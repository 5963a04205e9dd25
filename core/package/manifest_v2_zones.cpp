#include "core/package/manifest_v2_state.h"

namespace zorvik {

void readZonesSection(ManifestV2State& state) {
    // Zones live in the record, not in the scene dictionary.
    readUnsupportedSection(state, "zones", "");
    readUnsupportedSection(state, "water", "");
}

}  // namespace zorvik
