#pragma once

#include <cstdint>

#include "base/files.h"

namespace zorvik {

namespace V2Flow {

// A seamlessly tiling flow field of side n ("tiling-sine-v1"): n rows of n samples, each two
// little-endian 32-bit floats (x, y) in -0.9...0.9, exactly the layout of an rg32float package
// file. The same seed always gives the same bytes.
Bytes flowField(int size, std::uint32_t seed);

// The built-in flow field "EngineV2/flow512.rg32float": flowField(builtInSize, builtInSeed),
// written by the build (tools/zv_flow_field.cpp), 2,097,152 bytes.
inline constexpr int builtInSize = 512;
inline constexpr std::uint32_t builtInSeed = 512;

}  // namespace V2Flow

}  // namespace zorvik
