/*
 * Exercises V2FieldPass directly. The first tests check the sizes of its textures and memory, its
 * refusals, its uniform record and its identity key. The later tests render it against
 * hand-computed expectations: composites over a painting, mask cut-outs, opaque output ignoring
 * the painting, the dither floor, the static grain surface of direct finishing, and a cropped box
 * matching the full domain. Every pass is built through the support helpers and rendered on the
 * shared device, then read back as BGRA bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <string>

#include "core/json/v2_validation.h"
#include "tests/core/zones/field_pass_support.h"

namespace zorvik {
namespace {

using testing::ConstantStyle;
using testing::FieldEntry;

// Byte of channel c (0 blue, 1 green, 2 red, 3 alpha) at (x, y) of a width-wide render.
int at(const std::vector<std::uint8_t>& bytes, int width, int x, int y, int c) {
    // Row-major with four bytes per pixel; for example, (2, 1) in a 16-wide render starts at (16 +
    // 2) × 4 = 72.
    return bytes[(static_cast<std::size_t>(y) * width + x) * 4 + c];
}

// At render scale 0.5, a 1001 × 601 domain gives a 501 × 301 scratch (halves rounded up), and the
// extra texture is half of that again, 251 × 151. Native finishing targets the full 1001 × 601,
// while direct finishing targets the scratch itself.
TEST(FieldPassTest, TargetsFollowTheRenderScaleAndTheFinish) {
    struct Case {
        const char* name;
        std::string style;
        V2FieldFinish finish;
        int scratchW, scratchH, extraW, extraH;
        Size target;
    };
    for (const Case& c : {Case{"native", "constant", V2FieldFinish::native, 501, 301, 0, 0, {1001, 601}},
                          Case{"direct", "constant", V2FieldFinish::direct, 501, 301, 0, 0, {501, 301}},
                          Case{"extra", "constantExtra", V2FieldFinish::native, 501, 301, 251, 151, {1001, 601}}}) {
        SCOPED_TRACE(c.name);
        FieldEntry entry;
        entry.style = c.style;
        entry.renderScale = 0.5;
        const auto pass = testing::makePass(entry, 1001, 601, nullptr, nullptr, c.finish);
        EXPECT_EQ(pass->scratch->width(), c.scratchW);
        EXPECT_EQ(pass->scratch->height(), c.scratchH);
        EXPECT_EQ(pass->extra ? pass->extra->width() : 0, c.extraW);
        EXPECT_EQ(pass->extra ? pass->extra->height() : 0, c.extraH);
        EXPECT_EQ(pass->targetPixelSize(), c.target);
        // Eight bytes per pixel of scratch and extra; for the extra case, (150801 + 37901) × 8 =
        // 1509616.
        EXPECT_EQ(pass->memoryEstimate(), static_cast<std::size_t>(c.scratchW * c.scratchH + c.extraW * c.extraH) * 8);
        // The model's count of those bytes, which a zone's diagnostics give, is the pass's.
        EXPECT_EQ(pass->model()->targetBytes(), pass->memoryEstimate());
        // No painting or mask is given, so both counts are zero.
        EXPECT_EQ(pass->model()->maskBytes(), 0u);
        EXPECT_EQ(pass->model()->paintingBytes(), 0u);
        // grain.z reads 1 only for native finishing, and grain.w reads 1 only when an extra
        // texture exists.
        EXPECT_EQ(pass->uniforms(0).grain.z, c.finish == V2FieldFinish::native ? 1.0f : 0.0f);
        EXPECT_EQ(pass->uniforms(0).grain.w, c.extraW ? 1.0f : 0.0f);
    }
}

TEST(FieldPassTest, RefusesDirectHybridsAndMissingFunctions) {
    struct Case {
        const char* name;
        std::string style, composite;
        V2FieldFinish finish;
        std::string field, reason;
    };
    // Each case must throw ManifestV2Error with exactly the given field and reason: a direct
    // finish with a non-opaque composite, and styles whose forms function is not found.
    for (const Case& c :
         {Case{"direct over", "constant", "over", V2FieldFinish::direct, "fieldFinish",
               "direct is only available for opaque full-frame fields; hybrid masks require native finishing"},
          Case{"missing forms", "missing", "opaque", V2FieldFinish::native, "field.style",
               "missing Metal function absentForms"},
          Case{"style without source yet", "unwritten", "opaque", V2FieldFinish::native, "field.style",
               "missing Metal function unwrittenForms"}}) {
        SCOPED_TRACE(c.name);
        FieldEntry entry;
        entry.style = c.style;
        entry.composite = c.composite;
        try {
            testing::makePass(entry, 8, 8, nullptr, nullptr, c.finish);
            // Reached only when construction returned instead of throwing.
            ADD_FAILURE() << "accepted";
        } catch (const ManifestV2Error& error) {
            EXPECT_EQ(error.field(), c.field);
            EXPECT_EQ(error.reason(), c.reason);
        }
    }
}

TEST(FieldPassTest, NonFiniteTimesEncodeNothing) {
    const auto pass = testing::makePass(FieldEntry{}, 8, 8);
    for (const double t : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
        auto target = testing::bgraTarget(8, 8);
        // Fills the target with 77 beforehand, so any write by a refused encode would show up in
        // the read-back.
        const std::vector<std::uint8_t> before(8 * 8 * 4, 77);
        target->replace(before.data(), 8 * 4);
        auto commands = gpu::sharedDevice()->makeCommandBuffer();
        EXPECT_FALSE(pass->encode(*commands, target, nullptr, 0, t));
        // Nothing may have been recorded: the buffer can still open a pass of its own.
        gpu::RenderPassDescriptor other;
        other.target = pass->scratch;
        auto* encoder = commands->makeRenderCommandEncoder(other);
        ASSERT_NE(encoder, nullptr);
        encoder->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
        // The refused encode must leave the target exactly as it was filled.
        EXPECT_EQ(target->readBytes(), before);
    }
    // A pass made without a device, over a model that only describes its field, draws nothing
    // either.
    V2FieldPass described(std::make_shared<const V2FieldModel>(FieldEntry{}.spec()), nullptr);
    auto commands = gpu::sharedDevice()->makeCommandBuffer();
    EXPECT_FALSE(described.encode(*commands, testing::bgraTarget(1, 1), nullptr, 0, 1.0));
}

// The box (10, 20, 30, 40) deliberately differs from the 300 × 100 domain, and the colour passed
// is sRGB while the entry says p3, so each uniform reveals which input it came from.
TEST(FieldPassTest, UniformRecordCarriesGeometrySeedsAndPalette) {
    FieldEntry entry;
    entry.composite = "screen";
    entry.color = "p3";
    entry.grain = 0.02;
    const auto spec = entry.spec();
    V2FieldPass pass(spec, nullptr, nullptr, gpu::sharedDevice(), V2FieldColor::srgb, V2FieldFinish::native,
                     {10, 20, 30, 40}, {0, 0, 300, 100}, {0, 0, 300, 100}, 1, 1);
    const FieldUniforms u = pass.uniforms(15);
    EXPECT_EQ(u.box, (FieldVector{10, 20, 30, 40}));
    EXPECT_EQ(u.domain, (FieldVector{0, 0, 300, 100}));
    // The phase is taken at time 15 over the entry's fixed period of 60.
    EXPECT_EQ(u.phase, (FieldVector{V2FieldCommon::phase(15, 60), 3, 3, 0}));
    // The grain vector holds the amount, the bits of grain seed 3, 1 for native finishing, and 0
    // for the absent extra pass.
    EXPECT_EQ(u.grain, (FieldVector{0.02f, FieldUniforms::seedBits(3), 1, 0}));
    EXPECT_EQ(u.options, (FieldVector{FieldUniforms::seedBits(7), 1, 0, 0}));
    EXPECT_EQ(u.ground.w, 2.0f);
    EXPECT_EQ(u.palette[1], spec.palette[1]);
    // The entry has two palette colours, so slot 1 copies the spec and slot 2 is zero-filled.
    EXPECT_EQ(u.palette[2], (FieldVector{}));
}

TEST(FieldPassTest, IdentityKeyNamesRenderScaleFinishAndColour) {
    const FieldEntry entry;
    const auto spec = entry.spec();
    // The temporary pass lives until the end of the full expression, so its model can still be
    // read for the key string.
    const auto key = [&](double scale, V2FieldFinish finish, V2FieldColor color) {
        return V2FieldPass(spec, nullptr, nullptr, gpu::sharedDevice(), color, finish, {0, 0, 16, 8}, {0, 0, 16, 8},
                           {0, 0, 16, 8}, 1, scale)
            .model()
            ->identityKey();
    };
    const std::string base = key(0.5, V2FieldFinish::native, V2FieldColor::srgb);
    // The key is 64 lowercase hex digits. It is stable for equal inputs and changes when the
    // render scale, the finish or the colour space changes alone.
    EXPECT_TRUE(std::regex_match(base, std::regex("[a-f0-9]{64}")));
    EXPECT_EQ(base, key(0.5, V2FieldFinish::native, V2FieldColor::srgb));
    EXPECT_NE(base, key(1, V2FieldFinish::native, V2FieldColor::srgb));
    EXPECT_NE(base, key(0.5, V2FieldFinish::direct, V2FieldColor::srgb));
    EXPECT_NE(base, key(0.5, V2FieldFinish::native, V2FieldColor::p3));
}

// ---- The common finish, against a constant forms colour ----

struct FinishCase {
    const char* name;
    std::string composite;
    std::string rgba;      // premultiplied forms result
    int painting;          // grey byte of the painting
    // This value is clamped to 1 and then sRGB-encoded to give the expected byte.
    double expectedLinear;  // radiance of the green channel before encoding
};

TEST(FieldFinishTest, CompositesAgainstThePaintingAsComputedByHand) {
    // base is the painting's grey 128 decoded, about 0.216; f is the premultiplied forms colour
    // and a its alpha. For "over", 0.216 × 0.5 + 0.3 ≈ 0.408, which encodes to about byte 171.
    const double base = testing::decodeSRGB(128 / 255.0);
    const double f = 0.3, a = 0.5;
    for (const FinishCase& c :
         {FinishCase{"add black = painting", "add", "[0, 0, 0, 0]", 128, base},
          FinishCase{"over", "over", "[0.3, 0.3, 0.3, 0.5]", 128, base * (1 - a) + f},
          FinishCase{"add", "add", "[0.3, 0.3, 0.3, 0.5]", 128, base + f},
          FinishCase{"screen", "screen", "[0.3, 0.3, 0.3, 0.5]", 128, 1 - (1 - base) * (1 - f)},
          FinishCase{"opaque ignores the painting", "opaque", "[0.3, 0.3, 0.3, 1]", 250, f}}) {
        SCOPED_TRACE(c.name);
        FieldEntry entry;
        entry.composite = c.composite;
        entry.rgba = c.rgba;
        const auto b = static_cast<std::uint8_t>(c.painting);
        // The painting is a flat grey, and the mask image has alpha 255 everywhere, so every pixel
        // must carry the composite.
        const auto pass = testing::makePass(entry, 16, 8, testing::flatImage(16, 8, {b, b, b, 255}),
                                            testing::flatImage(16, 8, {0, 0, 0, 255}));
        const auto bytes = testing::render(*pass, 1);
        // Clamps first, because "add" can exceed 1; each green byte may differ by one, and alpha
        // must be 255.
        const double expected = 255 * testing::encodeSRGB(std::min(c.expectedLinear, 1.0));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                ASSERT_LE(std::abs(at(bytes, 16, x, y, 1) - expected), 1.0) << x << ", " << y;
                ASSERT_EQ(at(bytes, 16, x, y, 3), 255);
            }
    }
}

TEST(FieldFinishTest, OutsideTheMaskIsTransparentBlackEvenWithGrain) {
    FieldEntry entry;
    entry.composite = "over";
    entry.grain = 0.08;
    // The left half of the mask is all zero and the right half all 255.
    const auto mask = testing::bgraImage(16, 8, [](int x, int) -> std::array<std::uint8_t, 4> {
        return x < 8 ? std::array<std::uint8_t, 4>{0, 0, 0, 0} : std::array<std::uint8_t, 4>{255, 255, 255, 255};
    });
    const auto pass = testing::makePass(entry, 16, 8, testing::flatImage(16, 8, {40, 40, 40, 255}), mask);
    // The mask counts one byte per pixel (128) and the painting four bytes per pixel (512).
    EXPECT_EQ(pass->model()->maskBytes(), 16u * 8);
    EXPECT_EQ(pass->model()->paintingBytes(), 16u * 8 * 4);
    // phase.w reads 1 here, where a mask is given, while the mask-less pass in the uniform test
    // reads 0.
    EXPECT_EQ(pass->uniforms(0).phase.w, 1.0f);
    const auto bytes = testing::render(*pass, 3);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 4; ++c) {
                // Inside the cut-out every channel must be zero despite grain 0.08; elsewhere only
                // alpha is checked, since grain moves the colour.
                if (x < 8) {
                    ASSERT_EQ(at(bytes, 16, x, y, c), 0) << x << ", " << y;
                } else if (c == 3) {
                    ASSERT_EQ(at(bytes, 16, x, y, c), 255) << x << ", " << y;
                }
            }
}

TEST(FieldFinishTest, OpaqueNeverReadsThePainting) {
    FieldEntry entry;
    entry.grain = 0.03;
    // The opaque default with grain is rendered twice, once without inputs and once over a pure
    // red painting and a white mask; identical bytes show that neither input is sampled.
    const auto without = testing::render(*testing::makePass(entry, 16, 8), 2);
    const auto sentinel = testing::render(
        *testing::makePass(entry, 16, 8, testing::flatImage(16, 8, {0, 0, 255, 255}),
                           testing::flatImage(16, 8, {255, 255, 255, 255})),
        2);
    EXPECT_EQ(sentinel, without);
}

TEST(FieldFinishTest, GrainZeroLeavesOnlyTheDither) {
    FieldEntry entry;
    entry.rgba = "[0.2, 0.2, 0.2, 1]";
    // Grain 0 at time 0, with 0.2 encoding to about byte 123.6.
    const auto bytes = testing::render(*testing::makePass(entry, 32, 32), 0);
    const double exact = 255 * testing::encodeSRGB(0.2);
    int lowest = 255, highest = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        ASSERT_LE(std::abs(bytes[i + 1] - exact), 1.0);
        lowest = std::min<int>(lowest, bytes[i + 1]);
        highest = std::max<int>(highest, bytes[i + 1]);
    }
    // Each green byte stays within 1 of exact and spans at most one step, so only rounding dither
    // remains.
    EXPECT_LE(highest - lowest, 1);
}

TEST(FieldFinishTest, DirectFinishTurnsGrainIntoOneStaticSurface) {
    FieldEntry entry;
    entry.renderScale = 0.5;
    entry.grain = 0.04;
    const auto direct = testing::makePass(entry, 32, 16, nullptr, nullptr, V2FieldFinish::direct);
    // Direct finishing with grain must have a pool of exactly one slot, and grain.z drops to 0
    // because no native finishing runs.
    ASSERT_TRUE(direct->grainPool);
    EXPECT_EQ(direct->grainPool->slots().size(), 1u);
    EXPECT_EQ(direct->uniforms(0).grain.z, 0.0f);
    const auto surface = direct->grainSurface();
    ASSERT_TRUE(surface);
    // The width is the full 32 target pixels, not the 16-pixel half-scale scratch.
    EXPECT_EQ(surface->width(), 32);
    // Premultiplied white or black whose alpha is twice the grain's size, at most 2 × amount.
    const auto bytes = surface->texture()->readBytes();
    int brighter = 0, darker = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        // The alpha bound is ceil(2 × 0.04 × 255) + 1 = 22.
        ASSERT_LE(bytes[i + 3], static_cast<int>(std::ceil(2 * 0.04 * 255)) + 1);
        // A blue byte equal to alpha counts as premultiplied white; blue 0 with alpha above 0
        // counts as black.
        if (bytes[i] == bytes[i + 3] && bytes[i] > 0) ++brighter;
        if (bytes[i] == 0 && bytes[i + 3] > 0) ++darker;
    }
    EXPECT_GT(brighter, 100);
    EXPECT_GT(darker, 100);

    entry.grain = 0;
    // There is no pool without grain, and none for native finishing even with grain.
    EXPECT_FALSE(testing::makePass(entry, 32, 16, nullptr, nullptr, V2FieldFinish::direct)->grainPool);
    entry.grain = 0.04;
    EXPECT_FALSE(testing::makePass(entry, 32, 16)->grainPool);
}

// Uses the registry's softMesh style with empty parameters and grain. The cropped pass renders a
// 32 × 24 box at (16, 8), so its pixel (x, y) must match the full pass's pixel (x + 16, y + 8)
// within one step in every channel, grain included.
TEST(FieldFinishTest, CroppedBoxShowsTheUncroppedDomainWhereTheyOverlap) {
    FieldEntry entry;
    entry.style = "softMesh";
    entry.parameters = "{}";
    entry.grain = 0.02;
    const auto full = testing::makePass(entry, 64, 48);
    const auto cropped = testing::makePass(entry, 64, 48, nullptr, nullptr, V2FieldFinish::native,
                                           Rect{16, 8, 32, 24});
    const auto whole = testing::render(*full, 5);
    const auto part = testing::render(*cropped, 5);
    int worst = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            for (int c = 0; c < 4; ++c)
                worst = std::max(worst, std::abs(at(part, 32, x, y, c) - at(whole, 64, x + 16, y + 8, c)));
    EXPECT_LE(worst, 1);
}

}  // namespace
}  // namespace zorvik
