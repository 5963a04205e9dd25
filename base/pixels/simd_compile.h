#pragma once

// Include first (before any Highway header) in a file that compiles kernels per target with
// hwy/foreach_target.h. Every such file must compile the same targets: Highway picks one target
// for the process, and an unoptimised build keeps one copy of its index function for all files,
// so a file without the chosen target would call a null function. Only the baseline and AVX2
// are built: the SSE targets gain little over the baseline on the machines that lack AVX2,
// AVX-512 little over AVX2 for these kernels, and the build stays short.
//
// Such a file must also be compiled with -ffp-contract=off (a COMPILE_OPTIONS source property):
// otherwise the compiler fuses a multiply and an add into one rounding on the targets with FMA,
// and the targets no longer draw the same bytes.

#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4 | HWY_AVX3 | HWY_AVX3_DL)
#endif
