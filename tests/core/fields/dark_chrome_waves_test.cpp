#include "core/fields/styles/dark_chrome_waves.h"

#include <gtest/gtest.h>

#include "field_test_support.h"

namespace zorvik {
namespace {

using namespace field_test;

TEST(DarkChromeWavesTest, EmptyAndSharedDefaultsGiveTheDefaultBlock) {
    const UniformBlock expected{{4, 0.34f, 0.16f, 0.075f},
                                {-0.28f, 0.32f, 0.32f, 0.95f},
                                {0.18f, 0, 0, 0},
                                {1, 0, 0, 0},
                                {2, 0, 0, 0},
                                {1, 0, 0, 0},
                                {2, 0, 0, 0}};
    EXPECT_EQ(DarkChromeWaves::uniformBlock(json("{}")), expected);
    EXPECT_EQ(DarkChromeWaves::uniformBlock(DarkChromeWaves::defaultParameters()), expected);
}

TEST(DarkChromeWavesTest, HarmonicsFollowTheSheetCount) {
    auto harmonicsOf = [](const char* parameters) {
        const auto block = DarkChromeWaves::uniformBlock(json(parameters));
        std::vector<float> out;
        for (std::size_t i = 3; i < block.size(); ++i) out.push_back(block[i].x);
        return out;
    };
    EXPECT_EQ(harmonicsOf(R"({"sheets": 5})"), (std::vector<float>{1, 2, 1, 2, 1}));
    EXPECT_EQ(harmonicsOf(R"({"sheets": 3})"), (std::vector<float>{1, 2, 1}));
    EXPECT_EQ(harmonicsOf(R"({"harmonics": [3, 3, 1, 2]})"), (std::vector<float>{3, 3, 1, 2}));
    EXPECT_EQ(DarkChromeWaves::uniformBlock(json(R"({"coolLight": 0.45, "warmLight": 0.18})"))[2],
              (FieldVector{0.45f, 0.18f, 0, 0}));
}

TEST(DarkChromeWavesTest, ParametersAreCheckedStrictlyInOrder) {
    const std::vector<Row> rows{
        {"true", "darkChromeWaves.parameters", kObject},
        {R"({"speed": 1})", "darkChromeWaves.parameters", kKeys},
        {R"({"Sheets": 4})", "darkChromeWaves.parameters", kKeys},
        {R"({"harmonics": [1, 2, 1, 4]})", "darkChromeWaves.harmonics", kNumeric},
        {R"({"harmonics": [1, 2, 1]})", "darkChromeWaves.harmonics", "one integer harmonic per sheet required"},
        {R"({"harmonics": "1,2,1,2"})", "harmonics", kArray},
        {R"({"sheets": 6})", "sheets", kNumeric},
        {R"({"sheets": 2})", "sheets", kNumeric},
        {R"({"sheets": 3.5})", "sheets", kNumeric},
        {R"({"warmLight": 0.2})", "warmLight", kNumeric},
        {R"({"warmLight": 0})", "", ""},
        {R"({"tilt": -0.65})", "", ""},
        {R"({"tilt": -0.66})", "tilt", kNumeric},
        {R"({"wave": 0.05})", "wave", kNumeric},
        {R"({"roughness": "soft"})", "roughness", kNumeric},
        {R"({"wave": 0.24, "drift": 0.12, "sheets": 5})", "", ""},
        {R"({"warmLight": 1, "foldWidth": 1})", "foldWidth", kNumeric},
    };
    expectRows(DarkChromeWaves::uniformBlock, rows);
}

}  // namespace
}  // namespace zorvik
