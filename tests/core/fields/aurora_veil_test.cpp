#include "core/fields/styles/aurora_veil.h"

#include <gtest/gtest.h>

#include "field_test_support.h"

namespace zorvik {
namespace {

using namespace field_test;

TEST(AuroraVeilTest, EmptyAndSharedDefaultsGiveTheDefaultBlock) {
    const UniformBlock expected{
        {3, 1, 0.34f, 0.02f}, {0.16f, 1, 0.55f, 0.45f}, {1, 0, 0, 0}, {2, 0, 0, 0}, {1, 0, 0, 0}};
    EXPECT_EQ(AuroraVeil::uniformBlock(json("{}")), expected);
    EXPECT_EQ(AuroraVeil::uniformBlock(AuroraVeil::defaultParameters()), expected);
}

TEST(AuroraVeilTest, HarmonicsFollowTheCurtainCount) {
    EXPECT_EQ(AuroraVeil::uniformBlock(json(R"({"curtains": 2})")),
              (UniformBlock{{2, 1, 0.34f, 0.02f}, {0.16f, 1, 0.55f, 0.45f}, {1, 0, 0, 0}, {2, 0, 0, 0}}));
    EXPECT_EQ(AuroraVeil::uniformBlock(json(R"({"curtains": 2, "harmonics": [4, 3], "stars": 0})")),
              (UniformBlock{{2, 1, 0.34f, 0.02f}, {0.16f, 1, 0.55f, 0}, {4, 0, 0, 0}, {3, 0, 0, 0}}));
}

TEST(AuroraVeilTest, ParametersAreCheckedStrictlyInOrder) {
    const std::string perCurtain = "one integer harmonic per curtain required";
    const std::vector<Row> rows{
        {"null", "auroraVeil.parameters", kObject},
        {R"({"speed": 1})", "auroraVeil.parameters", kKeys},
        {R"({"Curtains": 3})", "auroraVeil.parameters", kKeys},
        {R"({"curtains": 2.5})", "curtains", kNumeric},
        {R"({"curtains": 4})", "curtains", kNumeric},
        {R"({"curtains": 1})", "curtains", kNumeric},
        {R"({"harmonics": [1, 2]})", "auroraVeil.harmonics", perCurtain},
        {R"({"curtains": 2, "harmonics": [1, 2, 1]})", "auroraVeil.harmonics", perCurtain},
        {R"({"harmonics": [1, 2, 5]})", "auroraVeil.harmonics", kNumeric},
        {R"({"harmonics": [1, 0, 1]})", "auroraVeil.harmonics", kNumeric},
        {R"({"harmonics": [1, 1.5, 1]})", "auroraVeil.harmonics", kNumeric},
        {R"({"harmonics": [1, "2", 1]})", "auroraVeil.harmonics", kNumeric},
        {R"({"harmonics": 1})", "harmonics", kArray},
        {R"({"harmonics": [4, 4, 4]})", "", ""},
        {R"({"altitude": -0.25})", "", ""},
        {R"({"altitude": 0.25})", "", ""},
        {R"({"altitude": -0.26})", "altitude", kNumeric},
        {R"({"intensity": 0})", "", ""},
        {R"({"intensity": 2.01})", "intensity", kNumeric},
        {R"({"height": 0.15})", "height", kNumeric},
        {R"({"folds": "1"})", "folds", kNumeric},
        // Scalars in table order, the harmonics last.
        {R"({"stars": 2, "rays": 2})", "rays", kNumeric},
        {R"({"stars": 2, "harmonics": [1]})", "stars", kNumeric},
    };
    expectRows(AuroraVeil::uniformBlock, rows);
}

}  // namespace
}  // namespace zorvik
