#include "core/fields/styles/prism_beams.h"

#include <gtest/gtest.h>

#include "field_test_support.h"

namespace zorvik {
namespace {

using namespace field_test;

const UniformBlock kHead{{3, 0.14f, 1, 0.72f}, {1, 0.17f, 0.22f, -0.42f}, {0.5f, 0.3f, 0, 0.24f}};

UniformBlock withRows(UniformBlock block, const UniformBlock& rows) {
    block.insert(block.end(), rows.begin(), rows.end());
    return block;
}

TEST(PrismBeamsTest, EmptyAndSharedDefaultsGiveTheDefaultBlock) {
    const auto expected = withRows(kHead, {{2, 0, 0, 0}, {3, 0, 0, 0}, {2, 0, 0, 0}});
    EXPECT_EQ(PrismBeams::uniformBlock(json("{}")), expected);
    EXPECT_EQ(PrismBeams::uniformBlock(PrismBeams::defaultParameters()), expected);
    EXPECT_EQ(PrismBeams::uniformBlock(json(R"({"spectrumMode": "blended"})")), expected);
}

TEST(PrismBeamsTest, SeparatedModeIsFlaggedInEveryBeamRow) {
    EXPECT_EQ(PrismBeams::uniformBlock(json(R"({"spectrumMode": "separated"})")),
              withRows(kHead, {{2, 1, 0, 0}, {3, 1, 0, 0}, {2, 1, 0, 0}}));
}

TEST(PrismBeamsTest, HarmonicsFollowTheBeamCount) {
    const auto four = PrismBeams::uniformBlock(json(R"({"beams": 4})"));
    ASSERT_EQ(four.size(), 7u);
    EXPECT_EQ((std::vector<float>{four[3].x, four[4].x, four[5].x, four[6].x}), (std::vector<float>{2, 3, 2, 3}));
    EXPECT_EQ(PrismBeams::uniformBlock(json(R"({"beams": 2, "harmonics": [6, 1]})")).back(), (FieldVector{1, 0, 0, 0}));
}

TEST(PrismBeamsTest, ParametersAreCheckedStrictlyInOrder) {
    const std::string mode = "blended or separated required";
    const std::vector<Row> rows{
        {"null", "prismBeams.parameters", kObject},
        {R"({"speed": 1})", "prismBeams.parameters", kKeys},
        {R"({"SpectrumMode": "blended"})", "prismBeams.parameters", kKeys},
        {R"({"spectrumMode": "Separated"})", "prismBeams.spectrumMode", mode},
        {R"({"spectrumMode": 1})", "prismBeams.spectrumMode", mode},
        {R"({"spectrumMode": null})", "prismBeams.spectrumMode", mode},
        {R"({"spectrumMode": "x", "beams": 9})", "prismBeams.spectrumMode", mode},
        {R"({"beams": 5})", "beams", kNumeric},
        {R"({"beams": 3, "harmonics": [2, 3]})", "prismBeams.harmonics", "one integer harmonic per beam required"},
        {R"({"harmonics": [2, 3, 7]})", "prismBeams.harmonics", kNumeric},
        {R"({"harmonics": [2, 3, 6]})", "", ""},
        {R"({"harmonics": null})", "harmonics", kArray},
        {R"({"angle": -0.8})", "", ""},
        {R"({"angle": -0.81})", "angle", kNumeric},
        {R"({"width": 0.08})", "width", kNumeric},
        {R"({"warmAccent": 0.41})", "warmAccent", kNumeric},
        {R"({"haze": "thick"})", "haze", kNumeric},
        {R"({"vignette": 1, "sweep": 1})", "sweep", kNumeric},
    };
    expectRows(PrismBeams::uniformBlock, rows);
}

}  // namespace
}  // namespace zorvik
