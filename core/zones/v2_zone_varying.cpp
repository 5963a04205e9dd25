#include "core/zones/v2_zone_varying.h"

#include "core/zones/v2_zone.h"
#include "core/zones/v2_zone_kind.h"

namespace zorvik::V2ZoneVarying {

std::optional<PixelRect> rect(const V2Zone& zone) { return zone.kind ? zone.kind->varyingRect(zone) : std::nullopt; }

}  // namespace zorvik::V2ZoneVarying
