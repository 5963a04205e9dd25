// The field styles that draw so far, through their pass: reference frames, loop closure at a
// phase of 2π, determinism, finite forms, and each style's own pixel rules.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "platform/graphics/image_decoder.h"
#include "tests/core/zones/field_pass_support.h"

namespace zorvik {
namespace {

constexpr float kTau = static_cast<float>(2 * std::numbers::pi);

struct StyleCase {
    const char* name;
    const char* fixture;  // tests/fixtures/fields/<fixture>.json and .png (160 × 90 at the poster time)
};

const StyleCase kStyles[] = {{"softMesh", "soft_mesh"}, {"airglow", "airglow"}};

std::string fixtureText(const std::string& name) {
    const Bytes bytes = readFileCapped(std::string(ZORVIK_FIXTURES_DIR) + "/fields/" + name, 1 << 20);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The fixture's entry as a pass over a width × height viewport, at backing scale 1.
std::shared_ptr<V2FieldPass> passOf(const std::string& json, int width = 160, int height = 90) {
    const V2FieldSpec spec(SceneNode::decode(json), 720);
    const Rect whole{0, 0, static_cast<double>(width), static_cast<double>(height)};
    return std::make_shared<V2FieldPass>(spec, nullptr, nullptr, gpu::sharedDevice(), spec.color,
                                         V2FieldFinish::native, whole, whole, whole, 1, spec.renderScale);
}

float halfToFloat(std::uint16_t h) {
    const std::uint32_t sign = (h & 0x8000u) << 16, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    if (exponent == 0x1F) return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
    if (exponent == 0) return (sign ? -1.0f : 1.0f) * std::ldexp(static_cast<float>(mantissa), -24);
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

// The forms target after the last encode, as floats (r, g, b, a per texel).
std::vector<float> forms(const V2FieldPass& pass) {
    const auto bytes = pass.scratch->readBytes();
    std::vector<float> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = halfToFloat(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    return out;
}

TEST(FieldStylesTest, PosterMatchesItsReferenceFrame) {
    for (const StyleCase& c : kStyles) {
        SCOPED_TRACE(c.name);
        const std::string json = fixtureText(std::string(c.fixture) + ".json");
        const auto pass = passOf(json);
        const auto bytes = testing::render(*pass, pass->spec.posterTime);
        const Bytes png = readFileCapped(std::string(ZORVIK_FIXTURES_DIR) + "/fields/" + c.fixture + ".png", 1 << 20);
        const ImageRef reference = ImageSource::open(png).createImage();
        ASSERT_EQ(reference->width(), 160);
        ASSERT_EQ(reference->height(), 90);
        int worst = 0;
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 160 * 4; ++x)
                worst = std::max(worst, std::abs(reference->row(y)[x] - bytes[static_cast<std::size_t>(y) * 640 + x]));
        EXPECT_LE(worst, 2);
    }
}

TEST(FieldStylesTest, LoopClosesDeterministicallyWithFiniteForms) {
    for (const StyleCase& c : kStyles) {
        SCOPED_TRACE(c.name);
        const std::string json = fixtureText(std::string(c.fixture) + ".json");
        const auto pass = passOf(json, 96, 54);
        const auto start = testing::renderAtPhase(*pass, 0);
        EXPECT_LE(testing::maxDifference(start, testing::renderAtPhase(*pass, kTau)), 1);
        const auto quarter = testing::renderAtPhase(*pass, kTau / 4);
        EXPECT_EQ(quarter, testing::renderAtPhase(*pass, kTau / 4));
        EXPECT_GT(testing::maxDifference(start, quarter), 3);
        // Another seed is another picture.
        std::string reseeded = json;
        reseeded.replace(reseeded.find("\"seed\": "), 9, "\"seed\": 9");
        EXPECT_GT(testing::maxDifference(start, testing::renderAtPhase(*passOf(reseeded, 96, 54), 0)), 3);
        // Extreme settings stay finite at every phase.
        for (const float phase : {0.0f, 1.0f, 3.0f, kTau}) {
            testing::renderAtPhase(*pass, phase);
            for (const float v : forms(*pass)) ASSERT_TRUE(std::isfinite(v)) << phase;
        }
    }
}

TEST(FieldStylesTest, SoftMeshIsOpaqueWhateverTheComposite) {
    testing::FieldEntry entry;
    entry.style = "softMesh";
    entry.parameters = R"({"forms": 4, "softness": 1, "drift": 0.25, "rim": 0.5, "harmonics": [8, 8, 8, 8]})";
    entry.composite = "screen";
    entry.region = R"({"left": 0, "top": 0, "right": 0.5, "bottom": 1})";
    const auto pass = testing::makePass(entry, 64, 36);
    testing::render(*pass, 1.5);
    const auto values = forms(*pass);
    for (std::size_t i = 3; i < values.size(); i += 4) ASSERT_EQ(values[i], 1.0f);
}

TEST(FieldStylesTest, AirglowIsTransparentFarFromTheLimbUnlessOpaque) {
    // The limb runs near the top; the flare sits at the left; the bottom-right corner is far from
    // both.
    const std::string parameters = R"({"curve": [0.1, 0, 0, 0, 0], "flareU": 0, "flareWidth": 0.05})";
    for (const std::string composite : {"over", "opaque"}) {
        SCOPED_TRACE(composite);
        testing::FieldEntry entry;
        entry.style = "airglow";
        entry.parameters = parameters;
        entry.composite = composite;
        entry.renderScale = 1;
        const auto pass = testing::makePass(entry, 64, 36);
        testing::render(*pass, 2);
        const auto values = forms(*pass);
        const std::size_t corner = (static_cast<std::size_t>(35) * 64 + 63) * 4;
        if (composite == "over") {
            for (int c = 0; c < 4; ++c) EXPECT_EQ(values[corner + c], 0.0f) << c;
        } else {
            const FieldVector ground = pass->spec.ground;
            EXPECT_NEAR(values[corner + 0], testing::decodeSRGB(ground.x), 2e-3);
            EXPECT_NEAR(values[corner + 2], testing::decodeSRGB(ground.z), 2e-3);
            EXPECT_EQ(values[corner + 3], 1.0f);
        }
        // On the limb the shell shows.
        const std::size_t limb = (static_cast<std::size_t>(3) * 64 + 32) * 4;
        EXPECT_GT(values[limb + 3], 0.03f);
    }
}

}  // namespace
}  // namespace zorvik
