#include "core/pixels/simd_targets.h"

#include <hwy/targets.h>

namespace zorvik::pixels {

void forceBaselineSimd(bool baseline) {
    // Zero restores every target the CPU supports.
    hwy::SetSupportedTargetsForTest(baseline ? HWY_STATIC_TARGET : 0);
}

std::string simdTargetName() {
    const auto supported = hwy::SupportedTargets();
    // The best target is the lowest set bit (Highway orders targets best first).
    return hwy::TargetName(supported & (~supported + 1));
}

}  // namespace zorvik::pixels
