/*
 * Checks the image side of the rain-on-glass model. Drop radii are snapped to geometric steps, and
 * drops and films map to integer cache keys. Drops are drawn in a small-drop form or a clipped
 * lens form, with the specular peak facing the light. Films are tapered or drawn as strips, a
 * cache returns one shared image per key, and oversized images are refused. The tests also cover
 * where images are placed on the artwork. Pixels are read as premultiplied RGBA8, and images can
 * be saved as PNG for inspection.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <set>

#include "core/simulations/v2_rain_glass.h"
#include "platform/graphics/png_encode.h"
#include "rain_glass_fixture.h"

namespace zorvik {
namespace {

using test::json;
using test::rainGlass;
using test::rainWindow;
using Drop = V2RainGlass::Drop;
using Film = V2RainGlass::Film;

struct Pixel {
    int r, g, b, a;
};

Pixel pixel(const Image& image, int x, int y) {
    EXPECT_EQ(image.pixelFormat(), PixelFormat::rgba8);
    // Each RGBA8 pixel takes 4 bytes, so pixel x starts at 4·x in its row.
    const std::uint8_t* p = image.row(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

// The brightest pixel (premultiplied, so bright and opaque) and its place.
struct Peak {
    int x = 0, y = 0, value = -1;
};
// Uses a strict comparison, so ties keep the first pixel in row-major order.
Peak peak(const Image& image) {
    Peak best;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const Pixel p = pixel(image, x, y);
            if (p.r + p.g + p.b > best.value) best = {x, y, p.r + p.g + p.b};
        }
    return best;
}

// Set ZORVIK_WRITE_IMAGES to a folder to look at what the tests paint.
void keep(const Image& image, const std::string& name) {
    // Writes only when the variable is set, so normal runs touch no files.
    if (const char* folder = std::getenv("ZORVIK_WRITE_IMAGES")) writePNG(std::string(folder) + "/" + name + ".png", image);
}

TEST(V2RainGlassImages, RadiusSteps) {
    struct Case {
        double radius;
        int step;
    };
    // Step k has radius 0.3·1.12^k, and a radius maps to the nearest step in log scale: 0.33 gives
    // log(1.1)/log(1.12) ≈ 0.84, so step 1, and 4.8 gives ≈ 24.46, so 24. Zero, negative and NaN
    // radii give 0, and huge ones stop at 4095.
    for (const auto& c : {Case{0.2, 0}, Case{0.3, 0}, Case{0.31, 0}, Case{0.33, 1}, Case{0.3 * std::pow(1.12, 10), 10},
                          Case{4.8, 24}, Case{0, 0}, Case{-1, 0}, Case{std::nan(""), 0}, Case{1e300, 4095}})
        EXPECT_EQ(V2RainGlass::radiusStep(c.radius), c.step) << c.radius;
    EXPECT_DOUBLE_EQ(V2RainGlass::stepRadius(0), 0.3);
    // 0.3 · 1.12^10 = 0.3 · 3.1058 ≈ 0.9317.
    EXPECT_NEAR(V2RainGlass::stepRadius(10), 0.9317, 1e-4);
}

TEST(V2RainGlassImages, KeysAndBitmapSizes) {
    const V2RainGlass glass = rainGlass(rainWindow());
    V2ImageCache cache;
    // A step-10 drop (0.93 dp) at density 1 and scale 2: ceil(3 + 2 × 0.93 × 2) = 7 pixels.
    const auto seven = glass.dropImage(Drop{0, 0, 0.93, 3, 1, 1, 1, 0, 1}, cache, 1, 2);
    ASSERT_TRUE(seven);
    EXPECT_EQ(seven->width(), 7);
    EXPECT_EQ(seven->height(), 7);
    // Glint sits in the low bits, angle from bit 4 and the radius step from bit 16: 1 | 48 |
    // 655360.
    EXPECT_EQ(V2RainGlass::imageKey(Drop{0, 0, 0.93, 3, 1}), 1 | (3 << 4) | (10 << 16));

    std::set<std::int64_t> drops;
    for (int k = 0; k < 64; ++k)
        for (int angle = 0; angle < 24; ++angle)
            for (int glint = 0; glint < 4; ++glint)
                drops.insert(V2RainGlass::imageKey(Drop{0, 0, V2RainGlass::stepRadius(k), angle, glint}));
    // Every combination of 64 steps, 24 angles and 4 glints gets its own key: 6144 in all.
    EXPECT_EQ(drops.size(), 64u * 24 * 4);
    std::set<std::int64_t> films;
    for (double width = 0; width < 40; width += 0.25)
        for (const int side : {-1, 1})
            for (const bool taper : {false, true}) {
                const std::int64_t key = V2RainGlass::filmKey(Film{0, 0, 0, 0, 1, width, 1, side, taper});
                EXPECT_FALSE(drops.count(key)) << width;
                films.insert(key);
            }
    // 160 quarter widths × 2 sides × 2 tapers = 640 film keys, none shared with a drop key.
    EXPECT_EQ(films.size(), 160u * 4);
    // Widths rounding to the same quarter dp share a key.
    EXPECT_EQ(V2RainGlass::filmKey(Film{0, 0, 0, 0, 1, 3.01, 1, 1, true}),
              V2RainGlass::filmKey(Film{0, 0, 0, 0, 0.5, 2.99, 0.7, 1, true}));
}

// Below a pixel radius of 2.4 a drop is a tinted disc with a soft glint; from 2.4 on it is the
// clipped lens whose centre stays clear glass.
TEST(V2RainGlassImages, SmallDropsUseTheTwoGradientFormLargerOnesTheClippedLens) {
    const V2RainGlass glass = rainGlass(rainWindow());
    // Light straight up, so the glint sits above the centre; the pixel just below it is lens only.
    auto belowCentre = [&](double radius) {
        const auto image = glass.drawDropImage(18, 0, radius, 4);
        EXPECT_TRUE(image);
        const int n = image->width();
        EXPECT_EQ(n, 8);
        keep(*image, "drop-form-" + std::to_string(radius));
        return pixel(*image, n / 2, n / 2).a;
    };
    // At scale 4 these radii are 2.3 and 2.5 pixels, just either side of the 2.4-pixel switch.
    const int tiny = belowCentre(2.3 / 4), clipped = belowCentre(2.5 / 4);
    EXPECT_GT(tiny, 60);     // the bottom lens colour fills the middle
    EXPECT_LT(clipped, 30);  // the tint survives only towards the rim

    // The clipped form draws nothing outside its disc on the side away from the light.
    const double r = 10;
    const auto large = glass.drawDropImage(18, 3, r, 2);
    ASSERT_TRUE(large);
    // ceil(3 + 2 × 10 × 2) = 43, the same size rule as the seven-pixel example.
    EXPECT_EQ(large->width(), 43);
    // Pixel (21, 42) is the bottom edge below the centre, away from the upward light.
    EXPECT_EQ(pixel(*large, 21, 42).a, 0);
    EXPECT_GT(pixel(*large, 21, 21 + 17).a, 0);  // the rim shade inside it
}

TEST(V2RainGlassImages, TheSpecularPeakFacesTheLightAndGlintLevelsOrderIt) {
    const V2RainGlass glass = rainGlass(rainWindow());
    const double r = 12, scale = 2;
    for (int angle = 0; angle < 24; angle += 3) {
        const auto image = glass.drawDropImage(angle, 3, r, scale);
        ASSERT_TRUE(image);
        keep(*image, "drop-angle-" + std::to_string(angle));
        const Peak p = peak(*image);
        const double centre = image->width() / 2.0;
        const double theta = angle * 2 * std::numbers::pi / 24;
        // Image rows run down, like the model's y.
        const double towards = (p.x + 0.5 - centre) * std::cos(theta) + (p.y + 0.5 - centre) * std::sin(theta);
        // Angle steps are 15° each. The peak's offset, projected on the light direction, must
        // exceed 0.3 · 12 · 2 = 7.2 pixels.
        EXPECT_GT(towards, 0.3 * r * scale) << angle;
    }
    // For both a tiny and a large drop, each higher glint level must give a strictly brighter
    // peak.
    for (const double radius : {0.5, 12.0}) {
        int previous = -1;
        for (int glint = 0; glint < 4; ++glint) {
            const auto image = glass.drawDropImage(5, glint, radius, 2);
            ASSERT_TRUE(image);
            const int value = peak(*image).value;
            EXPECT_GT(value, previous) << radius << " glint " << glint;
            previous = value;
        }
    }
}

TEST(V2RainGlassImages, FilmsAreTaperedAndTrailsAreStrips) {
    const V2RainGlass glass = rainGlass(rainWindow());
    const auto film = V2RainGlass::filmImage(1, glass.highlight, glass.lens, 12, 2);
    ASSERT_TRUE(film);
    keep(*film, "film");
    // A tapered film is 48 pixels tall here, against 4 for a strip.
    EXPECT_EQ(film->height(), 48);
    EXPECT_EQ(film->width(), 27);
    auto coverage = [&](const Image& image, int y) {
        int count = 0;
        for (int x = 0; x < image.width(); ++x) count += pixel(image, x, y).a > 0;
        return count;
    };
    const int bottom = coverage(*film, 47);
    // No row is wider than the bottom row, and row 1 is under a third of it, so the film narrows
    // upwards.
    for (int y = 0; y < 47; ++y) EXPECT_LE(coverage(*film, y), bottom) << y;
    EXPECT_LT(coverage(*film, 1), bottom / 3);
    // Fades towards its narrow top.
    EXPECT_LT(pixel(*film, 13, 4).a, pixel(*film, 13, 44).a);

    const auto strip = V2RainGlass::trailImage(-1, glass.highlight, glass.lens, 12, 2);
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->height(), 4);
    EXPECT_EQ(strip->width(), 27);
    for (int x = 0; x < 27; ++x) EXPECT_EQ(pixel(*strip, x, 0).a, pixel(*strip, x, 3).a);  // one profile, every row

    // The light side moves the glint band.
    const auto left = V2RainGlass::filmImage(-1, glass.highlight, glass.lens, 12, 2);
    // Side −1 puts the glint band left of side +1's.
    EXPECT_LT(peak(*left).x, peak(*film).x);
}

TEST(V2RainGlassImages, OneImagePerKeyAndTheSamePixelsForTheSameKey) {
    const V2RainGlass glass = rainGlass(rainWindow());
    V2ImageCache shared, other;
    // Radii 2.0 and 2.02 both round to step 17: log(2/0.3)/log(1.12) ≈ 16.74 and ≈ 16.83.
    const Drop a{10, 20, 2.0, 7, 2, 1, 1, 0, 1};
    Drop b = a;
    b.radius = 2.02;  // the same step
    b.x = 300;
    b.alpha = 0.3;
    const auto first = glass.dropImage(a, shared, 1.5, 2);
    // Position and alpha are not in the key, so b gets the very same image object.
    EXPECT_EQ(glass.dropImage(b, shared, 1.5, 2), first);
    EXPECT_EQ(shared.images.size(), 1u);
    const auto again = glass.dropImage(a, other, 1.5, 2);
    ASSERT_TRUE(first && again);
    // A second cache draws its own copy, but byte for byte the same.
    EXPECT_NE(first, again);
    ASSERT_EQ(first->byteCount(), again->byteCount());
    EXPECT_EQ(std::memcmp(first->data(), again->data(), first->byteCount()), 0);

    const Film film{0, 0, 0, 10, 1, 3.3, 1, 1, true};
    const auto tapered = glass.filmImageFor(film, shared, 1.5, 2);
    Film trail = film;
    trail.taper = false;
    const auto strip = glass.filmImageFor(trail, shared, 1.5, 2);
    ASSERT_TRUE(tapered && strip);
    EXPECT_EQ(tapered->height(), 48);
    EXPECT_EQ(strip->height(), 4);
    EXPECT_EQ(tapered->width(), int(std::ceil(2 * 1.5 * 13 / 4.0 + 3)));  // D = 13 quarters
    EXPECT_EQ(glass.filmImageFor(film, shared, 1.5, 2), tapered);
    // One drop image and two film images, since taper is part of the film key.
    EXPECT_EQ(shared.images.size(), 3u);
}

// A tiny reference width on a large artwork asks for drops thousands of pixels wide: those are
// not made (their layers keep what they had), and nothing else breaks.
TEST(V2RainGlassImages, OversizedImagesAreNotMade) {
    json entry = rainWindow();
    entry["beads"] = 12;
    entry["runners"] = 2;
    const V2RainGlass glass(SceneNode::decode(entry.dump()), 40, 24, 120);
    const double density = 3840.0 / 40, scale = 2;
    V2ImageCache cache;
    int made = 0, refused = 0;
    // Five frames, at t = 0, 29.7, 59.4, 89.1 and 118.8.
    for (double t = 0; t < 120; t += 29.7) {
        const auto frame = test::rainFrame(glass, t);
        auto tryDrop = [&](const std::optional<Drop>& drop) {
            if (!drop) return;
            const auto image = glass.dropImage(*drop, cache, density, scale);
            (image ? made : refused)++;
            if (image) {
                EXPECT_LE(image->width(), V2RainGlass::largestImage);
            }
        };
        for (const auto& bead : frame.beads) tryDrop(bead);
        for (const auto& head : frame.heads) tryDrop(head);
        for (const auto& tail : frame.tails) {
            const auto image = tail ? glass.filmImageFor(*tail, cache, density, scale) : nullptr;
            if (image) {
                EXPECT_LE(image->width(), V2RainGlass::largestImage);
            }
        }
    }
    EXPECT_GT(made, 0);
    EXPECT_GT(refused, 0);
    // Refused images never enter the cache, so every cached image is within the limit.
    for (const auto& [key, image] : cache.images) {
        ASSERT_TRUE(image);
        EXPECT_LE(image->width(), V2RainGlass::largestImage);
    }
    // A 600-wide trail and a NaN-wide film are both refused.
    EXPECT_FALSE(V2RainGlass::trailImage(1, 0, {0, 0, 0}, 600, 2));
    EXPECT_FALSE(V2RainGlass::filmImage(1, 0, {0, 0, 0}, std::nan(""), 2));
}

TEST(V2RainGlassImages, PlacementsAndFrames) {
    const Rect artwork{100, 50, 800, 600};
    // Density 2 maps the model's (10, 25) midpoint to (120, 100) past the artwork's origin, and
    // its length 10 to 20.
    const auto down = Film{10, 20, 10, 30, 1, 2, 1, 1, false}.placement(artwork, 2);
    EXPECT_DOUBLE_EQ(down.midX, 120);
    EXPECT_DOUBLE_EQ(down.midY, 100);
    EXPECT_DOUBLE_EQ(down.length, 20);
    EXPECT_DOUBLE_EQ(down.angle, 0);
    const auto slanted = Film{10, 20, 13, 24, 1, 2, 1, 1, false}.placement(artwork, 1);
    EXPECT_DOUBLE_EQ(slanted.length, 5);
    // A 3-4-5 slant gives length 5. The angle is measured from straight down, here atan2(−3, 4)
    // for a lean to the right.
    EXPECT_DOUBLE_EQ(slanted.angle, std::atan2(-3, 4));

    const Drop drop{10.3, 20.1, 1, 0, 0};
    const Rect frame = V2RainGlass::dropFrame(drop, 7, 7, artwork, 1.5, 2, false);
    // A 7-pixel image at scale 2 is 3.5 points wide, centred on the drop at density 1.5.
    EXPECT_DOUBLE_EQ(frame.width, 3.5);
    EXPECT_DOUBLE_EQ(frame.x + frame.width / 2, 100 + 1.5 * 10.3);
    EXPECT_DOUBLE_EQ(frame.y + frame.height / 2, 50 + 1.5 * 20.1);
    const Rect aligned = V2RainGlass::dropFrame(drop, 7, 7, artwork, 1.5, 2, true);
    // Aligned frames land on half points, i.e. whole pixels at scale 2, moving by at most a
    // quarter point.
    EXPECT_DOUBLE_EQ(aligned.x * 2, std::round(aligned.x * 2));
    EXPECT_DOUBLE_EQ(aligned.y * 2, std::round(aligned.y * 2));
    EXPECT_NEAR(aligned.x, frame.x, 0.25);
}

}  // namespace
}  // namespace zorvik
