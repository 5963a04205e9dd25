#include "core/fields/styles/soft_mesh.h"

#include <gtest/gtest.h>

#include "field_test_support.h"

namespace zorvik {
namespace {

using namespace field_test;

TEST(SoftMeshTest, EmptyAndSharedDefaultsGiveTheDefaultBlock) {
    const UniformBlock expected{{5, 0.7f, 0.1f, 0.16f}, {1, 0, 0, 0}, {2, 0, 0, 0},
                                {1, 0, 0, 0},           {3, 0, 0, 0}, {2, 0, 0, 0}};
    EXPECT_EQ(SoftMesh::uniformBlock(json("{}")), expected);
    EXPECT_EQ(SoftMesh::uniformBlock(SoftMesh::defaultParameters()), expected);
}

TEST(SoftMeshTest, HarmonicsFollowTheFormCount) {
    EXPECT_EQ(SoftMesh::uniformBlock(json(R"({"forms": 4})")),
              (UniformBlock{{4, 0.7f, 0.1f, 0.16f}, {1, 0, 0, 0}, {2, 0, 0, 0}, {1, 0, 0, 0}, {3, 0, 0, 0}}));
    EXPECT_EQ(SoftMesh::uniformBlock(json(R"({"forms": 4, "harmonics": [8, 7, 6, 5], "drift": 0, "rim": 0})")),
              (UniformBlock{{4, 0.7f, 0, 0}, {8, 0, 0, 0}, {7, 0, 0, 0}, {6, 0, 0, 0}, {5, 0, 0, 0}}));
}

TEST(SoftMeshTest, ParametersAreCheckedStrictlyInOrder) {
    const std::vector<Row> rows{
        {R"("soft")", "softMesh.parameters", kObject},
        {R"({"speed": 1})", "softMesh.parameters", kKeys},
        {R"({"Forms": 5})", "softMesh.parameters", kKeys},
        {R"({"forms": 4, "harmonics": [1, 2, 1, 3, 2]})", "softMesh.harmonics",
         "one integer harmonic per form required"},
        {R"({"forms": 6})", "forms", kNumeric},
        {R"({"forms": 3})", "forms", kNumeric},
        {R"({"harmonics": [1, 2, 1, 3, 0]})", "softMesh.harmonics", kNumeric},
        {R"({"harmonics": [1, 2, 1, 3, 9]})", "softMesh.harmonics", kNumeric},
        {R"({"harmonics": [1, 2, 1, 3, 2.5]})", "softMesh.harmonics", kNumeric},
        {R"({"harmonics": 3})", "harmonics", kArray},
        {R"({"softness": 0.29})", "softness", kNumeric},
        {R"({"softness": 0.3})", "", ""},
        {R"({"softness": 1})", "", ""},
        {R"({"drift": 0.26})", "drift", kNumeric},
        {R"({"rim": "none"})", "rim", kNumeric},
        {R"({"rim": 1, "drift": 1})", "drift", kNumeric},
        {R"({"harmonics": [0], "rim": 1})", "rim", kNumeric},
    };
    expectRows(SoftMesh::uniformBlock, rows);
}

}  // namespace
}  // namespace zorvik
