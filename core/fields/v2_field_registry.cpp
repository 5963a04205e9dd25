#include "core/fields/v2_field_registry.h"

#include <array>
#include <string>

#include "core/fields/styles/airglow.h"
#include "core/fields/styles/aurora_veil.h"
#include "core/fields/styles/contour_flow.h"
#include "core/fields/styles/dark_chrome_waves.h"
#include "core/fields/styles/eclipse.h"
#include "core/fields/styles/event_horizon.h"
#include "core/fields/styles/lava_drift.h"
#include "core/fields/styles/nebula_drift.h"
#include "core/fields/styles/pastel_mesh.h"
#include "core/fields/styles/prism_beams.h"
#include "core/fields/styles/silk_petals.h"
#include "core/fields/styles/soft_mesh.h"
#include "core/json/v2_validation.h"

namespace zorvik {

namespace {

// Built at compile time, so it is immutable and needs no locking wherever it is read.
constexpr std::array<V2FieldStyle, 12> kStyles{
    describeFieldStyle<SoftMesh>(),        describeFieldStyle<SilkPetals>(),   describeFieldStyle<AuroraVeil>(),
    describeFieldStyle<DarkChromeWaves>(), describeFieldStyle<Eclipse>(),      describeFieldStyle<PastelMesh>(),
    describeFieldStyle<PrismBeams>(),      describeFieldStyle<EventHorizon>(), describeFieldStyle<NebulaDrift>(),
    describeFieldStyle<ContourFlow>(),     describeFieldStyle<LavaDrift>(),    describeFieldStyle<Airglow>(),
};

}  // namespace

std::span<const V2FieldStyle> V2FieldRegistry::styles() {
    return kStyles;
}

const V2FieldStyle& V2FieldRegistry::style(std::string_view name) {
    for (const auto& style : kStyles)
        if (style.name == name) return style;
    throw ManifestV2Error("field.style", "unknown style: " + std::string(name));
}

}  // namespace zorvik
