// The poster blur: it keeps the picture's sum, follows the Gaussian, and fades at the edges.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/gaussian_blur.h"

namespace zorvik {
namespace {

double channelSum(const Image& image, int channel) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) sum += image.row(y)[4 * x + channel];
    return sum;
}

TEST(GaussianBlur, KeepsTheSumOfThePixels) {
    for (double radius : {0.8, 2.5, 6.0, 18.0}) {
        SCOPED_TRACE(radius);
        BitmapContext context(160, 120);
        context.setFillColor({1.0, 0.8, 0.6, 1});
        context.fillEllipse({60, 40, 40, 30});
        context.setFillColor({0.6, 0.7, 0.8, 0.5});
        context.fillRect({70, 60, 15, 10});
        auto image = context.makeImage();
        auto blurred = gaussianBlur(*image, radius);
        EXPECT_EQ(blurred->width(), 160);
        EXPECT_EQ(blurred->height(), 120);
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_NEAR(channelSum(*blurred, channel) / channelSum(*image, channel), 1.0, 0.005) << channel;
        // The ellipse's left edge (memory row 65: user y 55 in the bottom-left space).
        EXPECT_EQ(image->row(65)[4 * 58 + 3], 0);
        EXPECT_GT(blurred->row(65)[4 * 58 + 3], 0) << "the edge softened";
    }
}

// A single bright pixel spreads into the Gaussian of the radius: its falloff matches
// exp(−x²/2σ²) within a few per cent, and its spread (second moment) is σ².
TEST(GaussianBlur, FollowsTheGaussianProfile) {
    const int size = 121, centre = 60;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size * size * 4), 0);
    for (int c = 0; c < 4; ++c) pixels[static_cast<std::size_t>((centre * size + centre) * 4 + c)] = 255;
    Image::Description description{size, size, static_cast<std::size_t>(size * 4), PixelFormat::bgra8,
                                   AlphaInfo::premultipliedFirst, ColorSpace::sRGB()};
    // Spread the single pixel by a factor so that 8-bit rounding does not dominate.
    for (int y = centre - 2; y <= centre + 2; ++y)
        for (int x = centre - 2; x <= centre + 2; ++x) pixels[static_cast<std::size_t>((y * size + x) * 4 + 3)] = 255;
    auto image = Image::make(description, pixels);
    const double sigma = 8.0;
    auto blurred = gaussianBlur(*image, sigma);
    double total = 0, moment = 0;
    for (int x = 0; x < size; ++x) {
        double column = 0;
        for (int y = 0; y < size; ++y) column += blurred->row(y)[4 * x + 3];
        total += column;
        moment += column * (x - centre) * (x - centre);
    }
    // A 5-pixel box has variance (25 − 1) / 12 = 2 on top of σ².
    EXPECT_NEAR(std::sqrt(moment / total - 2.0), sigma, 0.4);
    const double peak = blurred->row(centre)[4 * centre + 3];
    const double atSigma = blurred->row(centre)[4 * (centre + 8) + 3];
    EXPECT_NEAR(atSigma / peak, std::exp(-0.5), 0.06);
}

TEST(GaussianBlur, EdgesFadeAndRadiusZeroKeepsPixels) {
    BitmapContext context(40, 30);
    context.setFillColor({1, 1, 1, 1});
    context.fillRect({0, 0, 40, 30});
    auto image = context.makeImage();
    auto same = gaussianBlur(*image, 0);
    EXPECT_TRUE(std::equal(same->data(), same->data() + same->byteCount(), image->data()));
    auto blurred = gaussianBlur(*image, 4);
    const int corner = blurred->row(0)[3], edge = blurred->row(0)[4 * 20 + 3], centre = blurred->row(15)[4 * 20 + 3];
    EXPECT_LT(corner, edge);
    EXPECT_LT(edge, centre);
    EXPECT_EQ(centre, 255);
    // The edge pixel's centre lies half a pixel inside: Φ(0.5 / 4) of the kernel covers it.
    EXPECT_NEAR(edge, 140, 3);
    // Premultiplied output never holds colour above its alpha.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_LE(blurred->row(y)[4 * x + c], blurred->row(y)[4 * x + 3]);
}

}  // namespace
}  // namespace zorvik
