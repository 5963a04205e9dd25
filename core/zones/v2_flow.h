#pragma once

#include <cstdint>

#include "core/base/files.h"

namespace zorvik {

namespace V2Flow {

// A seamlessly tiling flow field of side n ("tiling-sine-v1"): n rows of n samples, each two
// little-endian 32-bit floats (x, y) in -0.9...0.9, exactly the layout of an rg32float package
// file. The same seed always gives the same bytes.
Bytes flowField(int size, std::uint32_t seed);

}  // namespace V2Flow

}  // namespace zorvik
