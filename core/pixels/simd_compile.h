#pragma once

// Include first (before any Highway header) in a file that compiles kernels per target with
// hwy/foreach_target.h. Every target compiled is built once more per such file, so only the
// baseline, AVX2 and AVX-512 are: the SSE targets gain little over the baseline on the machines
// that lack AVX2, and the build stays short.

#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4 | HWY_AVX3_DL)
#endif
