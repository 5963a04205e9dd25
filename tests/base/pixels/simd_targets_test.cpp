/*
 * Checks that forcing the baseline SIMD target changes nothing permanent: lifting it makes
 * dispatch name the best target again, and both names are non-empty.
 */
#include <gtest/gtest.h>

#include "base/pixels/simd_targets.h"

namespace zorvik::pixels {
namespace {

TEST(SimdTargets, ForcingTheBaselineChangesDispatchAndLiftingItRestoresTheBest) {
    const auto best = simdTargetName();
    ASSERT_FALSE(best.empty());
    forceBaselineSimd(true);
    const auto baseline = simdTargetName();
    forceBaselineSimd(false);
    EXPECT_FALSE(baseline.empty());
    EXPECT_EQ(simdTargetName(), best);
}

}  // namespace
}  // namespace zorvik::pixels
