#pragma once

// The built-in zone kinds, each defined in its own folder; the kind table lists them. Each answers
// the same object on every call.

#include "core/zones/v2_zone_kind.h"

namespace zorvik {

const V2ZoneKindRef& v2WaterKind();
const V2ZoneKindRef& v2SwayKind();
const V2ZoneKindRef& v2DriftKind();
const V2ZoneKindRef& v2BreathKind();
const V2ZoneKindRef& v2FieldKind();
const V2ZoneKindRef& v2RainKind();
const V2ZoneKindRef& v2SwimmerKind();
const V2ZoneKindRef& v2FireflyKind();

}  // namespace zorvik
