#include "core/fields/styles/airglow.h"

#include <gtest/gtest.h>

#include <limits>

#include "field_test_support.h"

namespace zorvik {
namespace {

using namespace field_test;

TEST(AirglowTest, EmptyAndSharedDefaultsGiveTheDefaultBlock) {
    const UniformBlock expected{
        {0.65f, 0.018f, 0.25f, 0.22f}, {0.65f, 3, 2, 4}, {0.09f, 0.18f, 0.25f, 0}, {0.35f, 0.08f, 1, 0}, {0, 0, 0, 0}};
    EXPECT_EQ(Airglow::uniformBlock(json("{}")), expected);
    EXPECT_EQ(Airglow::uniformBlock(Airglow::defaultParameters()), expected);
}

TEST(AirglowTest, PacksEveryKeyInItsLane) {
    const auto block = Airglow::uniformBlock(json(R"({"curve": [0.5, 0.1, -0.2, 0.3, 0.05], "intensity": 2,
        "width": 0.12, "halo": 1, "breath": 0.8, "waves": 0, "waveCycles": 12, "breathCycles": 1, "flareCycles": 7,
        "flareU": 1, "flareWidth": 0.5, "flare": 0})"));
    const UniformBlock expected{
        {2, 0.12f, 1, 0.8f}, {0, 12, 1, 7}, {1, 0.5f, 0, 0}, {0.5f, 0.1f, -0.2f, 0.3f}, {0.05f, 0, 0, 0}};
    EXPECT_EQ(block, expected);
}

TEST(AirglowTest, ParametersAreCheckedStrictlyInOrder) {
    const std::vector<Row> rows{
        {"[]", "airglow.parameters", kObject},
        {R"("airglow")", "airglow.parameters", kObject},
        {R"({"speed": 1})", "airglow.parameters", kKeys},
        {R"({"Curve": [0.35, 0.08, 1, 0, 0]})", "airglow.parameters", kKeys},
        {R"({"curve": 0.35})", "curve", kArray},
        {R"({"curve": [0.35, 0.08, 1, 0]})", "airglow.curve", "five ascending polynomial coefficients required"},
        {R"({"curve": [0.35, 0.08, 1, 0, 0, 0]})", "airglow.curve", "five ascending polynomial coefficients required"},
        {R"({"curve": [9, 0, 0, 0, 0]})", "airglow.curve", kNumeric},
        {R"({"curve": ["0.3", 0, 0, 0, 0]})", "airglow.curve", kNumeric},
        {R"({"curve": [1.3, 0, 0, 0, 0]})", "airglow.curve", "limb must stay near the region"},
        {R"({"curve": [1.2, 0, 0, 0, 0]})", "", ""},
        {R"({"curve": [-0.2, 0, 0, 0, 0]})", "", ""},
        {R"({"curve": [-0.21, 0, 0, 0, 0]})", "airglow.curve", "limb must stay near the region"},
        // A straight slope that leaves the region only at the right edge.
        {R"({"curve": [0.5, 1.5, 0, 0, 0]})", "airglow.curve", "limb must stay near the region"},
        {R"({"waveCycles": 2.5})", "waveCycles", kNumeric},
        {R"({"waveCycles": 0})", "waveCycles", kNumeric},
        {R"({"waveCycles": 13})", "waveCycles", kNumeric},
        {R"({"waveCycles": 12})", "", ""},
        {R"({"width": 0.001})", "width", kNumeric},
        {R"({"width": 0.002})", "", ""},
        {R"({"width": 0.12})", "", ""},
        {R"({"flareWidth": 0.01})", "flareWidth", kNumeric},
        {R"({"intensity": 0})", "", ""},
        {R"({"intensity": "1"})", "intensity", kNumeric},
        {R"({"flare": true})", "flare", kNumeric},
        {R"({"halo": null})", "halo", kNumeric},
        {R"({"breath": [0.2]})", "breath", kNumeric},
        // The curve is read first, then the keys in their table order.
        {R"({"flare": 2, "curve": [9, 0, 0, 0, 0]})", "airglow.curve", kNumeric},
        {R"({"flare": 2, "width": 0})", "width", kNumeric},
    };
    expectRows(Airglow::uniformBlock, rows);
}

TEST(AirglowTest, NonFiniteNumbersAreRefused) {
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        const SceneNode node(SceneNode::Object{{"halo", SceneNode(bad)}});
        try {
            Airglow::uniformBlock(node);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const ManifestV2Error& error) {
            EXPECT_EQ(error.field(), "halo");
        }
    }
}

}  // namespace
}  // namespace zorvik
