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

#include "base/files.h"
#include "platform/graphics/image_decoder.h"
#include "platform/graphics/png_encode.h"
#include "tests/core/zones/field_styles_support.h"

namespace zorvik {
namespace {

using testing::formsAtPhase;
using testing::kTau;
using testing::StyleFrame;

using testing::StyleRow;
// The table of styles: each parameterized test below runs once per row, and
// HasOneRowPerRegisteredStyle checks the table against the registry.
const auto& kRows = testing::kStyleRows;

// The path is built under ZORVIK_FIXTURES_DIR; for example, the name "x_over" gives
// <fixtures>/fields/x_over.png.
std::filesystem::path fixturePath(const std::string& name) {
    return std::filesystem::path(ZORVIK_FIXTURES_DIR) / "fields" / (name + ".png");
}

// Writing is on only for the exact value "1"; an unset variable, or any other value such as
// "true", leaves the fixtures read-only.
bool writingFixtures() {
    const char* value = std::getenv("ZORVIK_WRITE_FIELD_FIXTURES");
    return value && std::string(value) == "1";
}

// Rows are tightly packed at 4 bytes per pixel, so a 160-pixel-wide frame gives 640 bytes per row,
// and the byte vector moves into the image.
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
    // The byte count must be exactly width × height × 4, because the comparison loop below indexes
    // the render with that layout.
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(frame.width) * frame.height * 4);
    const auto path = fixturePath(fixture);
    // The fixture is written before the existence check, so a writing run then compares the frame
    // with the file it just wrote.
    if (writingFixtures()) writeFixture(path, frame.width, frame.height, bytes);
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " missing: write it with ZORVIK_WRITE_FIELD_FIXTURES=1";
    const ImageRef reference = ImageSource::open(readFileCapped(path, 8 << 20)).createImage();
    ASSERT_EQ(reference->width(), frame.width);
    ASSERT_EQ(reference->height(), frame.height);
    // worst is the largest channel difference over the whole frame; loose counts the pixels whose
    // own worst channel differs by more than 2.
    int worst = 0;
    std::size_t loose = 0;
    for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t* expected = reference->row(y);
        for (int x = 0; x < frame.width; ++x) {
            int pixel = 0;
            // A pixel's difference is its largest absolute channel difference: channels off by 1,
            // 3, 0 and 0 give 3, which counts as loose.
            for (int c = 0; c < 4; ++c)
                pixel = std::max(pixel, std::abs(expected[4 * x + c] -
                                                  bytes[(static_cast<std::size_t>(y) * frame.width + x) * 4 + c]));
            worst = std::max(worst, pixel);
            if (pixel > 2) ++loose;
        }
    }
    EXPECT_LE(worst, 8);
    // Loose pixels may be at most one in a thousand: a 160 × 90 frame of 14400 pixels allows 14.
    EXPECT_LE(loose * 1000, static_cast<std::size_t>(frame.width) * frame.height) << loose << " pixels beyond 2";
}

class FieldStylesTest : public ::testing::TestWithParam<StyleRow> {
protected:
    void SetUp() override {
        // A style without shader text is skipped rather than failed, for every test in this suite.
        if (!testing::styleDraws(GetParam().style)) GTEST_SKIP() << GetParam().style << " has no shader text";
    }
    // Width and height keep the StyleFrame defaults; only the style, the parameters and the
    // composite are set.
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
    // Only styles that emit coverage have a second reference, rendered with the "over" composite
    // and stored under the fixture name plus "_over".
    if (row.emitsCoverage) expectMatchesReference(frame("{}", "over"), std::string(row.fixture) + "_over");
}

TEST_P(FieldStylesTest, LoopClosesAtTwoPi) {
    // Both the style's defaults "{}" and the row's maxima string must close the loop.
    for (const std::string& parameters : {std::string("{}"), std::string(GetParam().maxima)}) {
        SCOPED_TRACE(parameters);
        const auto pass = testing::stylePass(small(parameters));
        // Phase 0 and phase 2π may differ by at most one code in any channel.
        EXPECT_LE(test::maxChannelDifference(testing::renderAtPhase(*pass, 0), testing::renderAtPhase(*pass, kTau)), 1);
    }
}

TEST_P(FieldStylesTest, IsDeterministicAndUsesTheSeed) {
    StyleFrame f = small();
    const auto pass = testing::stylePass(f);
    const auto first = testing::renderAtPhase(*pass, kTau / 3);
    // A second pass built from the same frame must give byte-identical output at the same phase.
    EXPECT_EQ(first, testing::renderAtPhase(*testing::stylePass(f), kTau / 3));
    // Half a radian later the frame must change by more than 3 codes, or the style would pass the
    // determinism check by standing still.
    EXPECT_GT(test::maxChannelDifference(first, testing::renderAtPhase(*pass, kTau / 3 + 0.5f)), 3) << "it moves";
    // Only the seed changes here, so a difference at the same phase shows that the seed reaches
    // the output.
    f.seed = 9;
    EXPECT_GT(test::maxChannelDifference(first, testing::renderAtPhase(*testing::stylePass(f), kTau / 3)), 3);
}

TEST_P(FieldStylesTest, FormsStayFiniteAndWithinTheirCoverage) {
    const StyleRow& row = GetParam();
    // Styles without coverage are checked under "opaque", since "over" only matters for those that
    // emit it.
    const std::string composite = row.emitsCoverage ? "over" : "opaque";
    for (const std::string& parameters : {std::string("{}"), std::string(row.maxima)}) {
        const auto pass = testing::stylePass(small(parameters, composite));
        for (const float phase : {0.0f, 1.3f, 4.0f}) {
            SCOPED_TRACE(parameters + " at " + std::to_string(phase));
            const auto forms = formsAtPhase(*pass, phase);
            // The forms are four floats per texel, so i steps texel by texel and i / 4 names the
            // texel in failure messages.
            for (std::size_t i = 0; i < forms.values.size(); i += 4) {
                const float* p = &forms.values[i];
                ASSERT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) && std::isfinite(p[3]))
                    << "texel " << i / 4;
                if (row.colourWithinCoverage) {
                    // Each of the first three values must not exceed the fourth, and the fourth
                    // must be at most 1.
                    ASSERT_TRUE(p[0] <= p[3] && p[1] <= p[3] && p[2] <= p[3] && p[3] <= 1.0f) << "texel " << i / 4;
                }
            }
        }
    }
}

TEST_P(FieldStylesTest, StaysOpaqueUnderOverUnlessItEmitsCoverage) {
    // Styles that emit coverage pass here without checks; their coverage is bounded by
    // FormsStayFiniteAndWithinTheirCoverage instead.
    if (GetParam().emitsCoverage) return;
    const auto pass = testing::stylePass(small(GetParam().maxima, "over"));
    const auto forms = formsAtPhase(*pass, 2.0f);
    // Starting at index 3 and stepping by 4 visits only the fourth value of each texel, and each
    // must be exactly 1.
    for (std::size_t i = 3; i < forms.values.size(); i += 4) ASSERT_EQ(forms.values[i], 1.0f) << "texel " << i / 4;
}

INSTANTIATE_TEST_SUITE_P(Styles, FieldStylesTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<StyleRow>& info) { return std::string(info.param.style); });

// Both lists are sorted and compared whole, so a missing row, an extra row or a duplicated name
// fails.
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
