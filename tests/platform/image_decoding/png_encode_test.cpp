/*
 * Checks that encoding an image to PNG and decoding it again keeps its pixels for premultiplied,
 * opaque, straight, grey and half-float layouts, and that bad pixel descriptions are refused. Test
 * images are built from a description plus raw bytes. Results go through the encoder and then the
 * decoder. Decoded images are compared as tightly packed rows of four bytes per pixel, so grey and
 * RGB inputs are expected back widened to four channels with opaque alpha.
 */
#include "platform/graphics/png_encode.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "platform/graphics/image_decoder.h"
#include "helpers/package_builder.h"

namespace zorvik {
namespace {

// The description and bytes go to Image::make unchanged, so any size or stride check happens
// inside make, as the last test shows.
ImageRef imageOf(PixelFormat format, AlphaInfo alpha, int width, int height, std::size_t bytesPerRow, Bytes pixels) {
    Image::Description d;
    d.width = width;
    d.height = height;
    d.bytesPerRow = bytesPerRow;
    d.format = format;
    d.alphaInfo = alpha;
    return Image::make(d, std::move(pixels));
}

// Copies only width * 4 bytes from each row and drops any padding after them, so images with
// different strides compare equal when their pixels match. It assumes four bytes per pixel, which
// holds for the decoded images it is given.
Bytes rowsOf(const Image& image) {
    Bytes out;
    for (int y = 0; y < image.height(); ++y) out.insert(out.end(), image.row(y), image.row(y) + image.width() * 4);
    return out;
}

ImageRef roundTrip(const Image& image) {
    return ImageSource::open(encodePNG(image)).createImage();
}

// Every valid premultiplied BGRA pixel (colour <= alpha) survives encoding and decoding exactly.
TEST(PNGEncode, PremultipliedBGRARoundTripsExactly) {
    const int w = 256, h = 16;
    Bytes pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Bytes are B, G, R, A. Each colour is at most alpha, so every pixel is valid
            // premultiplied. For example, x = 200 and y = 3 give B = 40, G = 100, R = 200, A =
            // 200.
            const auto a = static_cast<std::uint8_t>(x);
            pixels.insert(pixels.end(),
                          {static_cast<std::uint8_t>(a * y / 15), static_cast<std::uint8_t>(a / 2), a, a});
        }
    // Each row gets 12 bytes of 0xEE after it. If the encoder ignored bytesPerRow and read packed
    // rows, those bytes would show up in the decoded pixels.
    const std::size_t stride = w * 4 + 12;  // padded rows
    Bytes padded(stride * h, 0xEE);
    for (int y = 0; y < h; ++y) std::copy_n(pixels.begin() + y * w * 4, w * 4, padded.begin() + y * stride);
    const auto image = imageOf(PixelFormat::bgra8, AlphaInfo::premultipliedFirst, w, h, stride, padded);
    const auto back = roundTrip(*image);
    EXPECT_EQ(back->alphaInfo(), AlphaInfo::premultipliedFirst);
    EXPECT_EQ(rowsOf(*back), pixels);
}

TEST(PNGEncode, OpaqueImagesBecomeRGBAndIgnoreTheirSkippedByte) {
    // The fourth byte of each pixel holds unrelated values (0, 7, 255, 99). The encoder must drop
    // them rather than treat them as alpha.
    Bytes pixels = {10, 20, 30, 0, 40, 50, 60, 7, 70, 80, 90, 255, 1, 2, 3, 99};
    const auto image = imageOf(PixelFormat::bgra8, AlphaInfo::noneSkipFirst, 2, 2, 8, pixels);
    const Bytes png = encodePNG(*image);
    // Offset 25 comes after the 8 signature bytes, the chunk length, the type, width, height and
    // the bit depth byte. Colour type 2 is RGB without alpha.
    EXPECT_EQ(png[25], 2);  // IHDR colour type: RGB
    const auto back = ImageSource::open(png).createImage();
    EXPECT_EQ(back->alphaInfo(), AlphaInfo::noneSkipFirst);
    // The decoder fills the skipped byte with 255, so the expected pixels are changed to match.
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    EXPECT_EQ(rowsOf(*back), pixels);
}

TEST(PNGEncode, StraightRGBAAndGreyImagesKeepTheirValues) {
    // Decoded pixels come back premultiplied with red in the third byte. Red at alpha 128 becomes
    // 0, 0, 128, 128, and blue at alpha 0 becomes all zeros.
    const Bytes rgba = {255, 0, 0, 128, 0, 255, 0, 255, 0, 0, 255, 0, 9, 9, 9, 255};
    const auto straight = roundTrip(*imageOf(PixelFormat::rgba8, AlphaInfo::last, 4, 1, 16, rgba));
    EXPECT_EQ(rowsOf(*straight), (Bytes{0, 0, 128, 128, 0, 255, 0, 255, 0, 0, 0, 0, 9, 9, 9, 255}));

    const auto grey = roundTrip(*imageOf(PixelFormat::gray8, AlphaInfo::none, 3, 1, 3, {0, 128, 255}));
    EXPECT_EQ(rowsOf(*grey), (Bytes{0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255}));
}

TEST(PNGEncode, HalfFloatImagesAreClampedToEightBits) {
    // 1.0, 0.5, 0.0, 1.0 and 2.0, -1.0, 0.25, 1.0 in IEEE half floats.
    const std::uint16_t halves[8] = {0x3C00, 0x3800, 0x0000, 0x3C00, 0x4000, 0xBC00, 0x3400, 0x3C00};
    Bytes pixels(16);
    std::memcpy(pixels.data(), halves, 16);
    const auto back = roundTrip(*imageOf(PixelFormat::rgba16f, AlphaInfo::premultipliedLast, 2, 1, 16, pixels));
    // Output is B, G, R, A. So 0.5 gives 128 and 0.25 gives 64, while 2.0 and -1.0 clamp to 255
    // and 0.
    EXPECT_EQ(rowsOf(*back), (Bytes{0, 128, 255, 255, 64, 0, 255, 255}));
}

TEST(PNGEncode, RawRGBARowsAndFiles) {
    const auto image = test::makePNG(5, 3, test::PNGKind::rgba);
    Bytes padded;
    // Each 20-byte row of the 5-pixel image gets 4 bytes of 0xAB, making a stride of 24 for
    // encodePNGFromRGBA.
    for (int y = 0; y < 3; ++y) {
        padded.insert(padded.end(), image.expectedRGBA.begin() + y * 20, image.expectedRGBA.begin() + y * 20 + 20);
        padded.insert(padded.end(), 4, 0xAB);
    }
    const Bytes png = encodePNGFromRGBA(5, 3, padded.data(), 24);
    EXPECT_EQ(rowsOf(*ImageSource::open(png).createImage()), rowsOf(*ImageSource::open(image.file).createImage()));

    test::PackageBuilder folder;
    const auto decoded = ImageSource::open(png).createImage();
    // The file is written into the builder's directory and read back, so writePNG is checked
    // through the same decoder.
    writePNG(folder.directory() / "out.png", *decoded);
    const Bytes written = folder.readFile("out.png");
    EXPECT_EQ(rowsOf(*ImageSource::open(written).createImage()), rowsOf(*decoded));
}

TEST(PNGEncode, RefusesInconsistentDescriptions) {
    const Bytes data(64, 0);
    auto pixels = [&](PNGColorType type, int depth, std::size_t stride) {
        PNGPixels p;
        p.width = 4;
        p.height = 2;
        p.colorType = type;
        p.bitDepth = depth;
        p.data = data.data();
        p.bytesPerRow = stride;
        return p;
    };
    // Four 8-bit RGBA pixels need 16 bytes per row, one more than this stride.
    EXPECT_THROW(encodePNG(pixels(PNGColorType::rgba, 8, 15)), Error);
    // PNG allows bit depth 8 or 16 for RGB, never 4.
    EXPECT_THROW(encodePNG(pixels(PNGColorType::rgb, 4, 12)), Error);
    EXPECT_THROW(encodePNG(pixels(PNGColorType::palette, 8, 4)), Error);  // no palette
    PNGPixels empty = pixels(PNGColorType::gray, 8, 4);
    empty.width = 0;
    EXPECT_THROW(encodePNG(empty), Error);
    // Four 2-bit grey pixels fill exactly one byte, so a stride of 1 is enough.
    EXPECT_NO_THROW(encodePNG(pixels(PNGColorType::gray, 2, 1)));
}

TEST(Image, RefusesRowsShorterThanTheirWidth) {
    // Four BGRA pixels need 16 bytes per row, but the stride is 15.
    EXPECT_THROW(imageOf(PixelFormat::bgra8, AlphaInfo::premultipliedFirst, 4, 1, 15, Bytes(64)),
                 std::invalid_argument);
    // Two 16-byte rows need 32 bytes, but only 31 are given.
    EXPECT_THROW(imageOf(PixelFormat::bgra8, AlphaInfo::premultipliedFirst, 4, 2, 16, Bytes(31)),
                 std::invalid_argument);
    EXPECT_THROW(imageOf(PixelFormat::gray8, AlphaInfo::none, 4, -1, 4, Bytes(64)), std::invalid_argument);
    // Two half-float RGBA pixels take 16 bytes, and two rows need exactly the 32 given.
    EXPECT_NO_THROW(imageOf(PixelFormat::rgba16f, AlphaInfo::premultipliedLast, 2, 2, 16, Bytes(32)));
}

}  // namespace
}  // namespace zorvik
