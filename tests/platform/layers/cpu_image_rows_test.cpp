#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "base/pixels/pixel_image.h"
#include "base/pixels/simd_targets.h"
#include "platform/layers/cpu/image_reach.h"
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

// Every pixel of a row equals the scalar reading of its own position (turned, scaled, magnified,
// reaching past every edge, stepping backwards), scaled by its coverage and laid over the target: the
// vector lanes, the partial last vector, the skipped transparent runs and the skipped clear
// texels change no byte. On the best SIMD target and on the baseline.
void expectEachPixelIsItsOwnSampleLaidOverTheTarget() {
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
        // Every fifth steps a whole texel across; every fifth a fraction of one (a magnified,
        // turned sprite: lanes reading a few texels of up to five rows).
        std::uniform_int_distribution<std::int32_t> fraction(-(3 << 16) / 5, (3 << 16) / 5);
        row.dx = trial % 5 == 0 ? 1 << 16 : trial % 5 == 3 ? fraction(random) : step(random);
        row.dy = trial % 5 == 0 ? 0 : trial % 5 == 3 ? fraction(random) : step(random);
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

TEST(CpuImageRows, EachPixelIsItsOwnSampleLaidOverTheTarget) {
    expectEachPixelIsItsOwnSampleLaidOverTheTarget();
    pixels::forceBaselineSimd(true);
    SCOPED_TRACE("baseline");
    expectEachPixelIsItsOwnSampleLaidOverTheTarget();
    pixels::forceBaselineSimd(false);
}

// A soft sprite: a disc of premultiplied colour fading to 0 at `radius` texels from the centre
// (cx, cy), possibly reaching past the image's edges; the rest of the image clear.
std::vector<std::uint32_t> softDisc(int width, int height, double cx, double cy, double radius) {
    std::vector<std::uint32_t> texels(static_cast<std::size_t>(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double d = std::hypot(x - cx, y - cy) / radius;
            if (d >= 1) continue;
            const auto a = static_cast<std::uint32_t>(std::lround(255 * (1 - d)));
            texels[static_cast<std::size_t>(y * width + x)] = a << 24 | (a * 9 / 10) << 16 | (a * 8 / 10) << 8 | a / 2;
        }
    return texels;
}

// The reach is the octagon of the texels that are not 0.
TEST(CpuImageRows, AnImagesReachBoundsItsTexelsThatAreNotZero) {
    std::vector<std::uint32_t> texels(12 * 9, 0);
    const CpuImageRows::Image image{texels.data(), 12, 9, 12, false};
    EXPECT_TRUE(CpuImageRows::reachOf(image).empty);
    texels[2 * 12 + 3] = 0x01000000u;  // (3, 2)
    texels[6 * 12 + 8] = 0x00000001u;  // (8, 6): a colour byte alone counts
    texels[4 * 12 + 10] = 0x80404040u; // (10, 4)
    const CpuImageRows::Reach r = CpuImageRows::reachOf(image);
    EXPECT_FALSE(r.empty);
    EXPECT_EQ(r.minX, 3);
    EXPECT_EQ(r.maxX, 10);
    EXPECT_EQ(r.minY, 2);
    EXPECT_EQ(r.maxY, 6);
    EXPECT_EQ(r.minSum, 5);
    EXPECT_EQ(r.maxSum, 14);
    EXPECT_EQ(r.minDifference, 1);
    EXPECT_EQ(r.maxDifference, 6);
}

// A row cut to the image's reach draws the bytes the whole row draws: soft sprites with clear
// margins, touching one or more edges (whose texels repeat beyond them), single texels, wholly clear, padded
// rows, turned and stretched at random, stepping either way, with and without coverage.
TEST(CpuImageRows, ARowCutToTheReachDrawsWhatTheWholeRowDraws) {
    std::mt19937 random(29);
    std::uniform_real_distribution<double> unit(0, 1);
    int cutPixels = 0, wholePixels = 0;
    for (int trial = 0; trial < 600; ++trial) {
        SCOPED_TRACE(trial);
        const int width = 1 + static_cast<int>(random() % 48), height = 1 + static_cast<int>(random() % 48);
        const int stride = width + static_cast<int>(random() % 3);
        // Mostly inside the image; every fifth reaches past an edge; every eleventh is clear.
        const bool pastEdge = trial % 5 == 0;
        const double radius = trial % 11 == 0 ? 0.1 : (0.2 + 0.3 * unit(random)) * std::min(width, height) + 0.5;
        const double cx = pastEdge ? -2 + (width + 4) * unit(random) : width / 2.0 + (unit(random) - 0.5) * width / 4;
        const double cy = pastEdge ? -2 + (height + 4) * unit(random) : height / 2.0 + (unit(random) - 0.5) * height / 4;
        std::vector<std::uint32_t> disc = softDisc(width, height, cx, cy, radius);
        // Every seventh a single texel: each bound of the reach lies at it.
        if (trial % 7 == 3) {
            std::fill(disc.begin(), disc.end(), 0u);
            disc[random() % disc.size()] = 0xFFFFFFFFu;
        }
        std::vector<std::uint32_t> texels(static_cast<std::size_t>(stride * height), 0);
        for (int y = 0; y < height; ++y)
            std::copy_n(disc.begin() + y * width, width, texels.begin() + y * stride);
        const CpuImageRows::Image image{texels.data(), width, height, stride, false};
        const CpuImageRows::Reach reach = CpuImageRows::reachOf(image);

        // A drawing turned by any angle and stretched 0.2x to 8x: texels per pixel along a row.
        const double angle = 2 * 3.14159265358979 * unit(random);
        const double scale = std::exp(std::log(0.125) + (std::log(5.0) - std::log(0.125)) * unit(random));
        const double across = std::cos(angle) / scale, down = std::sin(angle) / scale * (0.5 + unit(random));
        for (int line = 0; line < 8; ++line) {
            CpuImageRows::Row row;
            row.dx = static_cast<std::int32_t>(std::lround(across * 65536));
            row.dy = static_cast<std::int32_t>(std::lround(down * 65536));
            row.count = 1 + static_cast<int>(random() % 200);
            // Starts placed so the row crosses the image somewhere, or passes beside it.
            const double t = -0.6 * row.count * unit(random);
            row.x = static_cast<std::int32_t>(std::lround((width * (1.4 * unit(random) - 0.2) + t * across) * 65536));
            row.y = static_cast<std::int32_t>(std::lround((height * (1.4 * unit(random) - 0.2) + t * down) * 65536));
            std::vector<std::uint8_t> coverage(static_cast<std::size_t>(row.count));
            for (auto& c : coverage) c = static_cast<std::uint8_t>(random() % 3 == 0 ? 255 : random() % 256);
            if (line % 2 == 0) row.coverage = coverage.data();
            else row.alpha = static_cast<std::uint8_t>(1 + random() % 255);

            std::vector<std::uint32_t> whole(static_cast<std::size_t>(row.count));
            for (auto& p : whole) p = static_cast<std::uint32_t>(random());
            std::vector<std::uint32_t> cut = whole;
            row.out = whole.data();
            CpuImageRows::over(image, row);
            CpuImageRows::Row part = row;
            part.out = cut.data();
            if (CpuImageRows::cut(reach, image, part)) {
                ASSERT_GE(part.out, cut.data());
                ASSERT_LE(part.out + part.count, cut.data() + cut.size());
                CpuImageRows::over(image, part);
                cutPixels += part.count;
            }
            wholePixels += row.count;
            ASSERT_EQ(cut, whole) << "line " << line;
        }
    }
    // The cut leaves out a good part of what the rows crossed.
    EXPECT_LT(cutPixels, wholePixels * 3 / 4);
}

}  // namespace
}  // namespace zorvik
