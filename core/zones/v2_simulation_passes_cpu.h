#pragma once

// The CPU passes of the simulated zone kinds ("rain", "swimmer", "firefly") by mode, for the
// registry of CPU passes, which installs them with itself.

#include <map>
#include <string>

#include "core/zones/v2_pass_cpu.h"

namespace zorvik {

std::map<std::string, V2CpuPasses::Factory> v2SimulationCpuPassFactories();

}  // namespace zorvik
