#pragma once

// MotionError lives with the shared readers so the zone and field folders below the package
// reader can throw it too.
#include "core/package/json/motion_error.h"
