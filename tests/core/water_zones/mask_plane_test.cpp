// The compact mask gives back every float of the plane it was made from, bit for bit: whole
// rows, spans starting and ending anywhere, single values and row extents, over planes of runs
// long and short, rows starting and ending in any kind of value, and values a mask should not
// hold (NaN, infinities, -0, above 1).

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/zones/water/v2_mask_plane.h"
#include "platform/gpu/texture.h"

namespace zorvik::testing {
// Named, not anonymous: the folder's test files are compiled as one unit.
namespace mask_plane {

struct PlaneCase {
    const char* name;
    int width, height;
    std::function<float(int x, int y)> value;
};

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// A feathered ellipse like a water zone's: 0 outside, 1 inside, a smooth ramp between.
float ellipse(int x, int y, int width, int height) {
    const float dx = (x + 0.5f - width / 2.0f) / (width / 2.0f), dy = (y + 0.5f - height / 2.0f) / (height / 2.0f);
    const float t = std::clamp((1.0f - std::sqrt(dx * dx + dy * dy)) / 0.2f, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

std::vector<PlaneCase> planeCases() {
    std::mt19937 random(41);
    std::vector<float> mixed(101 * 13);
    std::uniform_real_distribution<float> uniform(0, 1);
    for (float& v : mixed) {
        const float kind = uniform(random);
        v = kind < 0.5f ? 1.0f : kind < 0.8f ? 0.0f : uniform(random);
    }
    const float odd[] = {nan, infinity, -infinity, -0.0f, 1.0000001f, 2.0f, std::numeric_limits<float>::denorm_min(),
                         -0.25f, 0.999999f, std::bit_cast<float>(0x7FC12345u)};
    return {
        {"all 0, odd width", 37, 5, [](int, int) { return 0.0f; }},
        {"all 1, odd width", 37, 5, [](int, int) { return 1.0f; }},
        {"a single fraction", 1, 1, [](int, int) { return 0.3f; }},
        {"a single 0 and a single 1 column", 1, 4, [](int, int y) { return y % 2 ? 1.0f : 0.0f; }},
        {"rows starting and ending in fractions", 29, 3, [](int x, int) { return x % 28 == 0 ? 0.5f : x < 14 ? 0.0f : 1.0f; }},
        {"runs of 7, 8 and 9 alternating", 97, 3,
         [](int x, int y) {
             const int length = 7 + y;
             return (x / length) % 2 ? 1.0f : 0.0f;
         }},
        {"0 and 1 alternating one by one", 33, 2, [](int x, int y) { return (x + y) % 2 ? 1.0f : 0.0f; }},
        {"values a mask should not hold between runs", 60, 10,
         [odd](int x, int y) { return x % 12 == 5 ? odd[(x / 12 + y) % 10] : x < 30 ? 0.0f : 1.0f; }},
        {"only values a mask should not hold", 10, 10, [odd](int x, int y) { return odd[(x + y) % 10]; }},
        {"random runs and fractions", 101, 13, [mixed](int x, int y) { return mixed[static_cast<std::size_t>(y * 101 + x)]; }},
        {"a feathered ellipse", 203, 117, [](int x, int y) { return ellipse(x, y, 203, 117); }},
    };
}

std::vector<float> valuesOf(const PlaneCase& c) {
    std::vector<float> values(static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height));
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) values[static_cast<std::size_t>(y * c.width + x)] = c.value(x, y);
    return values;
}

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// Columns first … last − 1 from the first value keep holds for to the last, {0, 0} for none.
std::pair<int, int> extentOf(const float* row, int width, const std::function<bool(float)>& keep) {
    int first = 0, last = width;
    while (first < width && !keep(row[first])) ++first;
    if (first == width) return {0, 0};
    while (!keep(row[last - 1])) --last;
    return {first, last};
}

TEST(MaskPlane, GivesBackEveryValueBitForBit) {
    const std::vector<std::pair<const char*, std::function<bool(float)>>> keeps = {
        {"not 0", [](float v) { return v != 0; }},
        {"not at most 0", [](float v) { return !(v <= 0); }},
        {"above a half", [](float v) { return v > 0.5f; }},
        {"0 alone", [](float v) { return bits(v) == 0; }},
    };
    for (const PlaneCase& c : planeCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<float> values = valuesOf(c);
        const auto plane = V2MaskPlane::of(c.width, c.height, values, c.width);
        ASSERT_TRUE(plane);
        ASSERT_EQ(plane->width(), c.width);
        ASSERT_EQ(plane->height(), c.height);
        std::vector<float> row(static_cast<std::size_t>(c.width));
        for (int y = 0; y < c.height; ++y) {
            SCOPED_TRACE("row " + std::to_string(y));
            const float* expected = values.data() + static_cast<std::size_t>(y * c.width);
            // Every span of the row (all of them for a narrow plane, from every start to a few
            // ends otherwise), written where the caller asks and nowhere else.
            for (int x0 = 0; x0 < c.width; ++x0)
                for (int count : {1, 2, 7, 9, c.width - x0}) {
                    if (x0 + count > c.width) continue;
                    std::vector<float> span(static_cast<std::size_t>(count) + 1, 42.0f);
                    plane->row(y, x0, count, span.data());
                    ASSERT_EQ(std::memcmp(span.data(), expected + x0, static_cast<std::size_t>(count) * 4), 0)
                        << "span " << x0 << " + " << count;
                    ASSERT_EQ(span.back(), 42.0f) << "span " << x0 << " + " << count << " wrote past its end";
                }
            for (int x = 0; x < c.width; ++x) ASSERT_EQ(bits(plane->at(x, y)), bits(expected[x])) << "at " << x;
            for (const auto& [name, keep] : keeps)
                EXPECT_EQ(plane->extent(y, keep), extentOf(expected, c.width, keep)) << name;
        }
    }
}

// Rows lying a stride apart are read without what lies between them.
TEST(MaskPlane, ReadsRowsAStrideApart) {
    const int width = 13, height = 4, stride = 20;
    std::vector<float> values(static_cast<std::size_t>(stride * (height - 1) + width), 0.7f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) values[static_cast<std::size_t>(y * stride + x)] = x < y * 3 ? 1.0f : 0.0f;
    const auto plane = V2MaskPlane::of(width, height, values, stride);
    ASSERT_TRUE(plane);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) EXPECT_EQ(plane->at(x, y), x < y * 3 ? 1.0f : 0.0f) << x << ", " << y;
    EXPECT_FALSE(V2MaskPlane::of(width, height, {values.data(), values.size() - 1}, stride)) << "a short last row";
    EXPECT_FALSE(V2MaskPlane::of(0, height, values, stride));
}

// A mask of runs keeps little more than its fractional values; the feathered ellipse's are a
// small share of its pixels.
TEST(MaskPlane, KeepsLittleMoreThanTheFractionalValues) {
    const int width = 640, height = 360;
    std::vector<float> values(static_cast<std::size_t>(width * height));
    std::size_t fractional = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float v = ellipse(x, y, width, height);
            values[static_cast<std::size_t>(y * width + x)] = v;
            fractional += v != 0 && v != 1;
        }
    const auto plane = V2MaskPlane::of(width, height, values, width);
    ASSERT_TRUE(plane);
    EXPECT_LT(plane->byteCount(), 4 * fractional + 128 * static_cast<std::size_t>(height)) << fractional << " fractional values";
    EXPECT_LT(plane->byteCount(), values.size() * 4 / 3);
}

// An R32F texture's values and an R8 texture's (as value / 255, so 255 is exactly 1) are read
// where a texture in memory holds them.
TEST(MaskPlane, ReadsR32FAndR8TexturesInMemory) {
    const int width = 19, height = 3;
    std::vector<float> floats(static_cast<std::size_t>(width * height));
    std::vector<std::uint8_t> bytes(floats.size());
    for (std::size_t i = 0; i < floats.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 0 : i % 3 == 1 ? 255 : i * 7);
        floats[i] = i % 5 == 0 ? nan : static_cast<float>(i) / 40.0f;
    }
    auto r32 = gpu::Texture::makeInMemory({gpu::TextureType::texture2D, gpu::PixelFormat::r32Float, width, height, 1, gpu::shaderRead});
    r32->replace(floats.data(), width * sizeof(float));
    auto r8 = gpu::Texture::makeInMemory({gpu::TextureType::texture2D, gpu::PixelFormat::r8Unorm, width, height, 1, gpu::shaderRead});
    r8->replace(bytes.data(), width);
    const auto fromFloats = V2MaskPlane::of(r32), fromBytes = V2MaskPlane::of(r8);
    ASSERT_TRUE(fromFloats && fromBytes);
    EXPECT_EQ(fromFloats, V2MaskPlane::of(r32)) << "shared while held";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto i = static_cast<std::size_t>(y * width + x);
            EXPECT_EQ(bits(fromFloats->at(x, y)), bits(floats[i]));
            EXPECT_EQ(bits(fromBytes->at(x, y)), bits(static_cast<float>(bytes[i]) / 255.0f));
        }
    EXPECT_EQ(fromBytes->at(1, 0), 1.0f);
    auto colour = gpu::Texture::makeInMemory({gpu::TextureType::texture2D, gpu::PixelFormat::bgra8Unorm, 4, 4, 1, gpu::shaderRead});
    EXPECT_FALSE(V2MaskPlane::of(colour));
}

}  // namespace mask_plane
}  // namespace zorvik::testing
