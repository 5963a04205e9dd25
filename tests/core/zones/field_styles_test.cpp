// Every field style through its pass, one row each: reference frames, loop closure at a phase of
// 2π, determinism and use of the seed, finite forms, and what each promises about coverage.
// Rules that belong to one style alone live in field_style_rules_test.cpp.
//
// Reference frames are made by this implementation, looked at, and committed: run the test with
// ZORVIK_WRITE_FIELD_FIXTURES=1 to (re)write tests/fixtures/fields/<fixture>[_over].png.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "platform/graphics/image_decoder.h"
#include "platform/graphics/png_encode.h"
#include "tests/core/zones/field_styles_support.h"

namespace zorvik {
namespace {

using testing::formsAtPhase;
using testing::kTau;
using testing::StyleFrame;

struct StyleRow {
    const char* style;
    const char* fixture;        // tests/fixtures/fields/<fixture>.png, and <fixture>_over.png
    bool emitsCoverage;         // drawn "over" the painting too; the others stay opaque under "over"
    bool colourWithinCoverage;  // premultiplied: no channel above the coverage
    const char* maxima;         // every count and cycle at its maximum
};

// clang-format off
const StyleRow kRows[] = {
    {"softMesh",        "soft_mesh",         false, true, R"({"forms": 5, "drift": 0.25, "rim": 0.5, "harmonics": [8, 8, 8, 8, 8]})"},
    {"airglow",         "airglow",           true,  true, R"({"intensity": 2, "waveCycles": 12, "breathCycles": 12, "flareCycles": 12})"},
    {"auroraVeil",      "aurora_veil",       true,  true, R"({"curtains": 3, "intensity": 2, "drift": 0.22, "folds": 1.6, "rays": 1, "stars": 1, "harmonics": [4, 4, 4]})"},
    {"contourFlow",     "contour_flow",      false, true, R"({"levels": 40, "drift": 0.05, "morph": 0.16, "glow": 0.4, "terrainCycles": 3, "lightCycles": 6})"},
    {"darkChromeWaves", "dark_chrome_waves", false, true, R"({"sheets": 5, "wave": 0.24, "drift": 0.12, "exposure": 1.4, "warmLight": 0.18, "harmonics": [3, 3, 3, 3, 3]})"},
    {"eclipse",         "eclipse",           true,  true, R"({"intensity": 1.5, "rotationCycles": 4, "breathCycles": 6, "streamerCycles": 4, "beadCycles": 6})"},
    {"eventHorizon",    "event_horizon",     false, true, R"({"exposure": 3, "wobble": 0.012, "streamCycles": 4, "breathCycles": 4, "wobbleCycles": 3})"},
    {"lavaDrift",       "lava_drift",        true,  true, R"({"blobs": 6, "radius": 0.44, "rise": 0.24, "drift": 0.14, "stretch": 0.32, "softness": 0.015, "heat": 1.4, "depth": 0.8, "sheen": 1.2, "harmonics": [3, 3, 3, 3, 3, 3]})"},
    {"nebulaDrift",     "nebula_drift",      true,  true, R"({"layers": 4, "cloudScale": 4, "density": 2, "drift": 0.18, "morph": 0.6, "exposure": 1.8, "stars": 1, "twinkle": 0.2, "harmonics": [4, 4, 4, 4]})"},
    {"pastelMesh",      "pastel_mesh",       false, true, R"({"forms": 6, "radius": 0.8, "drift": 0.22, "morph": 0.3, "colorSlide": 0.22, "depth": 0.16, "vignette": 0.08, "harmonics": [4, 4, 4, 4, 4, 4]})"},
    {"prismBeams",      "prism_beams",       true,  true, R"({"beams": 4, "width": 0.24, "dispersion": 1.5, "intensity": 1.5, "sweep": 0.24, "breath": 0.3, "haze": 1, "dust": 1, "warmAccent": 0.4, "harmonics": [6, 6, 6, 6]})"},
    {"silkPetals",      "silk_petals",       false, false, R"({"petals": [)"
                                                       R"({"start": [0.05, 1.3], "control": [0.85, 0.85], "end": [1.15, 0.12], "width": 0.3},)"
                                                       R"({"start": [-0.25, 1.1], "control": [-0.03, 0.45], "end": [0.35, 0.22], "width": 0.34},)"
                                                       R"({"start": [-0.1, 1.15], "control": [0.35, 0.55], "end": [0.72, 0.18], "width": 0.38},)"
                                                       R"({"start": [0.03, 1.4], "control": [0.52, 0.93], "end": [0.9, 0.6], "width": 0.24},)"
                                                       R"({"start": [0.1, 0.2], "control": [0.5, 0.5], "end": [0.9, 0.3], "width": 0.42, "taper": 1.8, "skew": 1.8, "offset": 0.5, "phase": 6.28},)"
                                                       R"({"start": [1.5, -0.5], "control": [0.8, 0.2], "end": [-0.5, 1.5], "width": 0.05, "taper": 0.7, "skew": 1}],)"
                                                       R"( "alpha": 0.8, "edgeGlow": 1, "edgeWidth": 0.04, "drift": 0.08, "fold": 2, "widthPhase": 0.05, "bloom": 0.5,)"
                                                       R"( "lightRoll": 1.5, "breath": 0.25, "foldBreath": 0.3, "colorSlide": 0.4,)"
                                                       R"( "driftCycles": 40, "rollCycles": 40, "breathCycles": 40, "colorCycles": 40})"},
};
// clang-format on

std::filesystem::path fixturePath(const std::string& name) {
    return std::filesystem::path(ZORVIK_FIXTURES_DIR) / "fields" / (name + ".png");
}

bool writingFixtures() {
    const char* value = std::getenv("ZORVIK_WRITE_FIELD_FIXTURES");
    return value && std::string(value) == "1";
}

void writeFixture(const std::filesystem::path& path, int width, int height, std::vector<std::uint8_t> bgra) {
    Image::Description d;
    d.width = width;
    d.height = height;
    d.bytesPerRow = static_cast<std::size_t>(width) * 4;
    writePNG(path, *Image::make(d, std::move(bgra)));
}

// The frame against its reference: within 2 codes per channel on 99.9 % of the pixels and 8
// anywhere, since LLVM versions differ in the last bits of the transcendental functions.
void expectMatchesReference(const StyleFrame& frame, const std::string& fixture) {
    SCOPED_TRACE(fixture);
    const auto pass = testing::stylePass(frame);
    // A third of the 60-second period, through the scene clock as a zone would run it.
    auto bytes = testing::render(*pass, 20);
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(frame.width) * frame.height * 4);
    const auto path = fixturePath(fixture);
    if (writingFixtures()) writeFixture(path, frame.width, frame.height, bytes);
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " missing: write it with ZORVIK_WRITE_FIELD_FIXTURES=1";
    const ImageRef reference = ImageSource::open(readFileCapped(path, 8 << 20)).createImage();
    ASSERT_EQ(reference->width(), frame.width);
    ASSERT_EQ(reference->height(), frame.height);
    int worst = 0;
    std::size_t loose = 0;
    for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t* expected = reference->row(y);
        for (int x = 0; x < frame.width; ++x) {
            int pixel = 0;
            for (int c = 0; c < 4; ++c)
                pixel = std::max(pixel, std::abs(expected[4 * x + c] -
                                                  bytes[(static_cast<std::size_t>(y) * frame.width + x) * 4 + c]));
            worst = std::max(worst, pixel);
            if (pixel > 2) ++loose;
        }
    }
    EXPECT_LE(worst, 8);
    EXPECT_LE(loose * 1000, static_cast<std::size_t>(frame.width) * frame.height) << loose << " pixels beyond 2";
}

class FieldStylesTest : public ::testing::TestWithParam<StyleRow> {
protected:
    void SetUp() override {
        if (!testing::styleDraws(GetParam().style)) GTEST_SKIP() << GetParam().style << " has no shader text";
    }
    StyleFrame frame(std::string parameters = "{}", std::string composite = "opaque") const {
        StyleFrame f;
        f.style = GetParam().style;
        f.parameters = std::move(parameters);
        f.composite = std::move(composite);
        return f;
    }
    // Small frames for the checks that render many times.
    StyleFrame small(std::string parameters = "{}", std::string composite = "opaque") const {
        StyleFrame f = frame(std::move(parameters), std::move(composite));
        f.width = 160;
        f.height = 90;
        return f;
    }
};

TEST_P(FieldStylesTest, MatchesItsReferenceFrames) {
    const StyleRow& row = GetParam();
    expectMatchesReference(frame(), row.fixture);
    if (row.emitsCoverage) expectMatchesReference(frame("{}", "over"), std::string(row.fixture) + "_over");
}

TEST_P(FieldStylesTest, LoopClosesAtTwoPi) {
    for (const std::string& parameters : {std::string("{}"), std::string(GetParam().maxima)}) {
        SCOPED_TRACE(parameters);
        const auto pass = testing::stylePass(small(parameters));
        EXPECT_LE(testing::maxDifference(testing::renderAtPhase(*pass, 0), testing::renderAtPhase(*pass, kTau)), 1);
    }
}

TEST_P(FieldStylesTest, IsDeterministicAndUsesTheSeed) {
    StyleFrame f = small();
    const auto pass = testing::stylePass(f);
    const auto first = testing::renderAtPhase(*pass, kTau / 3);
    EXPECT_EQ(first, testing::renderAtPhase(*testing::stylePass(f), kTau / 3));
    EXPECT_GT(testing::maxDifference(first, testing::renderAtPhase(*pass, kTau / 3 + 0.5f)), 3) << "it moves";
    f.seed = 9;
    EXPECT_GT(testing::maxDifference(first, testing::renderAtPhase(*testing::stylePass(f), kTau / 3)), 3);
}

TEST_P(FieldStylesTest, FormsStayFiniteAndWithinTheirCoverage) {
    const StyleRow& row = GetParam();
    const std::string composite = row.emitsCoverage ? "over" : "opaque";
    for (const std::string& parameters : {std::string("{}"), std::string(row.maxima)}) {
        const auto pass = testing::stylePass(small(parameters, composite));
        for (const float phase : {0.0f, 1.3f, 4.0f}) {
            SCOPED_TRACE(parameters + " at " + std::to_string(phase));
            const auto forms = formsAtPhase(*pass, phase);
            for (std::size_t i = 0; i < forms.values.size(); i += 4) {
                const float* p = &forms.values[i];
                ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) && std::isfinite(p[3]))
                    << "texel " << i / 4;
                if (row.colourWithinCoverage) {
                    ASSERT_TRUE(p[0] <= p[3] && p[1] <= p[3] && p[2] <= p[3] && p[3] <= 1.0f) << "texel " << i / 4;
                }
            }
        }
    }
}

TEST_P(FieldStylesTest, StaysOpaqueUnderOverUnlessItEmitsCoverage) {
    if (GetParam().emitsCoverage) return;
    const auto pass = testing::stylePass(small(GetParam().maxima, "over"));
    const auto forms = formsAtPhase(*pass, 2.0f);
    for (std::size_t i = 3; i < forms.values.size(); i += 4) ASSERT_EQ(forms.values[i], 1.0f) << "texel " << i / 4;
}

INSTANTIATE_TEST_SUITE_P(Styles, FieldStylesTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<StyleRow>& info) { return std::string(info.param.style); });

TEST(FieldStylesTableTest, HasOneRowPerRegisteredStyle) {
    std::vector<std::string> registered, rows;
    for (const V2FieldStyle& style : V2FieldRegistry::styles()) registered.emplace_back(style.name);
    for (const StyleRow& row : kRows) rows.emplace_back(row.style);
    std::sort(registered.begin(), registered.end());
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, registered);
}

}  // namespace
}  // namespace zorvik
