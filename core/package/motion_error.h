#pragma once

// MotionError lives with the base services, where the simulations and zones below the package
// reader can throw it too; this name stays for the code that has always included it here.
#include "base/motion_error.h"
