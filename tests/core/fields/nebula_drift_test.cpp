#include "core/fields/styles/nebula_drift.h"

#include <gtest/gtest.h>

#include "field_test_support.h"

namespace zorvik {
namespace {

using namespace field_test;

TEST(NebulaDriftTest, EmptyAndSharedDefaultsGiveTheDefaultBlock) {
    const UniformBlock expected{{3, 2.6f, 1.2f, 0.09f}, {0.24f, 0.8f, 1.15f, 0.65f},
                                {0.09f, -0.35f, 0, 0},  {1, 0, 0, 0},
                                {2, 0, 0, 0},           {2, 0, 0, 0}};
    EXPECT_EQ(NebulaDrift::uniformBlock(json("{}")), expected);
    EXPECT_EQ(NebulaDrift::uniformBlock(NebulaDrift::defaultParameters()), expected);
}

TEST(NebulaDriftTest, HarmonicsFollowTheLayerCount) {
    const auto four = NebulaDrift::uniformBlock(json(R"({"layers": 4})"));
    ASSERT_EQ(four.size(), 7u);
    EXPECT_EQ((std::vector<float>{four[3].x, four[4].x, four[5].x, four[6].x}), (std::vector<float>{1, 2, 2, 3}));
    const auto two = NebulaDrift::uniformBlock(json(R"({"layers": 2, "twinkle": 0.2, "tilt": 0.8})"));
    EXPECT_EQ(
        two, (UniformBlock{
                 {2, 2.6f, 1.2f, 0.09f}, {0.24f, 0.8f, 1.15f, 0.65f}, {0.2f, 0.8f, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}}));
}

TEST(NebulaDriftTest, ParametersAreCheckedStrictlyInOrder) {
    const std::vector<Row> rows{
        {"1.5", "nebulaDrift.parameters", kObject},
        {R"({"speed": 1})", "nebulaDrift.parameters", kKeys},
        {R"({"Tilt": 0})", "nebulaDrift.parameters", kKeys},
        {R"({"harmonics": [1, 2, 2, 3]})", "nebulaDrift.harmonics", "one integer harmonic per gas layer required"},
        {R"({"harmonics": [1, 5, 2]})", "nebulaDrift.harmonics", kNumeric},
        {R"({"harmonics": {}})", "harmonics", kArray},
        {R"({"cloudScale": 1.4})", "cloudScale", kNumeric},
        {R"({"tilt": 0.8})", "", ""},
        {R"({"stars": 0})", "", ""},
        {R"({"twinkle": 0.21})", "twinkle", kNumeric},
        {R"({"layers": 5})", "layers", kNumeric},
        {R"({"layers": 2.5})", "layers", kNumeric},
        {R"({"exposure": "bright"})", "exposure", kNumeric},
        {R"({"tilt": 1, "density": 3})", "density", kNumeric},
    };
    expectRows(NebulaDrift::uniformBlock, rows);
}

}  // namespace
}  // namespace zorvik
