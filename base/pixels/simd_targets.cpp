#include "base/pixels/simd_targets.h"

#include "base/pixels/simd_compile.h"

#include <hwy/targets.h>

namespace zorvik::pixels {

void forceBaselineSimd(bool baseline) {
    // Zero restores every target the CPU supports.
    hwy::SetSupportedTargetsForTest(baseline ? HWY_STATIC_TARGET : 0);
}

std::string simdTargetName() {
    // Of the targets this CPU supports, those the kernels are compiled for (simd_compile.h).
    const auto supported = hwy::SupportedTargets() & HWY_TARGETS;
    // The best target is the lowest set bit (Highway orders targets best first).
    return hwy::TargetName(supported & (~supported + 1));
}

}  // namespace zorvik::pixels
