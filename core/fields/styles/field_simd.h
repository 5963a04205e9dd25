// Include first, before any Highway header, in a file that compiles the CPU forms of a field
// style per SIMD target: the baseline and AVX2 only. AVX-512 would add little to these kernels
// and a third copy of each to the build.

#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4 | HWY_AVX3 | HWY_AVX3_DL)
#endif
#include "core/pixels/simd_compile.h"
