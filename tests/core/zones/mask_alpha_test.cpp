// A zone mask decoded to its alpha alone (one byte a pixel) gives its zones the very coverage
// bytes the full picture gave: the water-type zones' R8 mask and a field's coverage, placed at
// every artwork size a display asks for (downscaled, at its own size, enlarged, off the grid,
// partly outside the zone).

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/zones/field/v2_field_pass_gl.h"
#include "core/zones/v2_zone_resources.h"
#include "field_pass_support.h"
#include "platform/gpu/texture.h"

namespace zorvik {
namespace {

constexpr int kMaskWidth = 384, kMaskHeight = 216;

// Alpha with soft ramps, hard steps and holes; colour below it (premultiplied) that varies on
// its own, so a reader that mixed colour into coverage would show.
std::uint8_t alphaAt(int x, int y) {
    if ((x / 29 + y / 17) % 5 == 0) return 0;
    if (x > 300 && y < 40) return 255;
    return static_cast<std::uint8_t>((x * 3 + y * 5 + (x * y) % 61) % 256);
}

ImageRef colouredMask() {
    return testing::bgraImage(kMaskWidth, kMaskHeight, [](int x, int y) {
        const std::uint8_t a = alphaAt(x, y);
        const auto below = [a](int v) { return static_cast<std::uint8_t>(a == 0 ? 0 : v % (a + 1)); };
        return std::array<std::uint8_t, 4>{below(x * 7), below(y * 11), below(x + y), a};
    });
}

ImageRef alphaMask() {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kMaskWidth) * kMaskHeight);
    for (int y = 0; y < kMaskHeight; ++y)
        for (int x = 0; x < kMaskWidth; ++x) bytes[static_cast<std::size_t>(y) * kMaskWidth + x] = alphaAt(x, y);
    Image::Description d;
    d.width = kMaskWidth;
    d.height = kMaskHeight;
    d.bytesPerRow = kMaskWidth;
    d.format = PixelFormat::gray8;
    d.alphaInfo = AlphaInfo::alphaOnly;
    return Image::make(d, std::move(bytes));
}

struct Placement {
    const char* name;
    Rect zone;     // backing pixels
    Rect artwork;  // backing pixels (the water zones); the field reads it in points at `scale`
    double scale;
};

const Placement kPlacements[] = {
    {"half size", {0, 100, 192, 60}, {0, 0, 192, 108}, 1},
    {"own size", {10, 120, 300, 96}, {0, 0, 384, 216}, 1},
    {"enlarged, Retina", {0, 0, 520, 280}, {0, 0, 512, 288}, 2},
    {"fit crop, off the grid", {3, 41, 211, 77}, {-17.25, -3.5, 250.5, 140.90625}, 1},
    {"odd display", {0, 20, 137, 51}, {0.375, 2.625, 136.6, 76.84}, 1},
    {"zone beyond the artwork", {-5, 40, 170, 60}, {12, 7, 140, 78.75}, 1},
};

std::vector<std::uint8_t> waterMask(const Image& mask, const Placement& p) {
    return V2ZoneResources::maskImageTexture(mask, nullptr, p.zone, p.artwork)->readBytes();
}

std::vector<std::uint8_t> fieldCoverage(const ImageRef& mask, const Placement& p) {
    testing::FieldEntry entry;
    entry.composite = "screen";
    const V2FieldSpec spec = entry.spec();
    const Rect points{p.artwork.x / p.scale, p.artwork.y / p.scale, p.artwork.width / p.scale,
                      p.artwork.height / p.scale};
    const ImageRef painting = testing::flatImage(2048, 1024, {10, 20, 30, 255});
    const V2FieldPass pass(spec, painting, mask, nullptr, spec.color, V2FieldFinish::native, p.zone, p.zone, points,
                           p.scale, 1);
    return pass.model()->maskCoverage;
}

TEST(ZoneMaskAlpha, AnAlphaOnlyMaskCoversEveryZoneAsItsFullPictureDid) {
    const ImageRef coloured = colouredMask(), alpha = alphaMask();
    for (const Placement& p : kPlacements) {
        SCOPED_TRACE(p.name);
        const std::vector<std::uint8_t> water = waterMask(*coloured, p);
        EXPECT_EQ(waterMask(*alpha, p), water);
        // Neither all clear nor all covered: the placement really reads the mask.
        EXPECT_NE(std::count(water.begin(), water.end(), 0), static_cast<long>(water.size()));
        EXPECT_NE(std::count(water.begin(), water.end(), 255), static_cast<long>(water.size()));

        const std::vector<std::uint8_t> field = fieldCoverage(coloured, p);
        ASSERT_FALSE(field.empty());
        EXPECT_EQ(fieldCoverage(alpha, p), field);
    }
}

}  // namespace
}  // namespace zorvik
