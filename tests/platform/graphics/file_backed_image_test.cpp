// A file-backed picture (a prepared master, mapped from its file) drawn through a converted
// copy is not held twice: its rows go back to the file as they are converted, the drawing is
// the same, and the rows read as they were afterwards.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/bitmap_context.h"

namespace zorvik {
namespace {

// Detail in every row and column (stripes, noise, a diagonal edge).
std::uint8_t sample(int x, int y, int c, std::uint32_t seed) {
    std::uint32_t v = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u ^
                      static_cast<std::uint32_t>(c) * 83492791u ^ seed;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    if ((x + 2 * y) % 23 < 3) return static_cast<std::uint8_t>(c * 80);
    if (x > 2 * y) return static_cast<std::uint8_t>((v >> 24) / 2 + 100);
    return static_cast<std::uint8_t>(v >> 24);
}

// The R, G, B, X layout of a prepared master.
std::vector<std::uint8_t> masterBytes(int width, int height, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                bytes[(static_cast<std::size_t>(y) * width + x) * 4 + c] = c == 3 ? 255 : sample(x, y, c, seed);
    return bytes;
}

ImageRef masterImage(int width, int height, std::uint32_t seed) {
    Image::Description d;
    d.width = width;
    d.height = height;
    d.bytesPerRow = static_cast<std::size_t>(width) * 4;
    d.format = PixelFormat::rgba8;
    d.alphaInfo = AlphaInfo::noneSkipLast;
    return Image::make(d, masterBytes(width, height, seed));
}

// The picture drawn at half its size over black, as a still is drawn from its master.
std::vector<std::uint8_t> halfSize(const Image& image) {
    BitmapContext bitmap(image.width() / 2, image.height() / 2);
    bitmap.setFillColor({0, 0, 0, 1});
    bitmap.fillRect({0, 0, image.width() / 2.0, image.height() / 2.0});
    bitmap.setInterpolationQuality(InterpolationQuality::high);
    bitmap.drawImage(image, {0, 0, image.width() / 2.0, image.height() / 2.0});
    return bitmap.copyBytes();
}

// What the process holds of the mapping at `address` (its "Rss:" line in smaps), in KiB.
long residentKiB(const void* address) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    const auto target = reinterpret_cast<std::uintptr_t>(address);
    while (std::getline(smaps, line)) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> from >> dash >> to && dash == '-') {
            inside = from <= target && target < to;
            continue;
        }
        if (inside && line.rfind("Rss:", 0) == 0) return std::stol(line.substr(4));
    }
    return -1;
}

TEST(FileBackedImage, LetsGoOfTheRowsADrawingHasConverted) {
    const int width = 512, height = 512;
    const std::vector<std::uint8_t> bytes = masterBytes(width, height, 99);
    const int file = ::memfd_create("file-backed-image-test", MFD_CLOEXEC);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    void* address = ::mmap(nullptr, bytes.size(), PROT_READ, MAP_SHARED, file, 0);
    ::close(file);
    ASSERT_NE(address, MAP_FAILED);
    const std::size_t size = bytes.size();
    const std::shared_ptr<const void> storage(address, [size](const void* p) { ::munmap(const_cast<void*>(p), size); });
    Image::Description d;
    d.width = width;
    d.height = height;
    d.bytesPerRow = static_cast<std::size_t>(width) * 4;
    d.format = PixelFormat::rgba8;
    d.alphaInfo = AlphaInfo::noneSkipLast;
    d.fileBacked = true;
    const ImageRef mapped = Image::make(d, storage, static_cast<const std::uint8_t*>(address));
    const ImageRef inMemory = masterImage(width, height, 99);

    volatile std::uint8_t touch = 0;
    for (std::size_t i = 0; i < size; i += 4096) touch = touch + mapped->data()[i];
    EXPECT_GE(residentKiB(address), static_cast<long>(size / 1024) - 8);

    EXPECT_TRUE(halfSize(*mapped) == halfSize(*inMemory));
    // At most the last rows converted stay with the process; the rows still read as they were.
    EXPECT_LT(residentKiB(address), static_cast<long>(size / 1024) / 4);
    EXPECT_EQ(std::memcmp(mapped->data(), bytes.data(), size), 0);

    // A picture in the heap keeps every row.
    inMemory->releaseRows(0, height);
    EXPECT_TRUE(std::equal(inMemory->data(), inMemory->data() + size, bytes.begin()));
}

}  // namespace
}  // namespace zorvik
