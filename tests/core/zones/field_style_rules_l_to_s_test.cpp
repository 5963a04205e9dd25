// What lava drift, nebula drift, prism beams and silk petals each promise about their pixels:
// parameters that must change nothing where they have no say, places that must stay transparent
// or opaque, lava drift's own grain, and silk petals' bloom target. Each rule holds on both
// backends: the GL pass and the style's CPU form. Styles aurora veil to event horizon keep theirs
// in field_style_rules_test.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/fields/v2_field_cpu.h"
#include "tests/core/zones/field_cpu_support.h"

namespace zorvik {
namespace {

using testing::FieldBackend;
using testing::kTau;
using testing::StyleFrame;

class FieldStyleRulesLToSTest : public ::testing::TestWithParam<FieldBackend> {
protected:
    testing::Forms formsAtPhase(const V2FieldPass& pass, float phase) const {
        return testing::formsOn(GetParam(), pass, phase);
    }
    std::vector<std::uint8_t> renderAtPhase(const V2FieldPass& pass, float phase) const {
        return testing::frameAtPhase(GetParam(), pass, phase);
    }
    std::vector<std::uint8_t> frameAt(const StyleFrame& frame, float phase) const {
        return renderAtPhase(*testing::stylePass(frame), phase);
    }
    // The grain a frame carries: the same frame with and without grain, channel by channel.
    std::vector<int> grainOf(const StyleFrame& frame, float phase) const;
    // The extra (bloom) target after a frame at `phase`, r, g, b, a per texel.
    std::vector<float> extraAtPhase(const V2FieldPass& pass, float phase) const;
};

StyleFrame tinyFrame(const std::string& style, const std::string& parameters = "{}",
                      const std::string& composite = "opaque") {
    StyleFrame f;
    f.style = style;
    f.parameters = parameters;
    f.composite = composite;
    f.width = 160;
    f.height = 90;
    return f;
}


// Pairs of parameter sets that must give byte-identical frames, and pairs that must not (so the
// first kind cannot pass by a parameter that never reaches the shader).
struct SameFrameCase {
    const char* name;
    const char* style;
    const char* composite;
    float phase;
    const char* parameters;
    const char* other;
    bool same;
};

TEST_P(FieldStyleRulesLToSTest, ParametersChangeTheFrameOnlyWhereTheyHaveASay) {
    // clang-format off
    const SameFrameCase cases[] = {
        // Every blob sits on its anchor at the start of the loop, whatever its orbit.
        {"lava at phase 0", "lavaDrift", "opaque", 0, "{}",
         R"({"rise": 0.24, "drift": 0.14, "harmonics": [1, 3, 3, 1, 2]})", true},
        {"lava over at phase 0", "lavaDrift", "over", 0, R"({"blobs": 6})",
         R"({"blobs": 6, "rise": 0.06, "drift": 0.02, "harmonics": [3, 3, 1, 1, 2, 2]})", true},
        {"lava later", "lavaDrift", "opaque", kTau / 3, "{}",
         R"({"rise": 0.24, "drift": 0.14, "harmonics": [1, 3, 3, 1, 2]})", false},
        // Without stars there is nothing to twinkle.
        {"nebula without stars", "nebulaDrift", "opaque", 1.7f, R"({"stars": 0, "twinkle": 0})",
         R"({"stars": 0, "twinkle": 0.2})", true},
        {"nebula over without stars", "nebulaDrift", "over", 1.7f, R"({"stars": 0, "twinkle": 0})",
         R"({"stars": 0, "twinkle": 0.2})", true},
        {"nebula with stars", "nebulaDrift", "opaque", 1.7f, R"({"stars": 1, "twinkle": 0})",
         R"({"stars": 1, "twinkle": 0.2})", false},
        // The amber accent belongs to the blended spectrum.
        {"prism separated", "prismBeams", "opaque", 2.2f, R"({"spectrumMode": "separated"})",
         R"({"spectrumMode": "separated", "warmAccent": 0.4})", true},
        {"prism separated over", "prismBeams", "over", 2.2f, R"({"spectrumMode": "separated"})",
         R"({"spectrumMode": "separated", "warmAccent": 0.4})", true},
        {"prism blended", "prismBeams", "opaque", 2.2f, "{}", R"({"warmAccent": 0.4})", false},
        {"prism modes", "prismBeams", "opaque", 2.2f, "{}", R"({"spectrumMode": "separated"})", false},
    };
    // clang-format on
    for (const SameFrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto first = frameAt(tinyFrame(c.style, c.parameters, c.composite), c.phase);
        const auto second = frameAt(tinyFrame(c.style, c.other, c.composite), c.phase);
        if (c.same) {
            EXPECT_EQ(first, second);
        } else {
            EXPECT_GT(test::maxChannelDifference(first, second), 3);
        }
    }
}

TEST_P(FieldStyleRulesLToSTest, NebulaWithoutGasOrStarsIsFullyTransparent) {
    const auto pass = testing::stylePass(tinyFrame("nebulaDrift", R"({"density": 0, "stars": 0})", "over"));
    for (const float phase : {0.0f, 2.5f}) {
        const auto forms = formsAtPhase(*pass, phase);
        for (const float v : forms.values) ASSERT_EQ(v, 0.0f) << phase;
    }
    // Stars alone give some coverage, so the frame above is not empty by accident.
    const auto starry =
        formsAtPhase(*testing::stylePass(tinyFrame("nebulaDrift", R"({"density": 0, "stars": 1})", "over")), 2.5f);
    float most = 0;
    for (std::size_t i = 3; i < starry.values.size(); i += 4) most = std::max(most, starry.values[i]);
    EXPECT_GT(most, 0.05f);
}

TEST_P(FieldStyleRulesLToSTest, PrismBeamsAreOpaqueWhenOpaqueAndFadeOutAwayFromTheBeams) {
    for (const std::string mode : {"blended", "separated"}) {
        SCOPED_TRACE(mode);
        const std::string parameters = R"({"spectrumMode": ")" + mode + R"(", "beams": 4, "intensity": 1.5})";
        const auto opaque = formsAtPhase(*testing::stylePass(tinyFrame("prismBeams", parameters)), 1.0f);
        for (std::size_t i = 3; i < opaque.values.size(); i += 4) ASSERT_EQ(opaque.values[i], 1.0f) << i / 4;
        // Over the painting the coverage is the beams' own: high on them, low far from them.
        const auto over = formsAtPhase(*testing::stylePass(tinyFrame("prismBeams", parameters, "over")), 1.0f);
        float least = 1, most = 0;
        for (std::size_t i = 3; i < over.values.size(); i += 4) {
            least = std::min(least, over.values[i]);
            most = std::max(most, over.values[i]);
        }
        EXPECT_LT(least, 0.05f);
        EXPECT_GT(most, 0.6f);
    }
}

TEST_P(FieldStyleRulesLToSTest, SilkPetalsBloomIsZeroWhenSwitchedOff) {
    for (const std::string bloom : {"0", "0.5"}) {
        SCOPED_TRACE(bloom);
        const auto pass = testing::stylePass(tinyFrame("silkPetals", R"({"bloom": )" + bloom + "}"));
        const auto extra = extraAtPhase(*pass, 1.0f);
        ASSERT_FALSE(extra.empty());
        float most = 0;
        for (const float v : extra) most = std::max(most, v);
        if (bloom == "0") {
            EXPECT_EQ(most, 0.0f);
        } else {
            EXPECT_GT(most, 0.01f);
        }
    }
}

TEST_P(FieldStyleRulesLToSTest, LavaHazeIsAllThatCoversFarFromTheBlobs) {
    // The bottom-left corner lies far from every anchor at the start of the loop.
    const auto forms = formsAtPhase(*testing::stylePass(tinyFrame("lavaDrift", "{}", "over")), 0.0f);
    const float corner = forms.at(1, forms.height - 2)[3];
    EXPECT_GT(corner, 0.0f);
    EXPECT_LE(corner, 0.025f);
    // The first blob's anchor is deep inside lava.
    EXPECT_EQ(forms.at(static_cast<int>(0.16 * forms.width), static_cast<int>(0.30 * forms.height))[3], 1.0f);
}

std::vector<int> FieldStyleRulesLToSTest::grainOf(const StyleFrame& frame, float phase) const {
    const auto plain = frameAt(frame, phase);
    // StyleFrame renders without grain; the same entry with grain 0.03 (about eight codes, so
    // nothing clips at black or white here).
    std::string grained = frame.json();
    grained.replace(grained.find(R"("amount": 0)"), 11, R"("amount": 0.03)");
    const V2FieldSpec spec(SceneNode::decode(grained), 60);
    const Rect whole{0, 0, static_cast<double>(frame.width), static_cast<double>(frame.height)};
    const V2FieldPass pass(spec, nullptr, nullptr, gpu::sharedDevice(), spec.color, V2FieldFinish::native, whole, whole,
                           whole, 1, spec.renderScale);
    const auto noisy = renderAtPhase(pass, phase);
    std::vector<int> grain(plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) grain[i] = noisy[i] - plain[i];
    return grain;
}

TEST_P(FieldStyleRulesLToSTest, LavaGrainIsColouredOutsideTheBlobsAndGreyInside) {
    const StyleFrame frame = tinyFrame("lavaDrift");
    const auto grain = grainOf(frame, 0.0f);
    // One grain value on all three channels moves them alike, up to the rounding of each.
    const auto sameChannels = [&](int x, int y) {
        const int* p = &grain[(static_cast<std::size_t>(y) * frame.width + x) * 4];
        return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) <= 1;
    };
    // Deep inside the first blob: one grain value on all three channels.
    const int cx = static_cast<int>(0.16 * frame.width), cy = static_cast<int>(0.30 * frame.height);
    int grey = 0, moved = 0;
    for (int y = cy - 4; y < cy + 4; ++y)
        for (int x = cx - 4; x < cx + 4; ++x) {
            if (sameChannels(x, y)) ++grey;
            const int* p = &grain[(static_cast<std::size_t>(y) * frame.width + x) * 4];
            if (p[0] != 0) ++moved;
        }
    EXPECT_EQ(grey, 64);
    EXPECT_GT(moved, 32) << "the grain shows inside";
    // The bottom-left corner, far from every blob: the channels take grain of their own.
    int coloured = 0;
    for (int y = frame.height - 9; y < frame.height - 1; ++y)
        for (int x = 1; x < 9; ++x)
            if (!sameChannels(x, y)) ++coloured;
    EXPECT_GT(coloured, 44);
}

TEST_P(FieldStyleRulesLToSTest, LavaOpaqueFinishMatchesTheFullFinish) {
    // With a mask and a painting the pass takes the full finish even for an opaque field; without
    // them the cheaper opaque form. Both must give the same bytes.
    std::string json = tinyFrame("lavaDrift").json();
    json.replace(json.find(R"("amount": 0)"), 11, R"("amount": 0.05)");
    const V2FieldSpec spec(SceneNode::decode(json), 60);
    const Rect whole{0, 0, 160, 90};
    const V2FieldPass plain(spec, nullptr, nullptr, gpu::sharedDevice(), spec.color, V2FieldFinish::native, whole,
                            whole, whole, 1, spec.renderScale);
    const V2FieldPass full(spec, testing::testPainting(160, 90), testing::flatImage(160, 90, {255, 255, 255, 255}),
                           gpu::sharedDevice(), spec.color, V2FieldFinish::native, whole, whole, whole, 1,
                           spec.renderScale);
    EXPECT_NE(plain.resolve, full.resolve);
    EXPECT_EQ(renderAtPhase(plain, 2.0f), renderAtPhase(full, 2.0f));
}

std::vector<float> FieldStyleRulesLToSTest::extraAtPhase(const V2FieldPass& pass, float phase) const {
    if (GetParam() == FieldBackend::gl) {
        testing::renderAtPhase(pass, phase);
        if (!pass.extra) return {};
        const auto bytes = pass.extra->readBytes();
        std::vector<float> values(bytes.size() / 2);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = testing::halfToFloat(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
        return values;
    }
    // The CPU form's extra pass over the whole forms target.
    const V2FieldStyle& style = *pass.model()->spec.style;
    if (!style.cpu || !style.cpu->extra || !pass.extra) return {};
    const V2FieldCpuPass cpu(pass.model());
    const FieldUniforms u = pass.uniformsAtPhase(phase);
    const int width = cpu.formsWidth(), height = cpu.formsHeight();
    const int extraWidth = pass.extra->width(), extraHeight = pass.extra->height();
    auto forms = cpu.forms(u);
    std::vector<float> extra(static_cast<std::size_t>(extraWidth) * extraHeight * 4, -1.0f);
    const FieldCpuFrame frame(u, pass.model()->spec.parameters, style, width, height, extraWidth, extraHeight);
    style.cpu->extra(frame, {forms.data(), static_cast<std::size_t>(width) * 4, 0, 0, width, height, width, height},
                     {extra.data(), static_cast<std::size_t>(extraWidth) * 4, 0, 0, extraWidth, extraHeight, extraWidth,
                      extraHeight});
    return extra;
}

INSTANTIATE_TEST_SUITE_P(Backends, FieldStyleRulesLToSTest, ::testing::Values(FieldBackend::gl, FieldBackend::cpu),
                         testing::backendName);

}  // namespace
}  // namespace zorvik
