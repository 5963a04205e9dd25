// The zone factory: every zone is made by its kind. The synthesized zones (a firefly entry of the
// particles, a swimmer's patch) come with inputs of their own; a zone entry names its kind by its
// mode; the legacy water node, and an entry of a mode no kind registered, are drawn as water.

#include "core/zones/v2_zone.h"
#include "core/zones/v2_zone_builtin_kinds.h"
#include "core/zones/v2_zone_inputs.h"

namespace zorvik {

std::shared_ptr<V2Zone> V2Zone::make(const V2ZoneInputs& in) { return initSpec(in); }

std::shared_ptr<V2Zone> V2Zone::initSpec(const V2ZoneInputs& in) {
    if (in.firefly) return v2FireflyKind()->make(in);
    if (in.swimmer) return v2SwimmerKind()->make(in);
    const V2ZoneKindRef kind = in.spec ? V2ZoneKinds::of(*in.spec) : nullptr;
    return (kind ? kind : v2WaterKind())->make(in);
}

}  // namespace zorvik
