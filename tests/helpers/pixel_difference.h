#pragma once

// How far apart two renders of one picture lie: the largest difference of any one channel, the
// measure every frame comparison of the tests holds against its tolerance.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/graphics/image.h"

namespace zorvik::test {

// Two pixel buffers of one layout, byte against byte. Buffers of different sizes fail the test and
// are compared as far as both reach.
inline int maxChannelDifference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    EXPECT_EQ(a.size(), b.size()) << "pixel buffers of different sizes";
    int most = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        most = std::max(most, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
    return most;
}

// Two 8-bit RGBA or BGRA images of one size, red against red and so on, so that the two byte orders
// of one picture are 0 apart; the padding at the end of a row is not looked at. Images of different
// sizes fail the test and are compared where both have pixels; any other pixel format fails it.
inline int maxChannelDifference(const Image& a, const Image& b) {
    const auto eightBit = [](const Image& image) {
        return image.pixelFormat() == PixelFormat::bgra8 || image.pixelFormat() == PixelFormat::rgba8;
    };
    if (!eightBit(a) || !eightBit(b)) {
        ADD_FAILURE() << "only 8-bit RGBA and BGRA images are compared channel by channel";
        return 256;
    }
    EXPECT_EQ(a.width(), b.width()) << "images of different sizes";
    EXPECT_EQ(a.height(), b.height()) << "images of different sizes";
    // Where red sits in a pixel; green and alpha sit alike in both orders.
    const auto red = [](const Image& image) { return image.pixelFormat() == PixelFormat::bgra8 ? 2 : 0; };
    const int redA = red(a), redB = red(b);
    const int width = std::min(a.width(), b.width()), height = std::min(a.height(), b.height());
    int most = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* p = a.row(y);
        const std::uint8_t* q = b.row(y);
        for (int x = 0; x < width; ++x, p += 4, q += 4)
            most = std::max({most, std::abs(p[redA] - q[redB]), std::abs(p[1] - q[1]),
                             std::abs(p[2 - redA] - q[2 - redB]), std::abs(p[3] - q[3])});
    }
    return most;
}

}  // namespace zorvik::test
