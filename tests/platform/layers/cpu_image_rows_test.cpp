#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "base/pixels/pixel_image.h"
#include "platform/layers/cpu/image_rows.h"

namespace zorvik {
namespace {

// Premultiplied channels times a coverage byte, rounded as pixman's MUL_UN8.
std::uint32_t scaled(std::uint32_t p, std::uint32_t coverage) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t t = ((p >> shift) & 0xFF) * coverage + 0x80;
        out |= (((t + (t >> 8)) >> 8) & 0xFF) << shift;
    }
    return out;
}

// Every pixel of a row equals the scalar reading of its own position (turned, scaled, reaching
// past every edge, stepping backwards), scaled by its coverage and laid over the target: the
// vector lanes, the partial last vector, the skipped transparent runs and the skipped clear
// texels change no byte.
TEST(CpuImageRows, EachPixelIsItsOwnSampleLaidOverTheTarget) {
    std::mt19937 random(11);
    std::uniform_int_distribution<std::uint32_t> byte(0, 255);
    const auto premultiplied = [&] {
        const std::uint32_t a = byte(random);
        std::uint32_t p = a << 24;
        for (int shift = 0; shift < 24; shift += 8) p |= (byte(random) * a / 255) << shift;
        return p;
    };
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE(trial);
        const int width = 1 + static_cast<int>(random() % 40), height = 1 + static_cast<int>(random() % 30);
        const bool opaque = trial % 4 == 1;
        std::vector<std::uint32_t> texels(static_cast<std::size_t>(width * height));
        // An opaque image's alpha bytes are not stored: whatever they hold must read as 255.
        for (auto& t : texels) t = opaque ? (premultiplied() & 0x00FFFFFFu) | (byte(random) << 24) : premultiplied();
        // A sprite with a clear rim: whole vectors of transparent samples beside partly clear ones.
        if (trial % 6 == 2)
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    if (x < width / 2 || y < height / 3) texels[static_cast<std::size_t>(y * width + x)] = 0;
        const CpuImageRows::Image image{texels.data(), width, height, width, opaque};

        CpuImageRows::Row row;
        row.count = static_cast<int>(random() % 70);
        std::uniform_int_distribution<std::int32_t> start(-8 << 16, 48 << 16), step(-3 << 16, 3 << 16);
        row.x = start(random), row.y = start(random);
        row.dx = trial % 5 == 0 ? 1 << 16 : step(random);
        row.dy = trial % 5 == 0 ? 0 : step(random);
        std::vector<std::uint8_t> coverage(static_cast<std::size_t>(row.count));
        for (auto& c : coverage) {
            const std::uint32_t kind = random() % 4;
            c = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<std::uint8_t>(byte(random));
        }
        if (trial % 3 == 0) {
            row.alpha = static_cast<std::uint8_t>(byte(random));
        } else {
            row.coverage = coverage.data();
            if (trial % 7 == 0) std::fill(coverage.begin(), coverage.begin() + row.count / 2, std::uint8_t{0});
        }
        std::vector<std::uint32_t> target(static_cast<std::size_t>(row.count) + 1);
        for (auto& t : target) t = premultiplied();
        const std::vector<std::uint32_t> before = target;
        row.out = target.data();
        CpuImageRows::over(image, row);

        const pixels::Bgra8View view{texels.data(), width, height, width, 1};
        for (int i = 0; i < row.count; ++i) {
            const std::uint32_t c = row.coverage ? coverage[static_cast<std::size_t>(i)] : row.alpha;
            std::uint32_t p = pixels::sampleFixed(view, (row.x + i * row.dx) >> 8, (row.y + i * row.dy) >> 8);
            if (opaque) p |= 0xFF000000u;
            const std::uint32_t expected = c == 0 ? before[static_cast<std::size_t>(i)]
                                                  : pixels::over(scaled(p, c), before[static_cast<std::size_t>(i)]);
            ASSERT_EQ(target[static_cast<std::size_t>(i)], expected) << "pixel " << i << " of " << row.count;
        }
        EXPECT_EQ(target.back(), before.back());  // nothing past the row
    }
}

}  // namespace
}  // namespace zorvik
