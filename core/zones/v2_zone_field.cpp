#include "core/base/motion_error.h"
#include "core/zones/v2_zone.h"

namespace zorvik {

// Field zones arrive with their pass; until then a scene with one is refused rather than shown
// without it.
std::shared_ptr<V2Zone> V2Zone::initField(const V2ZoneInputs&) { throw MotionError::unsupported(); }

}  // namespace zorvik
