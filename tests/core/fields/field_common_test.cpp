#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/fields/v2_field_common.h"

namespace zorvik {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(FieldCommonTest, PhaseIsTheLoopPositionInRadians) {
    struct Case {
        double t;
        double period;
        double radians;
    };
    for (const Case c : {Case{0, 60, 0}, Case{30, 60, kPi}, Case{15, 60, kPi / 2}, Case{60, 60, 0},
                         Case{75, 60, kPi / 2}, Case{-15, 60, 1.5 * kPi}, Case{-60, 60, 0}, Case{-0.0, 60, 0},
                         Case{2.5, 7.5, 2 * kPi / 3}, Case{6e6 + 30, 60, kPi}}) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(V2FieldCommon::phase(c.t, c.period), static_cast<float>(c.radians));
    }
}

TEST(FieldCommonTest, PhaseStaysInOneTurnAndRepeatsEveryPeriod) {
    for (double t = -400; t <= 400; t += 0.37) {
        const float p = V2FieldCommon::phase(t, 24);
        EXPECT_GE(p, 0.0f);
        EXPECT_LE(p, static_cast<float>(2 * kPi));
        // Compared as angles: a time on a loop boundary may read 0 on one side and 2π on the other.
        const float later = V2FieldCommon::phase(t + 24 * 5, 24);
        EXPECT_NEAR(std::cos(p), std::cos(later), 1e-4);
        EXPECT_NEAR(std::sin(p), std::sin(later), 1e-4);
    }
}

}  // namespace
}  // namespace zorvik
