#pragma once

#include "platform/graphics/color.h"

namespace zorvik {

// The layer tree's former name of the one colour type; engine code outside platform/ still
// spells it so.
using LayerColor = Color;

}  // namespace zorvik
