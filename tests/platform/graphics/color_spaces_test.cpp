// sRGB and Display P3 through lcms2: known colours, profiles that name themselves, pixels.

#include <gtest/gtest.h>

#include "platform/graphics/cairo_image.h"
#include "platform/graphics/color_conversion.h"
#include "platform/graphics/color_spaces.h"

namespace zorvik {
namespace {

void expectColor(const Color& actual, const Color& expected, double tolerance = 0.002) {
    EXPECT_NEAR(actual.red, expected.red, tolerance);
    EXPECT_NEAR(actual.green, expected.green, tolerance);
    EXPECT_NEAR(actual.blue, expected.blue, tolerance);
}

// Reference values: the sRGB primaries expressed in Display P3 (encoded), and back.
TEST(ColorSpaces, KnownColoursBetweenSRGBAndDisplayP3) {
    const auto srgb = ColorSpace::sRGB(), p3 = ColorSpace::displayP3();
    expectColor(convertColor({1, 0, 0}, srgb, p3), {0.9175, 0.2003, 0.1386});
    expectColor(convertColor({0, 1, 0}, srgb, p3), {0.4584, 0.9853, 0.2983});
    expectColor(convertColor({0, 0, 1}, srgb, p3), {0.0, 0.0, 0.9596});
    expectColor(convertColor({1, 1, 1}, srgb, p3), {1, 1, 1}, 0.0005);
    expectColor(convertColor({0.5, 0.5, 0.5}, srgb, p3), {0.5, 0.5, 0.5}, 0.0005);
    // P3 red lies outside sRGB: unclamped it leaves the range, clamped it is pure red.
    const Color wide = convertColor({1, 0, 0}, p3, srgb, false);
    EXPECT_GT(wide.red, 1.05);
    EXPECT_LT(wide.green, -0.05);
    expectColor(convertColor({1, 0, 0}, p3, srgb), {1, 0, 0});
    // In-gamut colours survive the round trip.
    const Color there = convertColor({0.2, 0.6, 0.4}, srgb, p3);
    expectColor(convertColor(there, p3, srgb), {0.2, 0.6, 0.4}, 0.001);
}

// The compositor converts with a matrix on linear light (on the CPU for solid colours, in its
// shaders for images); that matrix comes from lcms2 and must give lcms2's own answers.
TEST(ColorSpaces, MatrixConversionAgreesWithLcms) {
    const auto srgb = ColorSpace::sRGB(), p3 = ColorSpace::displayP3();
    const auto toSRGB = linearConversionMatrix(p3, srgb);
    ASSERT_TRUE(toSRGB);
    // The well-known linear Display P3 -> sRGB matrix.
    const ColorMatrix known{{{1.2249, -0.2247, 0.0}, {-0.0420, 1.0419, 0.0}, {-0.0197, -0.0786, 1.0979}}};
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR((*toSRGB)[r][c], known[r][c], 0.001) << r << "," << c;

    const Color samples[] = {{1, 0, 0, 1}, {0, 1, 0, 0.5}, {0, 0, 1, 1}, {0.2, 0.6, 0.4, 0.25}, {0.9, 0.85, 0.1, 1},
                             {0.5, 0.5, 0.5, 1}, {0.02, 0.03, 0.01, 1}};
    for (const auto& [from, to] : {std::pair{srgb, p3}, std::pair{p3, srgb}}) {
        const ColorConversion conversion = ColorConversion::between(from, to);
        EXPECT_FALSE(conversion.identity);
        for (const Color& color : samples) {
            const Color byMatrix = conversion.apply(color);
            expectColor(byMatrix, convertColor(color, from, to), 0.001);
            EXPECT_EQ(byMatrix.alpha, color.alpha);
        }
    }
    EXPECT_TRUE(ColorConversion::between(srgb, srgb).identity);
    EXPECT_FALSE(linearConversionMatrix(ColorSpace{ColorSpace::Name::gray, {}}, srgb));
}

TEST(ColorSpaces, ProfilesForEmbeddingNameTheirSpace) {
    for (const auto& space : {ColorSpace::sRGB(), ColorSpace::displayP3()}) {
        const auto bytes = iccProfileData(space);
        ASSERT_GT(bytes.size(), 128u);
        EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "acsp") << "an ICC profile";
        const ColorSpace read = colorSpaceFromICCProfile(bytes);
        EXPECT_EQ(read, space);
        const ColorSpace embedded{ColorSpace::Name::other, bytes};
        EXPECT_EQ(colorSpaceName(embedded), colorSpaceName(space));
    }
    EXPECT_EQ(colorSpaceName(ColorSpace::sRGB()), "sRGB");
    EXPECT_EQ(colorSpaceName(ColorSpace::displayP3()), "Display P3");
    EXPECT_NE(iccProfileData(ColorSpace::sRGB()), iccProfileData(ColorSpace::displayP3()));
    // Another profile keeps its bytes and is named by its description.
    const auto linear = iccProfileData({ColorSpace::Name::linearSRGB, {}});
    const ColorSpace other = colorSpaceFromICCProfile(linear);
    EXPECT_EQ(other.name, ColorSpace::Name::other);
    EXPECT_EQ(colorSpaceName(other), "Linear sRGB");
    // Nothing names a space without a profile; garbage is no profile.
    EXPECT_EQ(colorSpaceName({ColorSpace::Name::other, {}}), std::nullopt);
    EXPECT_EQ(colorSpaceFromICCProfile({1, 2, 3}).name, ColorSpace::Name::other);
    EXPECT_EQ(colorSpaceName({ColorSpace::Name::other, {1, 2, 3}}), std::nullopt);
    EXPECT_THROW(iccProfileData({ColorSpace::Name::other, {}}), GraphicsError);
}

// Premultiplied pixels convert by their colour and keep their alpha and layout.
TEST(ColorSpaces, ImagesConvertPremultipliedPixels) {
    for (bool rgba : {false, true}) {
        SCOPED_TRACE(rgba ? "RGBA" : "BGRA");
        // Opaque sRGB red, and half-transparent red (premultiplied 128).
        const std::uint8_t argb[8] = {0, 0, 255, 255, 0, 0, 128, 128};
        auto image = imageFromARGB32(argb, 2, 1, 8, rgba, ColorSpace::sRGB());
        auto converted = convertImage(*image, ColorSpace::displayP3());
        EXPECT_EQ(converted->colorSpace(), ColorSpace::displayP3());
        EXPECT_EQ(converted->pixelFormat(), rgba ? PixelFormat::rgba8 : PixelFormat::bgra8);
        const std::uint8_t* p = converted->data();
        const int r = rgba ? 0 : 2, b = rgba ? 2 : 0;
        EXPECT_NEAR(p[r], 234, 1);
        EXPECT_NEAR(p[1], 51, 1);
        EXPECT_NEAR(p[b], 35, 1);
        EXPECT_EQ(p[3], 255);
        EXPECT_NEAR(p[4 + r], 117, 2) << "premultiplied by one half";
        EXPECT_EQ(p[7], 128);
    }
}

}  // namespace
}  // namespace zorvik
