#include "core/fields/styles/silk_petals.h"

#include <gtest/gtest.h>

#include "field_test_support.h"

namespace zorvik {
namespace {

using namespace field_test;

// A petal that passes every check, with one member replaced.
std::string petal(const std::string& start = "[0, 0.5]", const std::string& control = "[0.5, 0.5]",
                  const std::string& end = "[1, 0.5]", const std::string& rest = R"("width": 0.2)") {
    return R"({"start": )" + start + R"(, "control": )" + control + R"(, "end": )" + end + ", " + rest + "}";
}

std::string petals(const std::string& first, int count = 3) {
    std::string out = "[" + first;
    for (int i = 1; i < count; ++i) out += ", " + petal();
    return R"({"petals": )" + out + "]}";
}

TEST(SilkPetalsTest, EmptyAndSharedDefaultsGiveTheDefaultBlock) {
    const UniformBlock expected{
        {4, 0.62f, 0.7f, 0.014f},
        {0.045f, 1.2f, 0.025f, 0.18f},
        {0.35f, 0.42f, 0.35f, 0.95f},
        {0.13f, 0.2f, 0.18f, 4},
        {10, 6, 5, 0},
        {1, 0.55f, 0.85f, 0},
        {0.05f, 1.3f, 0.85f, 0.85f},
        {1.15f, 0.12f, 0.3f, 0.8f},
        {-0.2f, 2, 1.5f, 0},
        {-0.25f, 1.1f, -0.03f, 0.45f},
        {0.35f, 0.22f, 0.34f, 0.75f},
        {-0.35f, 4, 1.5f, 0},
        {-0.1f, 1.15f, 0.35f, 0.55f},
        {0.72f, 0.18f, 0.38f, 0.7f},
        {-0.1f, 0.2f, 1.6f, 0},
        {0.03f, 1.4f, 0.52f, 0.93f},
        {0.9f, 0.6f, 0.24f, 0.8f},
        {0.18f, 5.1f, 1.4f, 0},
    };
    EXPECT_EQ(SilkPetals::uniformBlock(json("{}")), expected);
    EXPECT_EQ(SilkPetals::uniformBlock(SilkPetals::defaultParameters()), expected);
}

TEST(SilkPetalsTest, ManifestPetalsArePackedWithTheirDefaults) {
    const auto block = SilkPetals::uniformBlock(
        json(petals(petal("[0, 0.5]", "[0.5, 0.5]", "[1, 0.5]",
                          R"("width": 0.42, "taper": 1.8, "offset": 0.5, "phase": 6.28318530718, "skew": 1.8)"),
                    6)));
    ASSERT_EQ(block.size(), 24u);
    EXPECT_EQ(block[0].x, 6);
    EXPECT_EQ(block[6], (FieldVector{0, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(block[7], (FieldVector{1, 0.5f, 0.42f, 1.8f}));
    EXPECT_EQ(block[8], (FieldVector{0.5f, 6.28318530718f, 1.8f, 0}));
    // Later petals take the defaults of their optional members.
    EXPECT_EQ(block[10], (FieldVector{1, 0.5f, 0.2f, 0.75f}));
    EXPECT_EQ(block[11], (FieldVector{0, 0, 1.5f, 0}));
}

TEST(SilkPetalsTest, ParametersAreCheckedStrictlyInOrder) {
    const std::string sheets = "3...6 sheets required";
    const std::string centreline = "a large nondegenerate centreline is required";
    const std::string advance = "control must advance along the chord";
    const std::vector<Row> rows{
        {"[]", "silkPetals.parameters", kObject},
        {R"({"speed": 1})", "silkPetals.parameters", kKeys},
        {R"({"Alpha": 0.5})", "silkPetals.parameters", kKeys},
        {R"({"petals": {}})", "petals", kArray},
        {petals(petal(), 2), "silkPetals.petals", sheets},
        {petals(petal(), 7), "silkPetals.petals", sheets},
        {petals(petal(), 3), "", ""},
        {petals("7"), "silkPetals.petal", kObject},
        {petals(R"({"start": [0, 0.5], "control": [0.5, 0.5], "end": [1, 0.5]})"), "silkPetals.petal", kKeys},
        {petals(petal("[0, 0.5]", "[0.5, 0.5]", "[1, 0.5]", R"("width": 0.2, "speed": 1)")), "silkPetals.petal", kKeys},
        {petals(petal("[0.1]")), "silkPetals.start", "two viewport coordinates required"},
        {petals(petal("[0.1, 0.5, 0]")), "silkPetals.start", "two viewport coordinates required"},
        {petals(petal("[0.1, 1.7]")), "start", kNumeric},
        {petals(petal("0.1")), "start", kArray},
        {petals(petal("[0, 0.5]", "[0.5]")), "silkPetals.control", "two viewport coordinates required"},
        {petals(petal("[0, 0.5]", "[0.5, 0.5]", "[-0.7, 0.5]")), "end", kNumeric},
        {petals(petal("[0, 0.5]", "[0, 0.5]")), "silkPetals.petal", centreline},
        {petals(petal("[0.3, 0.5]", "[0.5, 0.9]", "[0.7, 0.5]")), "silkPetals.petal", centreline},
        {petals(petal("[0.3, 0.5]", "[0, 0.9]", "[1, 0.5]")), "silkPetals.petal", advance},
        {petals(petal("[0, 0.5]", "[0.5, 0.5]", "[1, 0.5]", R"("width": 0.43)")), "width", kNumeric},
        {petals(petal("[0, 0.5]", "[0.5, 0.5]", "[1, 0.5]", R"("width": 0.2, "taper": 0.69)")), "taper", kNumeric},
        {petals(petal("[0, 0.5]", "[0.5, 0.5]", "[1, 0.5]", R"("width": 0.2, "phase": 6.3)")), "phase", kNumeric},
        // Skew is read before offset and phase.
        {petals(petal("[0, 0.5]", "[0.5, 0.5]", "[1, 0.5]", R"("width": 0.2, "offset": 1, "skew": 2)")), "skew",
         kNumeric},
        {R"({"driftCycles": 0})", "driftCycles", kNumeric},
        {R"({"driftCycles": 41})", "driftCycles", kNumeric},
        {R"({"driftCycles": 2.5})", "driftCycles", kNumeric},
        {R"({"driftCycles": 40})", "", ""},
        {R"({"highlight": [1, 1]})", "silkPetals.highlight", "three encoded RGB components required"},
        {R"({"highlight": [1, 1, 1.2]})", "highlight", kNumeric},
        {R"({"bloom": 0})", "", ""},
        {R"({"bloom": 0.51})", "bloom", kNumeric},
        {R"({"edgeWidth": "thin"})", "edgeWidth", kNumeric},
        // Petals first, then the numbers in table order, then the cycles, then the highlight.
        {R"({"alpha": 1, "petals": []})", "silkPetals.petals", sheets},
        {R"({"colorSlide": 1, "alpha": 1})", "alpha", kNumeric},
        {R"({"rollCycles": 0, "colorSlide": 1})", "colorSlide", kNumeric},
        {R"({"highlight": [2, 2, 2], "colorCycles": 0})", "colorCycles", kNumeric},
    };
    expectRows(SilkPetals::uniformBlock, rows);
}

TEST(SilkPetalsTest, DeclaresTheBloomPass) {
    ASSERT_TRUE(SilkPetals::extraPass.has_value());
    EXPECT_EQ(SilkPetals::extraPass->function, "silkBloom");
    EXPECT_EQ(SilkPetals::extraPass->scale, 0.5);
    EXPECT_EQ(SilkPetals::extraPass->gain, 1.0f);
}

}  // namespace
}  // namespace zorvik
