#include "core/fields/styles/pastel_mesh.h"

#include <gtest/gtest.h>

#include <cmath>

#include "field_test_support.h"

namespace zorvik {
namespace {

using namespace field_test;

TEST(PastelMeshTest, EmptyAndSharedDefaultsGiveTheDefaultBlock) {
    const UniformBlock expected{{5, 0.58f, 0.94f, 0.16f},
                                {0.2f, 0.06f, 0.06f, 0.06f},
                                {3, 0, 0, 0},
                                {4, 0, 0, 0},
                                {3, 0, 0, 0},
                                {4, 0, 0, 0},
                                {2, 0, 0, 0}};
    EXPECT_EQ(PastelMesh::uniformBlock(json("{}")), expected);
    EXPECT_EQ(PastelMesh::uniformBlock(PastelMesh::defaultParameters()), expected);
}

TEST(PastelMeshTest, HarmonicsFollowTheFormCount) {
    const auto six = PastelMesh::uniformBlock(json(R"({"forms": 6})"));
    ASSERT_EQ(six.size(), 8u);
    std::vector<float> harmonics;
    for (std::size_t i = 2; i < six.size(); ++i) harmonics.push_back(six[i].x);
    EXPECT_EQ(harmonics, (std::vector<float>{3, 4, 3, 4, 2, 3}));
    EXPECT_EQ(PastelMesh::uniformBlock(json(R"({"forms": 4})")).size(), 6u);
}

TEST(PastelMeshTest, NegativeZeroCountsAsZero) {
    const auto block = PastelMesh::uniformBlock(json(R"({"morph": -0.0, "colorSlide": -0.0})"));
    EXPECT_FALSE(std::signbit(block[1].x));
    EXPECT_FALSE(std::signbit(block[1].y));
}

TEST(PastelMeshTest, ParametersAreCheckedStrictlyInOrder) {
    const std::vector<Row> rows{
        {"[]", "pastelMesh.parameters", kObject},
        {R"({"speed": 1})", "pastelMesh.parameters", kKeys},
        {R"({"forms": 3})", "forms", kNumeric},
        {R"({"forms": 7})", "forms", kNumeric},
        {R"({"forms": 4.5})", "forms", kNumeric},
        {R"({"harmonics": [3, 4, 3, 4, 5]})", "pastelMesh.harmonics", kNumeric},
        {R"({"forms": 4, "harmonics": [3, 4, 3]})", "pastelMesh.harmonics", "one integer harmonic per form required"},
        {R"({"harmonics": 3})", "harmonics", kArray},
        {R"({"drift": 0.03})", "drift", kNumeric},
        {R"({"drift": 0.04})", "", ""},
        {R"({"vignette": 0.09})", "vignette", kNumeric},
        {R"({"colorSlide": 0})", "", ""},
        {R"({"opacity": "full"})", "opacity", kNumeric},
        {R"({"vignette": 1, "opacity": 0.4})", "opacity", kNumeric},
        {R"({"harmonics": [9], "vignette": 1})", "vignette", kNumeric},
    };
    expectRows(PastelMesh::uniformBlock, rows);
}

}  // namespace
}  // namespace zorvik
