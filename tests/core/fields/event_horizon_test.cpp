#include "core/fields/styles/event_horizon.h"

#include <gtest/gtest.h>

#include <numbers>

#include "field_test_support.h"

namespace zorvik {
namespace {

using namespace field_test;

TEST(EventHorizonTest, EmptyAndSharedDefaultsGiveTheDefaultBlock) {
    const UniformBlock expected{{0.15f, 0.94f, 0.24f, 0.044f},
                                {2.1f, 0.68f, 1.05f, 0.4f},
                                {0.006f, 0.0018f, 1, 0.24f},
                                {2, 3, 2, 0.024f},
                                {0.55f, 0.52f, static_cast<float>(-7 * std::numbers::pi / 180), 0.85f}};
    EXPECT_EQ(EventHorizon::uniformBlock(json("{}")), expected);
    EXPECT_EQ(EventHorizon::uniformBlock(EventHorizon::defaultParameters()), expected);
    EXPECT_FLOAT_EQ(expected[4].z, -0.12217305f);
}

TEST(EventHorizonTest, TiltIsPackedInRadians) {
    // The tilt sits in the third lane of the last row, between the centre and the turbulence.
    const auto block = EventHorizon::uniformBlock(json(R"({"tiltDegrees": 15})"));
    EXPECT_FLOAT_EQ(block[4].z, 0.2617994f);
    EXPECT_EQ(block[4].z, static_cast<float>(15 * std::numbers::pi / 180));
}

TEST(EventHorizonTest, ParametersAreCheckedStrictlyInOrder) {
    const std::vector<Row> rows{
        {R"("x")", "eventHorizon.parameters", kObject},
        {R"({"speed": 1})", "eventHorizon.parameters", kKeys},
        {R"({"tilt": 3})", "eventHorizon.parameters", kKeys},
        {R"({"tiltDegrees": 15.5})", "tiltDegrees", kNumeric},
        {R"({"tiltDegrees": -15})", "", ""},
        {R"({"ringWidth": 0.0009})", "ringWidth", kNumeric},
        {R"({"skyGrain": 0})", "", ""},
        {R"({"skyGrain": 0.026})", "skyGrain", kNumeric},
        {R"({"wobbleCycles": 2.5})", "wobbleCycles", kNumeric},
        {R"({"wobbleCycles": 4})", "wobbleCycles", kNumeric},
        {R"({"streamCycles": 5})", "streamCycles", kNumeric},
        {R"({"centerU": 0.39})", "centerU", kNumeric},
        {R"({"centerV": 0.6})", "", ""},
        {R"({"doppler": 0})", "", ""},
        {R"({"turbulence": false})", "turbulence", kNumeric},
        // Read order: the cycle counts come before the centre, tilt and turbulence.
        {R"({"centerU": 0, "wobbleCycles": 9})", "wobbleCycles", kNumeric},
        {R"({"wobbleCycles": 9, "skyGrain": 1})", "skyGrain", kNumeric},
    };
    expectRows(EventHorizon::uniformBlock, rows);
}

}  // namespace
}  // namespace zorvik
