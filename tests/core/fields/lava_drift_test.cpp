#include "core/fields/styles/lava_drift.h"

#include <gtest/gtest.h>

#include "field_test_support.h"

namespace zorvik {
namespace {

using namespace field_test;

TEST(LavaDriftTest, EmptyAndSharedDefaultsGiveTheDefaultBlock) {
    const UniformBlock expected{{5, 0.31f, 0.13f, 0.075f},
                                {0.18f, 0.012f, 1, 0.48f},
                                {1, 0.88f, 0.67f, 0.8f},
                                {2, 0, 0, 0},
                                {1, 0, 0, 0},
                                {2, 0, 0, 0},
                                {1, 0, 0, 0},
                                {2, 0, 0, 0}};
    EXPECT_EQ(LavaDrift::uniformBlock(json("{}")), expected);
    EXPECT_EQ(LavaDrift::uniformBlock(LavaDrift::defaultParameters()), expected);
}

TEST(LavaDriftTest, HighlightAndHarmonicsArePacked) {
    const auto six = LavaDrift::uniformBlock(json(R"({"blobs": 6, "highlight": [0.5, 0, 1], "sheen": 0})"));
    ASSERT_EQ(six.size(), 9u);
    EXPECT_EQ(six[2], (FieldVector{0.5f, 0, 1, 0}));
    EXPECT_EQ(six[8], (FieldVector{1, 0, 0, 0}));
    const auto four = LavaDrift::uniformBlock(json(R"({"blobs": 4, "harmonics": [3, 3, 1, 2]})"));
    EXPECT_EQ(four.size(), 7u);
    EXPECT_EQ(four[3].x, 3);
    EXPECT_EQ(four[6].x, 2);
}

TEST(LavaDriftTest, ParametersAreCheckedStrictlyInOrder) {
    const std::string three = "three encoded RGB components required";
    const std::vector<Row> rows{
        {"[]", "lavaDrift.parameters", kObject},
        {R"({"speed": 1})", "lavaDrift.parameters", kKeys},
        {R"({"Blobs": 5})", "lavaDrift.parameters", kKeys},
        {R"({"highlight": [1, 0.5]})", "lavaDrift.highlight", three},
        {R"({"highlight": [1, 0.5, 1, 1]})", "lavaDrift.highlight", three},
        {R"({"highlight": [1, 0.5, 1.2]})", "highlight", kNumeric},
        {R"({"highlight": [1, "0.5", 1]})", "highlight", kNumeric},
        {R"({"highlight": "white"})", "highlight", kArray},
        {R"({"blobs": 7})", "blobs", kNumeric},
        {R"({"blobs": 3})", "blobs", kNumeric},
        {R"({"harmonics": [2, 1, 2, 1, 4]})", "lavaDrift.harmonics", kNumeric},
        {R"({"harmonics": [2, 1, 2, 1]})", "lavaDrift.harmonics", "one integer harmonic per blob required"},
        {R"({"softness": 0.0099})", "softness", kNumeric},
        {R"({"softness": 0.015})", "", ""},
        {R"({"radius": 0.45})", "radius", kNumeric},
        {R"({"depth": null})", "depth", kNumeric},
        // Scalars, then the highlight, then the harmonics.
        {R"({"highlight": [2, 0, 0], "sheen": 2})", "sheen", kNumeric},
        {R"({"harmonics": [9], "highlight": [2, 0, 0]})", "highlight", kNumeric},
    };
    expectRows(LavaDrift::uniformBlock, rows);
}

}  // namespace
}  // namespace zorvik
