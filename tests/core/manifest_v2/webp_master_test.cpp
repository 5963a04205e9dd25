/*
 * Tests the TIFF layout that wraps a decoded WebP master, and V2WebPMaster::prepare, which decodes
 * a WebP into an opaque RGBA image mapped from a temporary file. The header tests read bytes at
 * fixed offsets through small little-endian readers. The prepare tests copy the mapped bytes to a
 * file and check them with libtiff, comparing against the pixels the generator promised. Each
 * fixture test gets fresh XDG_RUNTIME_DIR and XDG_CACHE_HOME folders, so whatever prepare creates,
 * tightens, falls back from or clears stays inside scratch folders. The later tests cover errors,
 * concurrency, folder modes, planted links and squatted folders; in those cases the master ends up
 * in a memfd.
 */
#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "core/package/webp_master.h"
#include "core/package/webp_master_tiff.h"
#include "runtime_folder.h"
#include "platform/graphics/color_spaces.h"
#include "helpers/package_builder.h"

namespace zorvik {
namespace {

using test::GeneratedImage;
using test::ScopedRuntimeFolder;
using test::WebPKind;

// Reads a little-endian 32-bit value starting at byte `at`. The top byte is cast before the shift
// because a byte of 0x80 or more, promoted to int and shifted by 24, would overflow a signed int.
std::uint32_t read32(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
// The 16-bit counterpart of read32, with the same little-endian order that the "II" mark in the
// header declares.
std::uint16_t read16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }

// Entry i of the directory: tag, type, count, value.
struct Entry {
    // The field widths follow the 12-byte TIFF directory entry: 2 + 2 + 4 + 4 bytes.
    std::uint16_t tag, type;
    std::uint32_t count, value;
};
// The directory sits at offset 8 and opens with a 2-byte entry count, so entry i starts at 10 +
// 12*i. For example, entry 11 starts at 142 and ends at 153, which puts the next-directory offset
// at 154.
Entry entry(const Bytes& header, int i) {
    const std::size_t at = 10 + 12 * static_cast<std::size_t>(i);
    return {read16(header, at), read16(header, at + 2), read32(header, at + 4), read32(header, at + 8)};
}

// The image is 5 x 8 pixels with a 100-byte profile. Strips hold 8 rows, so this is exactly one
// strip, and its offset and byte count fit inline in their entries.
TEST(MasterTIFFHeader, EightRowsMakeOneStripWithInlineEntries) {
    const Bytes icc(100, 0xAB);
    const Bytes header = masterTIFFHeader(5, 8, icc);
    ASSERT_EQ(header.size(), 16384u);
    EXPECT_EQ(std::string(header.begin(), header.begin() + 2), "II");
    EXPECT_EQ(read16(header, 2), 42);
    EXPECT_EQ(read32(header, 4), 8u);
    EXPECT_EQ(read16(header, 8), 12);
    // TIFF requires tags in ascending order: width, length, bits per sample, compression,
    // photometric, strip offsets, samples per pixel, rows per strip, strip byte counts, planar
    // configuration, extra samples and ICC profile.
    const std::uint16_t tags[12] = {256, 257, 258, 259, 262, 273, 277, 278, 279, 284, 338, 34675};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(entry(header, i).tag, tags[i]);
    EXPECT_EQ(entry(header, 0).value, 5u);
    EXPECT_EQ(entry(header, 1).value, 8u);
    EXPECT_EQ(entry(header, 2).count, 4u);
    // Four 16-bit bits-per-sample values do not fit the 4-byte value field, so the field holds an
    // offset instead. That offset is 158, just past the entries (10..153) and the next-directory
    // offset (154..157).
    EXPECT_EQ(entry(header, 2).value, 158u);
    EXPECT_EQ(entry(header, 4).value, 2u);  // RGB, in the first two bytes
    EXPECT_EQ(entry(header, 6).value, 4u);  // samples per pixel
    EXPECT_EQ(entry(header, 5).count, 1u);
    EXPECT_EQ(entry(header, 5).value, 16384u);  // the one strip's offset itself
    EXPECT_EQ(entry(header, 8).count, 1u);
    EXPECT_EQ(entry(header, 8).value, 5u * 4 * 8);  // and its byte count
    EXPECT_EQ(entry(header, 10).value, 0u);        // the fourth byte holds nothing
    EXPECT_EQ(entry(header, 11).count, 100u);
    // The profile starts at 174. That is 166, the end of the bits-per-sample array (158 + 4*2),
    // plus 8 bytes reserved for strip tables even though a single strip keeps its values inline.
    EXPECT_EQ(entry(header, 11).value, 166u + 8);
    // A next-directory offset of zero means the file holds a single image.
    EXPECT_EQ(read32(header, 154), 0u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(read16(header, 158 + 2 * i), 8);
    // Byte 173 is the last reserved strip-table byte and stays zero. The 100 profile bytes fill
    // 174..273, and the padding from 274 up to the pixels is zero.
    EXPECT_EQ(header[173], 0);
    EXPECT_EQ(header[174], 0xAB);
    EXPECT_EQ(header[273], 0xAB);
    EXPECT_EQ(header[274], 0);
}

// With 7 x 9 pixels, rows are 28 bytes and the strips are 8 rows and 1 row. Two offsets and two
// counts no longer fit inline, so they move to arrays at 166 and 174 (4 bytes each), which pushes
// the profile to 166 + 16 = 182.
TEST(MasterTIFFHeader, NineRowsMakeTwoStripsTheSecondOfOneRow) {
    const Bytes header = masterTIFFHeader(7, 9, Bytes(10, 1));
    EXPECT_EQ(entry(header, 5).count, 2u);
    EXPECT_EQ(entry(header, 5).value, 166u);
    EXPECT_EQ(entry(header, 8).count, 2u);
    EXPECT_EQ(entry(header, 8).value, 174u);
    EXPECT_EQ(read32(header, 166), 16384u);
    EXPECT_EQ(read32(header, 170), 16384u + 8 * 28);
    EXPECT_EQ(read32(header, 174), 8u * 28);
    EXPECT_EQ(read32(header, 178), 28u);
    EXPECT_EQ(entry(header, 11).value, 182u);
}

TEST(MasterTIFFHeader, PixelsStartAtTheNextSixteenKiBBoundary) {
    // One strip: the strip tables take 8 bytes, so this profile ends exactly at 16384.
    const std::size_t exact = 16384 - 166 - 8;
    // Here exact = 16210, and 166 + 8 + 16210 = 16384, so the profile's last byte is 16383 and the
    // pixels start right at 16384. One more profile byte rounds the pixel offset up to 32768.
    EXPECT_EQ(MasterTIFFLayout::of(4, 8, exact).pixelOffset, 16384u);
    EXPECT_EQ(masterTIFFHeader(4, 8, Bytes(exact, 7)).size(), 16384u);
    EXPECT_EQ(MasterTIFFLayout::of(4, 8, exact + 1).pixelOffset, 32768u);
    EXPECT_EQ(masterTIFFHeader(4, 8, Bytes(exact + 1, 7)).size(), 32768u);
    // An empty profile still leaves the pixels at the first boundary.
    EXPECT_EQ(MasterTIFFLayout::of(4, 8, 0).pixelOffset, 16384u);
    // The strip count is the row count divided by 8, rounded up: 9 and 16 rows give 2, and 17 rows
    // give 3.
    EXPECT_EQ(MasterTIFFLayout::of(4, 9, 0).strips, 2u);
    EXPECT_EQ(MasterTIFFLayout::of(4, 16, 0).strips, 2u);
    EXPECT_EQ(MasterTIFFLayout::of(4, 17, 0).strips, 3u);
    // The pixel byte count is width * height * 4: 3 * 5 * 4 = 60.
    EXPECT_EQ(MasterTIFFLayout::of(3, 5, 0).pixelBytes, 60u);
}

// The reader must accept its own header for 6 x 9 pixels (two strips) followed by exactly 216
// pixel bytes. It must report size, pixel offset and colour space name, and refuse each altered
// copy that follows.
TEST(MasterTIFFReadBack, AcceptsOnlyTheLayoutItWrote) {
    const auto icc = iccProfileData(ColorSpace::displayP3());
    Bytes file = masterTIFFHeader(6, 9, icc);
    const std::size_t headerBytes = file.size();
    // The 0x55 filler is never inspected; only the total length matters to the reader.
    file.resize(headerBytes + 4 * 6 * 9, 0x55);
    const auto good = readMasterTIFF(file);
    ASSERT_TRUE(good);
    EXPECT_EQ(good->width, 6u);
    EXPECT_EQ(good->height, 9u);
    EXPECT_EQ(good->pixelOffset, headerBytes);
    EXPECT_EQ(good->colorSpaceName, colorSpaceName(ColorSpace::displayP3()));

    Bytes noProfile = masterTIFFHeader(6, 9, {});
    noProfile.resize(noProfile.size() + 4 * 6 * 9);
    // A header without profile bytes is still read, and it yields no colour space name.
    EXPECT_EQ(readMasterTIFF(noProfile)->colorSpaceName, std::nullopt);

    Bytes short_ = file;
    short_.resize(file.size() - 1);  // the last pixel row does not fit
    EXPECT_FALSE(readMasterTIFF(short_));
    Bytes threeSamples = file;
    // Each edit writes the low byte of an entry's value field, at 10 + 12*i + 8. Entry 6 holds
    // samples per pixel, and entry 3 holds compression.
    threeSamples[10 + 12 * 6 + 8] = 3;  // samples per pixel
    EXPECT_FALSE(readMasterTIFF(threeSamples));
    Bytes compressed = file;
    compressed[10 + 12 * 3 + 8] = 5;  // LZW
    EXPECT_FALSE(readMasterTIFF(compressed));
    // A zero buffer with no byte-order mark and no room for a header is refused as well.
    EXPECT_FALSE(readMasterTIFF(Bytes(64, 0)));
}

// The whole temporary file, as the image's mapping still holds it.
std::span<const std::uint8_t> mappedFile(const Image& image, std::size_t iccBytes) {
    // image.data() points at the pixels, which lie pixelOffset bytes into the file, so stepping
    // back by that offset reaches the header. The layout must be recomputed with the same profile
    // size that prepare embedded, otherwise the span starts at the wrong byte.
    const auto layout = MasterTIFFLayout::of(static_cast<std::uint32_t>(image.width()),
                                             static_cast<std::uint32_t>(image.height()), iccBytes);
    return {image.data() - layout.pixelOffset, layout.pixelOffset + layout.pixelBytes};
}

std::vector<std::string> folderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // Opening errors go into ec and leave the loop with nothing to visit, so a folder that does
    // not exist counts as empty.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename());
    return names;
}

// What backs the mapping that holds `address`: the path /proc/self/maps gives it, empty when
// none does.
std::string mappingOf(const void* address) {
    // Each maps line begins with "start-end" in hex, and the first range that holds the address
    // wins. Its path runs from the first '/' to the end of the line, so a deleted file or memfd
    // keeps a trailing " (deleted)". Callers therefore compare prefixes with rfind(prefix, 0).
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        std::uintptr_t start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) != 2 || at < start || at >= end) continue;
        const auto path = line.find('/');
        return path == std::string::npos ? std::string() : line.substr(path);
    }
    return {};
}

std::string hostName() {
    // One byte is left out of the size passed to gethostname, so the zero-filled buffer stays
    // terminated even if the name is cut short.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

// Each test gets fresh runtime and cache folders, which are removed afterwards together with any
// folders prepare made inside them, and the old variable values are restored.
class WebPMasterTest : public ::testing::Test {
protected:
    ScopedRuntimeFolder runtime;
    test::ScopedCacheFolder cache;
};

// libtiff, as an independent reader, must see the same pixels the image serves.
void expectLibTIFFReadsBack(const Image& image, const GeneratedImage& source, const ColorSpace& space) {
    // The profile size must equal the one prepare embedded, because mappedFile uses it to find the
    // header.
    const auto icc = iccProfileData(space);
    const auto file = mappedFile(image, icc.size());
    // The bytes are copied to a separate named file because TIFFOpen opens by path, while the
    // master's own file may have no name.
    char path[] = "/tmp/zorvik-oracle-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    ::close(fd);
    TIFF* tif = TIFFOpen(path, "r");
    ASSERT_NE(tif, nullptr);
    std::uint32_t w = 0, h = 0, iccCount = 0;
    void* iccData = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    EXPECT_EQ(w, static_cast<std::uint32_t>(source.width));
    EXPECT_EQ(h, static_cast<std::uint32_t>(source.height));
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccCount, &iccData));
    EXPECT_EQ(Bytes(static_cast<std::uint8_t*>(iccData), static_cast<std::uint8_t*>(iccData) + iccCount), icc);
    // For this layout a scanline is 4*w bytes, which the loop asserts. Each row must equal the
    // image's row byte for byte and the generator's RGB, and its fourth byte must be 255.
    std::vector<std::uint8_t> row(TIFFScanlineSize(tif));
    for (std::uint32_t y = 0; y < h; ++y) {
        ASSERT_EQ(TIFFReadScanline(tif, row.data(), y), 1);
        ASSERT_EQ(row.size(), 4u * w);
        ASSERT_EQ(0, std::memcmp(row.data(), image.row(static_cast<int>(y)), 4 * w)) << "row " << y;
        for (std::uint32_t x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(row[4 * x + c], source.expectedRGBA[4 * (y * w + x) + c]) << x << "," << y;
            ASSERT_EQ(row[4 * x + 3], 255) << x << "," << y;
        }
    }
    TIFFClose(tif);
    ::unlink(path);
}

TEST_F(WebPMasterTest, PreparesMappedRGBImagesThatLibTIFFReadsBack) {
    // The sizes cover one pixel, exactly one strip (5x8), a one-row second strip (7x9), fewer rows
    // than a strip (13x3), and three strips (33x17).
    const std::pair<int, int> sizes[] = {{1, 1}, {5, 8}, {7, 9}, {13, 3}, {33, 17}};
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const GeneratedImage source = test::makeWebP(w, h, WebPKind::losslessOpaque);
        const ImageRef image = V2WebPMaster::prepare(source.file, w, h, ColorSpace::sRGB());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width(), w);
        EXPECT_EQ(image->height(), h);
        EXPECT_EQ(image->pixelFormat(), PixelFormat::rgba8);
        EXPECT_EQ(image->alphaInfo(), AlphaInfo::noneSkipLast);
        EXPECT_EQ(image->bytesPerRow(), 4u * w);
        EXPECT_FALSE(image->hasAlpha());
        EXPECT_EQ(image->colorSpace().name, ColorSpace::Name::sRGB);
        // The pixels begin on a page of the mapping.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image->data()) % static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)), 0u);
        // Its readers may hand pages back; they come again from the file, unchanged.
        EXPECT_TRUE(image->fileBacked());
        // Every row is released before the read-back, so the bytes libtiff checks are the ones the
        // mapping serves after handing its pages back.
        image->releaseRows(0, h);
        expectLibTIFFReadsBack(*image, source, ColorSpace::sRGB());
    }
    // No prepared master leaves an entry in the folder. A folder that is absent also passes this
    // check.
    EXPECT_TRUE(folderEntries(V2WebPMaster::temporaryFolder()).empty());
}

TEST_F(WebPMasterTest, DisplayP3MasterCarriesItsProfile) {
    const GeneratedImage source = test::makeWebP(9, 4, WebPKind::losslessOpaque);
    const ImageRef image = V2WebPMaster::prepare(source.file, 9, 4, ColorSpace::displayP3());
    // The Display P3 profile must reach the header; libtiff's ICC field is compared with it byte
    // for byte.
    EXPECT_EQ(image->colorSpace().name, ColorSpace::Name::displayP3);
    expectLibTIFFReadsBack(*image, source, ColorSpace::displayP3());
}

TEST_F(WebPMasterTest, AlphaIsDroppedAndColourKept) {
    // Colour under alpha 0 is the encoder's choice, so only visible pixels are compared.
    const GeneratedImage source = test::makeWebP(6, 5, WebPKind::lossless);
    const ImageRef image = V2WebPMaster::prepare(source.file, 6, 5, ColorSpace::sRGB());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * 6 + x);
            if (source.expectedRGBA[4 * i + 3] == 0) {
                // Even a fully transparent source pixel comes out with alpha 255.
                EXPECT_EQ(image->row(y)[4 * x + 3], 255);
                continue;
            }
            for (int c = 0; c < 3; ++c) EXPECT_EQ(image->row(y)[4 * x + c], source.expectedRGBA[4 * i + c]);
            EXPECT_EQ(image->row(y)[4 * x + 3], 255);
        }
}

TEST_F(WebPMasterTest, RefusesDimensionsThatDifferFromTheManifest) {
    const GeneratedImage source = test::makeWebP(40, 30, WebPKind::losslessOpaque);
    // 0 x 0 is refused in the same way as a size one pixel off in either direction.
    for (auto [w, h] : {std::pair{40, 31}, std::pair{41, 30}, std::pair{0, 0}}) {
        try {
            V2WebPMaster::prepare(source.file, w, h, ColorSpace::sRGB());
            FAIL() << "prepared at the wrong size";
        } catch (const V2WebPMaster::PreparationError& e) {
            EXPECT_EQ(e.reason(), "header or dimensions differ from the manifest");
            // what() is the reason prefixed with "WebP master: ".
            EXPECT_STREQ(e.what(), "WebP master: header or dimensions differ from the manifest");
        }
    }
    const Bytes notWebP(64, 0x42);
    EXPECT_THROW(V2WebPMaster::prepare(notWebP, 40, 30, ColorSpace::sRGB()), V2WebPMaster::PreparationError);
    // Nothing was created before the header was read.
    EXPECT_FALSE(std::filesystem::exists(V2WebPMaster::temporaryFolder()));
}

TEST_F(WebPMasterTest, TruncatedDataFailsToDecodeAndLeavesNothing) {
    GeneratedImage source = test::makeWebP(64, 64, WebPKind::losslessOpaque);
    // Two thirds of the bytes keep a header that matches 64 x 64, so the failure must come from
    // the decoder rather than from the size check.
    source.file.resize(source.file.size() * 2 / 3);
    try {
        V2WebPMaster::prepare(source.file, 64, 64, ColorSpace::sRGB());
        FAIL() << "decoded a truncated file";
    } catch (const V2WebPMaster::PreparationError& e) {
        EXPECT_EQ(e.reason(), "decoding failed");
    }
    // The temporary file made for the failed decode leaves no entry behind.
    EXPECT_TRUE(folderEntries(V2WebPMaster::temporaryFolder()).empty());
}

// Grain makes the file large enough to arrive in many slices, each finishing a few rows.
TEST_F(WebPMasterTest, GrainyMasterDecodedInSlicesKeepsEveryPixel) {
    const int w = 640, h = 480;
    GeneratedImage source;
    source.width = w;
    source.height = h;
    Bytes rgb(3u * w * h);
    // A fixed-seed linear congruential generator fills the pixels. The top byte is taken because
    // the low bits of a power-of-two LCG repeat with short periods, and noise like this keeps
    // lossless compression poor.
    std::uint32_t state = 12345;
    for (auto& byte : rgb) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    std::uint8_t* encoded = nullptr;
    const std::size_t size = WebPEncodeLosslessRGB(rgb.data(), w, h, 3 * w, &encoded);
    // Requiring more than 256 KiB makes the encoded file large enough to arrive in many slices. If
    // the encoder ever compressed it smaller, this assert would fail instead of the test silently
    // exercising fewer slices.
    ASSERT_GT(size, 256u * 1024);
    source.file.assign(encoded, encoded + size);
    WebPFree(encoded);
    // The expected RGBA for each pixel is its RGB triple plus an opaque alpha byte.
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
        source.expectedRGBA.insert(source.expectedRGBA.end(), rgb.begin() + 3 * i, rgb.begin() + 3 * i + 3);
        source.expectedRGBA.push_back(255);
    }
    const ImageRef image = V2WebPMaster::prepare(source.file, w, h, ColorSpace::sRGB());
    expectLibTIFFReadsBack(*image, source, ColorSpace::sRGB());
}

// A full disk (here: a file-size limit) is reported when the pixels' space is reserved, never
// met later as a bus error while writing through the mapping.
TEST_F(WebPMasterTest, NoRoomForThePixelsIsAWriteError) {
    const GeneratedImage source = test::makeWebP(100, 100, WebPKind::losslessOpaque);
    struct rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Exceeding the file-size limit raises SIGXFSZ, which would end the process. Ignoring the
    // signal makes the failing call return EFBIG instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    // The limit is 20000 bytes, below the 16384-byte header plus 100 * 100 * 4 = 40000 pixel
    // bytes, so reserving the file's space must fail.
    small.rlim_cur = 20000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string reason;
    try {
        V2WebPMaster::prepare(source.file, 100, 100, ColorSpace::sRGB());
    } catch (const V2WebPMaster::PreparationError& e) {
        reason = e.reason();
    }
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(reason, std::string("could not write the temporary file: ") + std::strerror(EFBIG));
    // The file whose space could not be reserved is gone.
    EXPECT_TRUE(folderEntries(V2WebPMaster::temporaryFolder()).empty());
}

TEST_F(WebPMasterTest, ConcurrentPreparationsBothSucceedOneAfterTheOther) {
    const GeneratedImage a = test::makeWebP(300, 200, WebPKind::losslessOpaque);
    const GeneratedImage b = test::makeWebP(199, 301, WebPKind::losslessOpaque);
    ImageRef imageA, imageB;
    // The two threads prepare different sizes and colour spaces at the same time; each result must
    // keep its own size, colour space and pixels.
    std::thread first([&] { imageA = V2WebPMaster::prepare(a.file, 300, 200, ColorSpace::sRGB()); });
    std::thread second([&] { imageB = V2WebPMaster::prepare(b.file, 199, 301, ColorSpace::displayP3()); });
    first.join();
    second.join();
    ASSERT_TRUE(imageA && imageB);
    EXPECT_EQ(imageB->width(), 199);
    EXPECT_EQ(imageB->colorSpace().name, ColorSpace::Name::displayP3);
    expectLibTIFFReadsBack(*imageA, a, ColorSpace::sRGB());
    expectLibTIFFReadsBack(*imageB, b, ColorSpace::displayP3());
    EXPECT_TRUE(folderEntries(V2WebPMaster::temporaryFolder()).empty());
}

TEST_F(WebPMasterTest, PreparationsSucceedWhileAnotherStartUpClearsTheFolder) {
    // Another process's start-up clears masters left behind, and may remove the folder just as
    // this process is about to make its file in it.
    const GeneratedImage source = test::makeWebP(33, 17, WebPKind::losslessOpaque);
    // done is atomic, so the clearing thread sees the final store and stops.
    std::atomic<bool> done{false};
    std::thread clearing([&] {
        while (!done) V2WebPMaster::removeTemporaryFolder();
    });
    int failures = 0;
    std::string firstFailure;
    // Two hundred preparations race with the clearing thread. Every 50th result is also read back
    // through libtiff, and only the first error message is kept for the report.
    for (int i = 0; i < 200; ++i) {
        try {
            const ImageRef image = V2WebPMaster::prepare(source.file, 33, 17, ColorSpace::sRGB());
            if (i % 50 == 0) expectLibTIFFReadsBack(*image, source, ColorSpace::sRGB());
        } catch (const std::exception& error) {
            if (failures++ == 0) firstFailure = error.what();
        }
    }
    done = true;
    clearing.join();
    EXPECT_EQ(failures, 0) << firstFailure;
}

TEST_F(WebPMasterTest, FoldersAndFileArePrivateToTheUser) {
    const GeneratedImage source = test::makeWebP(3, 3, WebPKind::losslessOpaque);
    const ImageRef image = V2WebPMaster::prepare(source.file, 3, 3, ColorSpace::sRGB());
    // With a trusted runtime folder, masters go two levels down: zorvik, then zorvik-masters.
    EXPECT_EQ(V2WebPMaster::temporaryFolder(), runtime.path() / "zorvik" / "zorvik-masters");
    for (const auto& folder : {runtime.path() / "zorvik", V2WebPMaster::temporaryFolder()}) {
        struct stat info {};
        // lstat is used so that a link in a folder's place fails S_ISDIR instead of reporting on
        // its target.
        ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
        EXPECT_EQ(info.st_uid, ::geteuid());
    }
    // The file's name is gone, but the mapping still reaches it.
    std::ifstream maps("/proc/self/maps");
    std::string mapped;
    for (std::string line; std::getline(maps, line);)
        if (line.find("zv-master-") != std::string::npos) mapped = line.substr(0, line.find(' '));
    ASSERT_FALSE(mapped.empty());
    struct stat file {};
    // map_files may be unreadable without privileges; in that case the file checks are skipped.
    if (::stat(("/proc/self/map_files/" + mapped).c_str(), &file) != 0) GTEST_SKIP() << "map_files not readable here";
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    // A link count of 0 shows the file was unlinked while its mapping stayed.
    EXPECT_EQ(file.st_nlink, 0u);
}

TEST_F(WebPMasterTest, OpenUserFolderIsClosedBeforeUse) {
    // A zorvik folder that already exists with mode 0777 must end up 0700 after a successful
    // prepare.
    std::filesystem::create_directory(runtime.path() / "zorvik");
    ::chmod((runtime.path() / "zorvik").c_str(), 0777);
    const GeneratedImage source = test::makeWebP(3, 3, WebPKind::losslessOpaque);
    V2WebPMaster::prepare(source.file, 3, 3, ColorSpace::sRGB());
    struct stat info {};
    ASSERT_EQ(::lstat((runtime.path() / "zorvik").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// A link planted in the place of a folder is never followed: the master is decoded without the
// folder, into a file that has no name anywhere.
TEST_F(WebPMasterTest, NeverFollowsAPlantedLink) {
    // This private folder outside the runtime folder is the target of each planted link and must
    // stay empty.
    char outside[] = "/tmp/zorvik-outside-XXXXXX";
    ASSERT_TRUE(::mkdtemp(outside));
    const GeneratedImage source = test::makeWebP(3, 3, WebPKind::losslessOpaque);
    // First the zorvik folder itself is a link; then only zorvik-masters is a link, inside a real
    // zorvik folder.
    for (const auto& link : {runtime.path() / "zorvik", runtime.path() / "zorvik" / "zorvik-masters"}) {
        SCOPED_TRACE(link.string());
        std::filesystem::remove_all(runtime.path() / "zorvik");
        std::filesystem::create_directories(link.parent_path());
        ::chmod(link.parent_path().c_str(), 0700);
        std::filesystem::create_directory_symlink(outside, link);
        const ImageRef image = V2WebPMaster::prepare(source.file, 3, 3, ColorSpace::sRGB());
        expectLibTIFFReadsBack(*image, source, ColorSpace::sRGB());
        // The pixels then live in a memfd named zv-master, not in a file reached through the link.
        EXPECT_EQ(mappingOf(image->data()).rfind("/memfd:zv-master", 0), 0u) << mappingOf(image->data());
        EXPECT_TRUE(folderEntries(outside).empty());
    }
    std::filesystem::remove_all(outside);
}

// Without a trusted runtime folder the masters go to a private folder of the cache folder, named
// after the host, never to a folder of /tmp where another user could take the name first.
TEST_F(WebPMasterTest, UntrustedRuntimeFolderFallsBackToTheCacheFolder) {
    // The fallback lies in the cache folder, under zorvik/runtime-<host name>.
    const auto fallback = cache.path() / "zorvik" / ("runtime-" + hostName());
    const GeneratedImage source = test::makeWebP(5, 4, WebPKind::losslessOpaque);
    // The runtime folder is untrusted in three ways: its mode lets others in (0755), the variable
    // holds a relative path, or the variable is empty. Each pass starts with no zorvik folder in
    // the cache.
    for (const char* runtimeValue : {"open to others", "relative/path", ""}) {
        SCOPED_TRACE(runtimeValue);
        std::filesystem::remove_all(cache.path() / "zorvik");
        // The 0755 mode from the first pass remains, but the later passes replace the variable
        // anyway.
        if (std::string(runtimeValue) == "open to others")
            ::chmod(runtime.path().c_str(), 0755);
        else
            ::setenv("XDG_RUNTIME_DIR", runtimeValue, 1);
        EXPECT_EQ(V2WebPMaster::temporaryFolder(), fallback / "zorvik-masters");
        const ImageRef image = V2WebPMaster::prepare(source.file, 5, 4, ColorSpace::sRGB());
        expectLibTIFFReadsBack(*image, source, ColorSpace::sRGB());
        // The mapping path starts with the fallback masters folder and "zv-master-", so the file
        // was made there, yet the folder lists no entry afterwards.
        EXPECT_EQ(mappingOf(image->data()).rfind((fallback / "zorvik-masters" / "zv-master-").string(), 0), 0u)
            << mappingOf(image->data());
        for (const auto& folder : {cache.path() / "zorvik", fallback, fallback / "zorvik-masters"}) {
            struct stat info {};
            ASSERT_EQ(::lstat(folder.c_str(), &info), 0) << folder;
            EXPECT_TRUE(S_ISDIR(info.st_mode)) << folder;
            EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
        }
        EXPECT_TRUE(folderEntries(fallback / "zorvik-masters").empty());
    }
}

// A fallback folder someone else made first, or a link in its place, costs the theme nothing:
// the master is decoded without it, into a file that has no name anywhere, and nothing is
// written into the squatted folder.
TEST_F(WebPMasterTest, ASquattedFallbackFolderIsSkippedAndTheMasterStillDecodes) {
    ::unsetenv("XDG_RUNTIME_DIR");
    const auto zorvik = cache.path() / "zorvik";
    const auto fallback = zorvik / ("runtime-" + hostName());
    char outside[] = "/tmp/zorvik-outside-XXXXXX";
    ASSERT_TRUE(::mkdtemp(outside));
    // Creates the folder, closes it to 0700 and gives it to uid 4242. chown to another user needs
    // root, and a failing ASSERT inside this lambda only leaves the lambda.
    const auto ownedByAnother = [](const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        ::chmod(folder.c_str(), 0700);
        ASSERT_EQ(::chown(folder.c_str(), 4242, 4242), 0);
    };
    const struct Case {
        const char* name;
        bool needsRoot;
        std::function<void()> squat;
        std::filesystem::path watched;  // must stay empty
    } cases[] = {
        {"the fallback folder another user's", true, [&] { ownedByAnother(fallback); }, fallback},
        {"the masters folder another user's", true,
         [&] {
             std::filesystem::create_directories(fallback);
             ::chmod(zorvik.c_str(), 0700);
             ::chmod(fallback.c_str(), 0700);
             ownedByAnother(fallback / "zorvik-masters");
         },
         fallback / "zorvik-masters"},
        {"the cache's zorvik folder another user's", true, [&] { ownedByAnother(zorvik); }, zorvik},
        {"a link in the fallback folder's place", false,
         [&] {
             std::filesystem::create_directories(zorvik);
             ::chmod(zorvik.c_str(), 0700);
             std::filesystem::create_directory_symlink(outside, fallback);
         },
         outside},
    };
    const GeneratedImage source = test::makeWebP(7, 9, WebPKind::losslessOpaque);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) continue;  // giving a folder to another user needs root
        // Each case starts from a cache with no zorvik folder.
        std::filesystem::remove_all(zorvik);
        c.squat();
        const ImageRef image = V2WebPMaster::prepare(source.file, 7, 9, ColorSpace::displayP3());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->colorSpace().name, ColorSpace::Name::displayP3);
        expectLibTIFFReadsBack(*image, source, ColorSpace::displayP3());
        // In every case the master lands in a memfd, and the watched folder receives nothing.
        EXPECT_EQ(mappingOf(image->data()).rfind("/memfd:zv-master", 0), 0u) << mappingOf(image->data());
        EXPECT_TRUE(folderEntries(c.watched).empty()) << c.watched;
    }
    std::filesystem::remove_all(outside);
}

TEST_F(WebPMasterTest, RemovalClearsTheFolderWithoutFollowingLinks) {
    char outside[] = "/tmp/zorvik-outside-XXXXXX";
    ASSERT_TRUE(::mkdtemp(outside));
    // This file shows whether anything under outside was removed.
    std::ofstream(std::string(outside) + "/keep") << "keep";
    const auto folder = runtime.path() / "zorvik" / "zorvik-masters";
    std::filesystem::create_directories(folder / "nested");
    std::ofstream(folder / "zv-master-STALE.tiff") << "stale";
    std::ofstream(folder / "nested" / "file") << "x";
    std::filesystem::create_directory_symlink(outside, folder / "link");
    // Removes the stale file, the nested folder and the link. The link goes itself without being
    // followed, so keep survives.
    V2WebPMaster::removeTemporaryFolder();
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_TRUE(std::filesystem::exists(std::string(outside) + "/keep"));

    // The folder itself replaced by a link: the link goes, its target stays.
    std::filesystem::create_directory_symlink(outside, folder);
    V2WebPMaster::removeTemporaryFolder();
    // symlink_status is used because exists(folder) would follow the link to outside, which still
    // exists.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder)));
    EXPECT_TRUE(std::filesystem::exists(std::string(outside) + "/keep"));

    // Nothing there at all is not an error.
    std::filesystem::remove_all(runtime.path() / "zorvik");
    // Clearing a folder that is not there must not throw; a throw would fail the test.
    V2WebPMaster::removeTemporaryFolder();
    std::filesystem::remove_all(outside);
}

}  // namespace
}  // namespace zorvik
