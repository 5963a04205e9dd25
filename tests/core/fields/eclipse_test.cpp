#include "core/fields/styles/eclipse.h"

#include <gtest/gtest.h>

#include "field_test_support.h"

namespace zorvik {
namespace {

using namespace field_test;

TEST(EclipseTest, EmptyAndSharedDefaultsGiveTheDefaultBlock) {
    const UniformBlock expected{{0.62f, 0.42f, 0.31f, 0.024f},
                                {0.46f, 1.15f, 0.55f, 0.32f},
                                {0.9f, 0.3f, 0.4f, 1},
                                {4, 2, 0, 0},
                                {0.35f, 0.85f, 1, 3}};
    EXPECT_EQ(Eclipse::uniformBlock(json("{}")), expected);
    EXPECT_EQ(Eclipse::uniformBlock(Eclipse::defaultParameters()), expected);
}

TEST(EclipseTest, PacksTheCycleCountsInTheirLanes) {
    EXPECT_EQ(Eclipse::uniformBlock(json(R"({"rotationCycles": 4, "breathCycles": 6, "streamerCycles": 4,
        "beadCycles": 6, "fringeBias": -1, "nebulosity": 0, "bead": 0})")),
              (UniformBlock{{0.62f, 0.42f, 0.31f, 0.024f},
                            {0.46f, 1.15f, 0.55f, 0.32f},
                            {0.9f, 0.3f, 0.4f, 4},
                            {6, 4, 0, 0},
                            {0, 0, -1, 6}}));
}

TEST(EclipseTest, ParametersAreCheckedStrictlyInOrder) {
    const std::vector<Row> rows{
        {"0", "eclipse.parameters", kObject},
        {R"({"speed": 1})", "eclipse.parameters", kKeys},
        {R"({"centerx": 0.5})", "eclipse.parameters", kKeys},
        {R"({"beadCycles": 2})", "beadCycles", kNumeric},
        {R"({"beadCycles": 3.5})", "beadCycles", kNumeric},
        {R"({"beadCycles": 7})", "beadCycles", kNumeric},
        {R"({"beadCycles": 3})", "", ""},
        {R"({"fringeBias": -1})", "", ""},
        {R"({"fringeBias": 1.01})", "fringeBias", kNumeric},
        {R"({"centerX": 0.8})", "centerX", kNumeric},
        {R"({"centerY": 0.85})", "", ""},
        {R"({"centerY": 0.29})", "centerY", kNumeric},
        {R"({"streamerCycles": 5})", "streamerCycles", kNumeric},
        {R"({"rotationCycles": 0})", "rotationCycles", kNumeric},
        {R"({"coronaWidth": 0.011})", "coronaWidth", kNumeric},
        {R"({"intensity": 0})", "", ""},
        {R"({"stars": "many"})", "stars", kNumeric},
        {R"({"beadCycles": 2, "halo": 1})", "halo", kNumeric},
    };
    expectRows(Eclipse::uniformBlock, rows);
}

}  // namespace
}  // namespace zorvik
