#include "core/fields/styles/contour_flow.h"

#include <gtest/gtest.h>

#include "field_test_support.h"

namespace zorvik {
namespace {

using namespace field_test;

TEST(ContourFlowTest, EmptyAndSharedDefaultsGiveTheDefaultBlock) {
    const UniformBlock expected{{28, 1.2f, 0.6f, 1}, {0.028f, 0.08f, 0.2f, 1}, {-0.3f, 0.28f, 1, 3}};
    EXPECT_EQ(ContourFlow::uniformBlock(json("{}")), expected);
    EXPECT_EQ(ContourFlow::uniformBlock(ContourFlow::defaultParameters()), expected);
}

TEST(ContourFlowTest, PacksEveryKeyInItsLane) {
    EXPECT_EQ(ContourFlow::uniformBlock(json(R"({"levels": 40, "lineHalfWidth": 0.65, "lineStrength": 0,
        "exposure": 1.3, "drift": 0.05, "morph": 0, "glow": 0.4, "lightContrast": 0.4, "tilt": 0.8,
        "vignette": 0, "terrainCycles": 3, "lightCycles": 6})")),
              (UniformBlock{{40, 0.65f, 0, 1.3f}, {0.05f, 0, 0.4f, 0.4f}, {0.8f, 0, 3, 6}}));
}

TEST(ContourFlowTest, ParametersAreCheckedStrictlyInOrder) {
    const std::vector<Row> rows{
        {"[1]", "contourFlow.parameters", kObject},
        {R"({"speed": 1})", "contourFlow.parameters", kKeys},
        {R"({"Levels": 28})", "contourFlow.parameters", kKeys},
        {R"({"levels": 28.5})", "levels", kNumeric},
        {R"({"levels": 41})", "levels", kNumeric},
        {R"({"levels": 15})", "levels", kNumeric},
        {R"({"levels": 16})", "", ""},
        {R"({"tilt": -0.8})", "", ""},
        {R"({"tilt": 0.81})", "tilt", kNumeric},
        {R"({"lineHalfWidth": 0.64})", "lineHalfWidth", kNumeric},
        {R"({"terrainCycles": 4})", "terrainCycles", kNumeric},
        {R"({"terrainCycles": 1.5})", "terrainCycles", kNumeric},
        {R"({"lightCycles": 0})", "lightCycles", kNumeric},
        {R"({"exposure": "1"})", "exposure", kNumeric},
        {R"({"vignette": {}})", "vignette", kNumeric},
        {R"({"lightCycles": 0, "levels": 99})", "levels", kNumeric},
    };
    expectRows(ContourFlow::uniformBlock, rows);
}

}  // namespace
}  // namespace zorvik
