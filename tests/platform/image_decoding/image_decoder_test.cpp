#include "platform/graphics/image_decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/graphics/png_encode.h"
#include "helpers/package_builder.h"

namespace zorvik {
namespace {

using test::GeneratedImage;
using test::PNGKind;
using test::WebPKind;

// Straight RGBA to the decoder's BGRA premultiplied (or BGRX) bytes.
Bytes expectedBGRA(const Bytes& rgba, bool alpha) {
    Bytes out(rgba.size());
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        const unsigned a = alpha ? rgba[i + 3] : 255;
        auto mul = [&](unsigned c) { return static_cast<std::uint8_t>((c * a + 127) / 255); };
        out[i] = mul(rgba[i + 2]);
        out[i + 1] = mul(rgba[i + 1]);
        out[i + 2] = mul(rgba[i]);
        out[i + 3] = static_cast<std::uint8_t>(a);
    }
    return out;
}

Bytes pixelsOf(const Image& image) {
    Bytes out;
    for (int y = 0; y < image.height(); ++y) out.insert(out.end(), image.row(y), image.row(y) + image.width() * 4);
    return out;
}

struct Expected {
    const char* name;
    GeneratedImage image;
    const char* type;
    std::size_t count;
    std::optional<int> orientation;
};

void checkDecodes(const Expected& e, bool exactPixels) {
    SCOPED_TRACE(e.name);
    const ImageSource source = ImageSource::open(e.image.file);
    const auto& p = source.properties();
    EXPECT_EQ(p.typeIdentifier, e.type);
    EXPECT_EQ(p.imageCount, e.count);
    EXPECT_EQ(p.pixelWidth, e.image.width);
    EXPECT_EQ(p.pixelHeight, e.image.height);
    EXPECT_EQ(p.orientation, e.orientation);
    EXPECT_EQ(p.hasAlpha, e.image.hasAlpha);
    const ImageRef image = source.createImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), e.image.width);
    EXPECT_EQ(image->height(), e.image.height);
    EXPECT_EQ(image->pixelFormat(), PixelFormat::bgra8);
    EXPECT_EQ(image->alphaInfo(), e.image.hasAlpha ? AlphaInfo::premultipliedFirst : AlphaInfo::noneSkipFirst);
    EXPECT_GE(image->bytesPerRow(), static_cast<std::size_t>(e.image.width) * 4);
    if (exactPixels) {
        EXPECT_EQ(pixelsOf(*image), expectedBGRA(e.image.expectedRGBA, e.image.hasAlpha));
    }
}

TEST(ImageDecoder, DecodesEveryPNGLayoutToPremultipliedBGRA) {
    const Expected cases[] = {
        {"rgba", test::makePNG(23, 17, PNGKind::rgba), kPNGTypeIdentifier, 1, std::nullopt},
        {"rgb", test::makePNG(16, 9, PNGKind::rgb), kPNGTypeIdentifier, 1, std::nullopt},
        {"grey+alpha", test::makePNG(20, 20, PNGKind::grayAlpha), kPNGTypeIdentifier, 1, std::nullopt},
        {"palette+tRNS", test::makePNG(7, 5, PNGKind::palette), kPNGTypeIdentifier, 1, std::nullopt},
        {"eXIf 6", test::makePNG(12, 8, PNGKind::exifOrientation6), kPNGTypeIdentifier, 1, 6},
        {"APNG", test::makePNG(10, 6, PNGKind::animated), kPNGTypeIdentifier, 3, std::nullopt},
    };
    for (const auto& c : cases) checkDecodes(c, true);
}

TEST(ImageDecoder, DecodesEveryWebPKind) {
    checkDecodes({"lossless", test::makeWebP(21, 13, WebPKind::lossless), kWebPTypeIdentifier, 1, std::nullopt}, true);
    checkDecodes(
        {"lossless opaque", test::makeWebP(8, 8, WebPKind::losslessOpaque), kWebPTypeIdentifier, 1, std::nullopt},
        true);
    checkDecodes({"animated", test::makeWebP(16, 12, WebPKind::animated), kWebPTypeIdentifier, 3, std::nullopt}, true);
    checkDecodes({"lossy", test::makeWebP(32, 32, WebPKind::lossy), kWebPTypeIdentifier, 1, std::nullopt}, false);
    checkDecodes({"lossy alpha", test::makeWebP(32, 32, WebPKind::lossyAlpha), kWebPTypeIdentifier, 1, std::nullopt},
                 false);
}

TEST(ImageDecoder, LossyWebPStaysCloseToItsSource) {
    const GeneratedImage webp = test::makeWebP(64, 64, WebPKind::lossy);
    const Bytes decoded = pixelsOf(*ImageSource::open(webp.file).createImage());
    const Bytes source = test::makePNG(64, 64, PNGKind::rgb).expectedRGBA;
    const Bytes expected = expectedBGRA(source, false);
    double error = 0;
    for (std::size_t i = 0; i < decoded.size(); ++i) error += std::abs(decoded[i] - expected[i]);
    EXPECT_LT(error / decoded.size(), 12.0);  // a swapped channel would be far above
}

// Decoded at half its size, a still WebP is the average of each 2x2 block of its pixels; the
// decoder never enlarges, and a PNG keeps its own size.
TEST(ImageDecoder, ScalesAStillWebPWhileDecoding) {
    const GeneratedImage webp = test::makeWebP(64, 48, WebPKind::losslessOpaque);
    const ImageRef half = ImageSource::open(webp.file).createImage(32, 24);
    ASSERT_EQ(half->width(), 32);
    ASSERT_EQ(half->height(), 24);
    EXPECT_EQ(half->alphaInfo(), AlphaInfo::noneSkipFirst);
    const Bytes full = expectedBGRA(webp.expectedRGBA, false);
    int largest = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) sum += full[((2 * y + dy) * 64 + 2 * x + dx) * 4 + c];
                largest = std::max(largest, std::abs(half->row(y)[x * 4 + c] - (sum + 2) / 4));
            }
    EXPECT_LE(largest, 2);

    EXPECT_THROW(ImageSource::open(webp.file).createImage(65, 48), ImageDecodeError);
    EXPECT_THROW(ImageSource::open(webp.file).createImage(0, 24), ImageDecodeError);
    const GeneratedImage png = test::makePNG(20, 10, PNGKind::rgb);
    const ImageRef whole = ImageSource::open(png.file).createImage(10, 5);
    EXPECT_EQ(whole->width(), 20);
    EXPECT_EQ(whole->height(), 10);
}

TEST(ImageDecoder, ReadsWebPOrientationFromItsEXIFChunk) {
    const Bytes base = test::makeWebP(9, 9, WebPKind::lossless).file;
    EXPECT_EQ(ImageSource::open(test::addWebPChunk(base, "EXIF", test::exifWithOrientation(3, false)))
                  .properties()
                  .orientation,
              3);
    Bytes prefixed = {'E', 'x', 'i', 'f', 0, 0};
    const Bytes exif = test::exifWithOrientation(8, true);
    prefixed.insert(prefixed.end(), exif.begin(), exif.end());
    const Bytes withPrefix = test::addWebPChunk(base, "EXIF", prefixed);
    EXPECT_EQ(ImageSource::open(withPrefix).properties().orientation, 8);
    EXPECT_EQ(ImageSource::open(withPrefix).createImage()->width(), 9);
}

TEST(ImageDecoder, KeepsAnEmbeddedICCProfile) {
    const Bytes profile = {1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes webp = test::addWebPChunk(test::makeWebP(4, 4, WebPKind::lossless).file, "ICCP", profile);
    const ImageSource source = ImageSource::open(webp);
    EXPECT_EQ(source.properties().iccProfile, profile);
    EXPECT_EQ(source.createImage()->colorSpace().iccProfile, profile);
    EXPECT_EQ(ImageSource::open(test::makePNG(4, 4).file).createImage()->colorSpace(), ColorSpace::sRGB());
}

TEST(ImageDecoder, ExifOrientationParsing) {
    EXPECT_EQ(exifOrientation(test::exifWithOrientation(6, true)), 6);
    EXPECT_EQ(exifOrientation(test::exifWithOrientation(1, false)), 1);
    Bytes exif = test::exifWithOrientation(6, true);
    // Cut anywhere before the end of the orientation entry (header 8, count 2, entry 12).
    for (std::size_t cut = 0; cut < 22; ++cut)
        EXPECT_EQ(exifOrientation(std::span(exif.data(), cut)), std::nullopt) << cut;
    exif[3] = 43;  // not 42
    EXPECT_EQ(exifOrientation(exif), std::nullopt);
    Bytes farDirectory = test::exifWithOrientation(6, true);
    farDirectory[4] = 0xFF;  // directory offset far past the end
    EXPECT_EQ(exifOrientation(farDirectory), std::nullopt);
}

Bytes withCRCFixed(Bytes png, std::size_t chunkStart) {
    const std::uint32_t length =
        (png[chunkStart] << 24) | (png[chunkStart + 1] << 16) | (png[chunkStart + 2] << 8) | png[chunkStart + 3];
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, png.data() + chunkStart + 4, length + 4));
    for (int i = 0; i < 4; ++i) png[chunkStart + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    return png;
}

Bytes withSize(Bytes png, std::uint32_t width, std::uint32_t height) {
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    return withCRCFixed(std::move(png), 8);
}

std::string decodeError(const Bytes& bytes) {
    try {
        ImageSource::open(bytes).createImage();
    } catch (const ImageDecodeError& e) {
        return e.what();
    }
    return "decoded";
}

TEST(ImageDecoder, RefusesOtherFormatsAndBrokenFiles) {
    const std::string notImage = "The file is not a PNG or WebP image.";
    const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};
    const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
    const Bytes riffAvi = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '};
    for (const Bytes& b : {Bytes{}, jpeg, gif, riffAvi, Bytes(100, 0)}) EXPECT_EQ(decodeError(b), notImage);

    const Bytes png = test::makePNG(40, 30, PNGKind::rgba).file;
    EXPECT_EQ(decodeError(Bytes(png.begin(), png.begin() + 8)).rfind("The PNG image could not be read", 0), 0u);
    EXPECT_EQ(
        decodeError(Bytes(png.begin(), png.begin() + png.size() / 2)).rfind("The PNG image could not be decoded", 0),
        0u);
    Bytes badHeaderCRC = png;
    badHeaderCRC[29] ^= 1;
    EXPECT_NE(decodeError(badHeaderCRC), "decoded");
    EXPECT_EQ(decodeError(withSize(png, 40000, 10)).rfind("The PNG image could not be read", 0), 0u);
    // Within the side limit but too many pixels: refused before anything is allocated.
    EXPECT_EQ(decodeError(withSize(png, 30000, 30000)), "The image is too large to decode (30000×30000 pixels).");

    const Bytes webp = test::makeWebP(40, 30, WebPKind::lossless).file;
    EXPECT_NE(decodeError(Bytes(webp.begin(), webp.begin() + webp.size() / 2)), "decoded");
    EXPECT_NE(decodeError(Bytes(webp.begin(), webp.begin() + 12)), "decoded");
    Bytes scrambled = webp;
    for (std::size_t i = 21; i < scrambled.size(); i += 3) scrambled[i] ^= 0x5A;
    EXPECT_NE(decodeError(scrambled), "decoded");
}

TEST(ImageDecoder, HandlesSixteenBitInterlacedAndLowDepthPNGs) {
    // 16-bit RGBA, Adam7: samples scale to 8 bits by rounding (v * 255 / 65535).
    const int w = 9, h = 7;
    Bytes samples;
    Bytes expected;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint16_t v[4] = {static_cast<std::uint16_t>(x * 7000), static_cast<std::uint16_t>(y * 9000),
                                        0xFFFF, static_cast<std::uint16_t>(65535 - x * 3000)};
            for (auto s : v) {
                samples.push_back(static_cast<std::uint8_t>(s >> 8));
                samples.push_back(static_cast<std::uint8_t>(s));
                expected.push_back(static_cast<std::uint8_t>((s * 255u + 32767) / 65535));
            }
        }
    PNGPixels p;
    p.width = w;
    p.height = h;
    p.colorType = PNGColorType::rgba;
    p.bitDepth = 16;
    p.interlaced = true;
    p.data = samples.data();
    p.bytesPerRow = static_cast<std::size_t>(w) * 8;
    const ImageRef deep = ImageSource::open(encodePNG(p)).createImage();
    EXPECT_EQ(pixelsOf(*deep), expectedBGRA(expected, true));

    // 1-bit grey: each bit a black or white pixel, opaque.
    const Bytes bits = {0b10110000, 0b01000000};
    PNGPixels g;
    g.width = 4;
    g.height = 2;
    g.colorType = PNGColorType::gray;
    g.bitDepth = 1;
    g.data = bits.data();
    g.bytesPerRow = 1;
    const ImageRef mono = ImageSource::open(encodePNG(g)).createImage();
    EXPECT_EQ(mono->alphaInfo(), AlphaInfo::noneSkipFirst);
    const Bytes white = {255, 255, 255, 255}, black = {0, 0, 0, 255};
    Bytes expectedMono;
    for (int bit : {1, 0, 1, 1, 0, 1, 0, 0})
        expectedMono.insert(expectedMono.end(), (bit ? white : black).begin(), (bit ? white : black).end());
    EXPECT_EQ(pixelsOf(*mono), expectedMono);
}

// A mask's alpha plane holds exactly the alpha bytes of the full decode, whatever the layout
// (row by row for PNGs, through the whole picture for interlaced PNGs and WebPs); a picture
// without alpha has no plane to give.
TEST(ImageDecoder, DecodesTheAlphaPlaneAloneWithTheFullDecodesAlpha) {
    Bytes deep16;
    for (int i = 0; i < 33 * 19 * 8; ++i) deep16.push_back(static_cast<std::uint8_t>((i * 2654435761u) >> 24));
    const auto sixteenBit = [&](bool interlaced) {
        PNGPixels p;
        p.width = 33;
        p.height = 19;
        p.colorType = PNGColorType::rgba;
        p.bitDepth = 16;
        p.interlaced = interlaced;
        p.data = deep16.data();
        p.bytesPerRow = 33 * 8;
        return encodePNG(p);
    };
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"rgba", test::makePNG(23, 17, PNGKind::rgba).file},
        {"grey+alpha", test::makePNG(20, 20, PNGKind::grayAlpha).file},
        {"palette+tRNS", test::makePNG(7, 5, PNGKind::palette).file},
        {"APNG", test::makePNG(10, 6, PNGKind::animated).file},
        {"16-bit", sixteenBit(false)},
        {"16-bit Adam7", sixteenBit(true)},
        {"lossless WebP", test::makeWebP(21, 13, WebPKind::lossless).file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageSource source = ImageSource::open(c.file);
        const ImageRef full = source.createImage();
        const ImageRef alpha = source.createAlphaImage();
        ASSERT_EQ(alpha->width(), full->width());
        ASSERT_EQ(alpha->height(), full->height());
        EXPECT_EQ(alpha->pixelFormat(), PixelFormat::gray8);
        EXPECT_EQ(alpha->alphaInfo(), AlphaInfo::alphaOnly);
        EXPECT_EQ(alpha->bytesPerRow(), static_cast<std::size_t>(full->width()));
        EXPECT_EQ(alpha->colorSpace(), full->colorSpace());
        Bytes expected, got;
        for (int y = 0; y < full->height(); ++y)
            for (int x = 0; x < full->width(); ++x) {
                expected.push_back(full->row(y)[4 * x + 3]);
                got.push_back(alpha->row(y)[x]);
            }
        EXPECT_EQ(got, expected);
        EXPECT_NE(std::count(got.begin(), got.end(), 255), static_cast<long>(got.size()));  // real alpha
    }
    EXPECT_THROW(ImageSource::open(test::makePNG(16, 9, PNGKind::rgb).file).createAlphaImage(), ImageDecodeError);
    Bytes truncated = test::makePNG(64, 64, PNGKind::rgba).file;
    truncated.resize(truncated.size() / 2);
    EXPECT_THROW(ImageSource::open(truncated).createAlphaImage(), ImageDecodeError);
}

TEST(ImageDecoder, EachDecodeIsANewImageWithItsOwnId) {
    const Bytes png = test::makePNG(4, 4).file;
    const ImageSource source = ImageSource::open(png);
    EXPECT_NE(source.createImage()->id(), source.createImage()->id());
}

}  // namespace
}  // namespace zorvik
