// What single field styles promise about their pixels, read from the forms target: opacity,
// transparency away from their light, and the places that must stay exactly black. Each rule
// holds on both backends: the GL pass and, where the style has one, its CPU form.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>
#include <string>

#include "tests/core/zones/field_cpu_support.h"

namespace zorvik {
namespace {

using testing::FieldBackend;
using testing::kTau;
using testing::StyleFrame;

// Each test runs once per backend from GetParam(), and every helper sends its render or readback
// to that backend, so one test body checks both the GL pass and the CPU form.
class FieldStyleRulesTest : public ::testing::TestWithParam<FieldBackend> {
protected:
    // False (and the test is to be skipped) when the backend cannot draw the style.
    bool draws(const std::string& style) const {
        // GL can draw every style here; the CPU backend only draws styles for which
        // testing::hasCpuForm answers true.
        return GetParam() == FieldBackend::gl || testing::hasCpuForm(style);
    }
    testing::Forms formsAtPhase(const V2FieldPass& pass, float phase) const {
        return testing::formsOn(GetParam(), pass, phase);
    }
    testing::Forms formsAtTime(const V2FieldPass& pass, double time) const {
        // Turns a time in seconds into a loop phase with V2FieldCommon::phase and the spec's own
        // period, then reads the forms as formsAtPhase does.
        return formsAtPhase(pass, V2FieldCommon::phase(time, pass.model()->spec.period));
    }
    std::vector<std::uint8_t> renderAtPhase(const V2FieldPass& pass, float phase) const {
        return testing::frameAtPhase(GetParam(), pass, phase);
    }
};

// GTEST_SKIP returns from the test body, so a style without a CPU form is reported as skipped on
// the CPU backend instead of failing; the macro must come before any rendering.
#define REQUIRE_STYLE(style) \
    if (!draws(style)) GTEST_SKIP() << style << " has no CPU form"

TEST_P(FieldStyleRulesTest, SoftMeshIsOpaqueWhateverTheComposite) {
    REQUIRE_STYLE("softMesh");
    testing::FieldEntry entry;
    entry.style = "softMesh";
    // Every count and harmonic is set high, so opacity cannot rest on a calm configuration.
    entry.parameters = R"({"forms": 4, "softness": 1, "drift": 0.25, "rim": 0.5, "harmonics": [8, 8, 8, 8]})";
    // A "screen" composite over half the width still has to give full coverage.
    entry.composite = "screen";
    entry.region = R"({"left": 0, "top": 0, "right": 0.5, "bottom": 1})";
    const auto pass = testing::makePass(entry, 64, 36);
    const auto forms = formsAtTime(*pass, 1.5);
    // Starting at 3 and stepping by 4 visits only the alpha of each texel; all 64 × 36 = 2304 must
    // be exactly 1.
    for (std::size_t i = 3; i < forms.values.size(); i += 4) ASSERT_EQ(forms.values[i], 1.0f);
}

TEST_P(FieldStyleRulesTest, AirglowIsTransparentFarFromTheLimbUnlessOpaque) {
    REQUIRE_STYLE("airglow");
    // The limb runs near the top; the flare sits at the left; the bottom-right corner is far from
    // both.
    const std::string parameters = R"({"curve": [0.1, 0, 0, 0, 0], "flareU": 0, "flareWidth": 0.05})";
    for (const std::string& composite : {std::string("over"), std::string("opaque")}) {
        SCOPED_TRACE(composite);
        testing::FieldEntry entry;
        entry.style = "airglow";
        entry.parameters = parameters;
        entry.composite = composite;
        entry.renderScale = 1;
        const auto pass = testing::makePass(entry, 64, 36);
        const auto forms = formsAtTime(*pass, 2);
        // With renderScale 1 the forms are 64 × 36, so (63, 35) is the last texel, the
        // bottom-right corner.
        const float* corner = forms.at(63, 35);
        if (composite == "over") {
            for (int c = 0; c < 4; ++c) EXPECT_EQ(corner[c], 0.0f) << c;
        } else {
            // An opaque field fills the corner with the ground. Red and blue are compared after
            // decodeSRGB, so the forms hold linear values, and alpha must be exactly 1.
            const FieldVector ground = pass->model()->spec.ground;
            EXPECT_NEAR(corner[0], testing::decodeSRGB(ground.x), 2e-3);
            EXPECT_NEAR(corner[2], testing::decodeSRGB(ground.z), 2e-3);
            EXPECT_EQ(corner[3], 1.0f);
        }
        // On the limb the shell shows.
        EXPECT_GT(forms.at(32, 3)[3], 0.03f);
    }
}

// A small frame of `style`: forms at 160 × 90.
StyleFrame smallFrame(const std::string& style, const std::string& parameters, const std::string& composite) {
    StyleFrame f;
    f.style = style;
    f.parameters = parameters;
    f.composite = composite;
    // At the default renderScale of 0.5, 320 × 180 gives forms of 160 × 90.
    f.width = 320;
    f.height = 180;
    return f;
}

// The forms texel under the point at (u, v) of the domain, in fractions of its width and height.
const float* texelAt(const testing::Forms& forms, double u, double v) {
    // Truncates toward zero: u = 0.62 on 160 texels picks column 99.
    return forms.at(static_cast<int>(u * forms.width), static_cast<int>(v * forms.height));
}

void expectOpaqueBlack(const float* texel) {
    // Exact equality: these places must be pure black with full coverage, not merely dark.
    EXPECT_EQ(texel[0], 0.0f);
    EXPECT_EQ(texel[1], 0.0f);
    EXPECT_EQ(texel[2], 0.0f);
    EXPECT_EQ(texel[3], 1.0f);
}

TEST_P(FieldStyleRulesTest, AuroraVeilLeavesEverythingBelowItsHemsTransparent) {
    REQUIRE_STYLE("auroraVeil");
    for (const std::string altitude : {"0.02", "0.1", "0.25"}) {
        SCOPED_TRACE(altitude);
        // Must match the "folds" value in the JSON below, since it feeds the bound.
        const double folds = 1.6;
        const auto pass = testing::stylePass(smallFrame(
            "auroraVeil", R"({"stars": 0, "folds": 1.6, "drift": 0.22, "altitude": )" + altitude + "}", "over"));
        // The lowest a hem reaches (field y grows downward), plus the width of its soft base.
        const double lowest =
            -0.14 + 0.14 * 2 - std::stod(altitude) + 0.10 + 0.07 + 0.035 * folds + 0.035 + 0.048;
        for (const float phase : {0.0f, 2.0f, 4.5f}) {
            const auto forms = formsAtPhase(*pass, phase);
            float shown = 0;
            int rowsBelow = 0;
            for (int y = 0; y < forms.height; ++y) {
                // Row centres map to field y from −0.5 at the top to +0.5 at the bottom; row 80 of
                // 90 gives 80.5 / 90 − 0.5 ≈ 0.394.
                const double fieldY = (y + 0.5) / forms.height - 0.5;
                // The 0.01 margin keeps rows right at the bound out of the check.
                if (fieldY > lowest + 0.01) ++rowsBelow;
                for (int x = 0; x < forms.width; ++x) {
                    const float* p = forms.at(x, y);
                    if (fieldY > lowest + 0.01) {
                        ASSERT_EQ(p[3], 0.0f) << x << ", " << y;
                        // Transparent rows must also carry no colour, as premultiplied texels
                        // would.
                        ASSERT_EQ(p[0] + p[1] + p[2], 0.0f) << x << ", " << y;
                    }
                    shown = std::max(shown, p[3]);
                }
            }
            // Even at altitude 0.02, where the bound is 0.429 + 0.01, the last rows (up to ≈
            // 0.494) lie below it, so the check never passes on no rows.
            EXPECT_GT(rowsBelow, 0);
            EXPECT_GT(shown, 0.3f) << "the curtains show above their hems";
        }
    }
}

TEST_P(FieldStyleRulesTest, EclipseDiskIsOpaqueBlackOverThePainting) {
    REQUIRE_STYLE("eclipse");
    for (const std::string& parameters :
         {std::string("{}"), std::string(R"({"centerX": 0.25, "centerY": 0.85, "radius": 0.24, "intensity": 1.5})")}) {
        SCOPED_TRACE(parameters);
        const auto pass = testing::stylePass(smallFrame("eclipse", parameters, "over"));
        // The default parameters put the disk near (0.62, 0.42); the second set moves it to its
        // centerX and centerY.
        const bool moved = parameters != "{}";
        for (const float phase : {0.0f, 1.0f, 3.5f}) {
            const auto forms = formsAtPhase(*pass, phase);
            expectOpaqueBlack(texelAt(forms, moved ? 0.25 : 0.62, moved ? 0.85 : 0.42));
        }
    }
}

TEST_P(FieldStyleRulesTest, EclipseDiskCentreOnATexelCentreIsBlackToo) {
    REQUIRE_STYLE("eclipse");
    // An odd forms size puts a texel centre exactly on the disk centre, where the angle of the
    // point has no direction.
    StyleFrame f = smallFrame("eclipse", R"({"centerX": 0.5, "centerY": 0.5})", "over");
    // With renderScale 1 the forms are 161 × 91, so texel (80, 45) has its centre at (80.5 / 161,
    // 45.5 / 91) = (0.5, 0.5), the disk centre.
    f.width = 161;
    f.height = 91;
    f.renderScale = 1;
    const auto forms = formsAtPhase(*testing::stylePass(f), 1.0f);
    expectOpaqueBlack(forms.at(80, 45));
}

TEST_P(FieldStyleRulesTest, EclipseWithoutItsBeadIgnoresTheBeadCycles) {
    REQUIRE_STYLE("eclipse");
    // Renders two frames at phase 0.3 that differ only in beadCycles, 3 against 6.
    const auto frames = [this](const std::string& bead) {
        std::vector<std::vector<std::uint8_t>> out;
        for (const std::string cycles : {"3", "6"}) {
            const auto pass = testing::stylePass(
                smallFrame("eclipse", R"({"bead": )" + bead + R"(, "beadCycles": )" + cycles + "}", "over"));
            out.push_back(renderAtPhase(*pass, 0.3f));
        }
        return out;
    };
    const auto without = frames("0");
    EXPECT_EQ(without[0], without[1]);
    const auto with = frames("1");
    // With the bead on, the cycle count must show in the bytes, so the equality above is not
    // empty.
    EXPECT_NE(with[0], with[1]) << "the bead shows at different times";
}

TEST_P(FieldStyleRulesTest, EventHorizonShadowCentreIsExactlyBlack) {
    REQUIRE_STYLE("eventHorizon");
    // The default centre, plus two sets that give every listed parameter different values; each
    // case names where the shadow centre must fall.
    const struct {
        std::string parameters;
        double u, v;
    } cases[] = {
        {"{}", 0.55, 0.52},
        {R"({"radius": 0.1, "diskSpan": 0.7, "inclination": 0.14, "lensWidth": 0.024, "exposure": 0.5, "doppler": 0,
             "glow": 0, "stars": 0, "wobble": 0, "ringWidth": 0.001, "streamContrast": 0, "breath": 0, "skyGrain": 0,
             "streamCycles": 1, "breathCycles": 1, "wobbleCycles": 1, "centerU": 0.4, "centerV": 0.4,
             "tiltDegrees": -15, "turbulence": 0})",
         0.4, 0.4},
        {R"({"radius": 0.23, "diskSpan": 1.05, "inclination": 0.32, "lensWidth": 0.08, "exposure": 3, "doppler": 0.8,
             "glow": 1.5, "stars": 1, "wobble": 0.012, "ringWidth": 0.004, "streamContrast": 1, "breath": 0.35,
             "skyGrain": 0.025, "streamCycles": 4, "breathCycles": 4, "wobbleCycles": 3, "centerU": 0.6,
             "centerV": 0.6, "tiltDegrees": 15, "turbulence": 1})",
         0.6, 0.6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameters);
        // The centre must be opaque black whether the field replaces the painting or lies over it.
        for (const std::string composite : {"opaque", "over"}) {
            const auto pass = testing::stylePass(smallFrame("eventHorizon", c.parameters, composite));
            for (const float phase : {0.0f, 2.5f}) {
                const auto forms = formsAtPhase(*pass, phase);
                expectOpaqueBlack(texelAt(forms, c.u, c.v));
            }
        }
    }
}

TEST_P(FieldStyleRulesTest, EventHorizonDopplerBrightensTheApproachingLeftSide) {
    REQUIRE_STYLE("eventHorizon");
    // Untilted, so the left half of the frame is exactly the approaching side.
    const auto halves = [this](const std::string& doppler) {
        const auto pass = testing::stylePass(
            smallFrame("eventHorizon", R"({"tiltDegrees": 0, "centerU": 0.5, "doppler": )" + doppler + "}", "opaque"));
        const auto forms = formsAtPhase(*pass, 1.0f);
        std::array<double, 2> sums{};
        for (int y = 0; y < forms.height; ++y)
            for (int x = 0; x < forms.width; ++x) {
                const float* p = forms.at(x, y);
                // Adds r + g + b into the left half when 2x < width (columns 0 to 79 of 160), else
                // into the right.
                sums[2 * x < forms.width ? 0 : 1] += p[0] + p[1] + p[2];
            }
        return sums;
    };
    const auto even = halves("0");
    const auto strong = halves("0.8");
    // Doppler 0.8 must raise the left half's sum by more than 5% and lower the right half's by
    // more than 5%, against doppler 0.
    EXPECT_GT(strong[0], even[0] * 1.05);
    EXPECT_LT(strong[1], even[1] * 0.95);
}

// Each test runs on both backends, named through testing::backendName.
INSTANTIATE_TEST_SUITE_P(Backends, FieldStyleRulesTest, ::testing::Values(FieldBackend::gl, FieldBackend::cpu),
                         testing::backendName);

}  // namespace
}  // namespace zorvik
