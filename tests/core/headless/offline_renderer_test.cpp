// The offline renderer: CPU-composed frames of the zones of a version-2 package against the
// production renderer, its motion overrides, swimmers, local light, refusals and zone masks.

#include <gtest/gtest.h>

#include <cmath>

#include "base/motion_error.h"
#include "core/reference/scene_renderer.h"
#include "core/reference/v2_offline_renderer.h"
#include "core/zones/swimmer/v2_swimmer_pass_gl.h"
#include "headless_support.h"
#include "helpers/checker_png.h"
#include "helpers/swimmer_paths.h"
#include "helpers/water_surface.h"

namespace zorvik::test {
namespace {

constexpr int kWidth = 320, kHeight = 180;

// A master-size mask whose right half is opaque.
Bytes rightHalfMask() {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kWidth) * kHeight * 4, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = kWidth / 2; x < kWidth; ++x) rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4 + 3] = 255;
    return encodePNGFromRGBA(kWidth, kHeight, rgba.data(), static_cast<std::size_t>(kWidth) * 4);
}

// Water (masked to the right half), sway, drift and a fish under the water of `swimsIn` (none:
// under no zone), over a checkered master; loop 4 s, period 8 s.
struct ZonesPackage {
    V2PackageBuilder builder;

    explicit ZonesPackage(const std::string& swimsIn = "pond") {
        builder.document["loopSeconds"] = 4;
        builder.document["period"] = 8;
        builder.addAsset("master.png", checkerPNG(kWidth, kHeight), kWidth, kHeight, "png");
        builder.useAsMaster("master.png");
        builder.addAsset("mask.png", rightHalfMask(), kWidth, kHeight, "png");
        builder.addAsset("fish.png", solidPNG(16, 8, 255, 128, 0), 16, 8, "png");
        json water = waterZone();
        water["mask"] = "mask.png";
        // A polygon mask just inside a region.
        const auto polygon = [](double l, double t, double r, double b) {
            return json{{"polygon", json::array({{{"u", l + 0.02}, {"v", t + 0.02}}, {{"u", r - 0.02}, {"v", t + 0.02}},
                                                 {{"u", r - 0.02}, {"v", b - 0.02}}, {{"u", l + 0.02}, {"v", b - 0.02}}})},
                        {"featherPx", 1}};
        };
        const json sway = {{"id", "s"},          {"mode", "sway"},           {"region", region(0.05, 0.05, 0.35, 0.5)},
                           {"pivot", {{"u", 0.2}, {"v", 0.5}}}, {"displacementPx", 6}, {"period", 8}, {"fps", 24},
                           {"phase", 0},     {"mask", polygon(0.05, 0.05, 0.35, 0.5)}};
        const json drift = {{"id", "d"}, {"mode", "drift"}, {"region", region(0.6, 0.05, 0.95, 0.45)},
                            {"displacementPx", 6}, {"period", 8}, {"fps", 24}, {"phase", 0}, {"mask", polygon(0.6, 0.05, 0.95, 0.45)}};
        builder.document["zones"] = json::array({water, sway, drift});
        builder.document["swimmers"] = {{{"files", {"fish.png"}}, {"width", 0.08}, {"loopsPerLap", 1},
                                         {"path", ovalPath()}, {"underwater", json::object()}}};
        if (!swimsIn.empty()) builder.document["swimmers"][0]["underwater"]["zone"] = swimsIn;
    }
    std::shared_ptr<DesktopTheme> load() {
        builder.write();
        return DesktopTheme::load(builder.directory(), "test-theme");
    }
};

std::unique_ptr<V2OfflineRenderer> offlineRenderer(std::shared_ptr<DesktopTheme> theme, bool localLight = false,
                                                   double width = kWidth, double height = kHeight, double scale = 1) {
    return std::make_unique<V2OfflineRenderer>(std::move(theme), std::filesystem::path(), localLight, width, height,
                                               scale);
}

// One colour channel (0 red, 1 green, 2 blue) of a pixel of an 8-bit RGBA or BGRA image.
int channel(const Image& image, int x, int y, int c) {
    return image.row(y)[4 * x + (image.pixelFormat() == PixelFormat::bgra8 ? 2 - c : c)];
}

// The largest colour difference of two images in the same layout or not, inside a rectangle.
int colorDifferenceIn(const Image& a, const Image& b, const Rect& r) {
    int most = 0;
    for (int y = static_cast<int>(r.minY()); y < static_cast<int>(r.maxY()); ++y)
        for (int x = static_cast<int>(r.minX()); x < static_cast<int>(r.maxX()); ++x)
            for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(channel(a, x, y, c) - channel(b, x, y, c)));
    return most;
}

// The largest channel difference inside a rectangle of points (scale 1).
int maxDifferenceIn(const Image& a, const Image& b, const Rect& r) {
    int most = 0;
    for (int y = static_cast<int>(std::ceil(r.minY())); y < static_cast<int>(std::floor(r.maxY())); ++y)
        for (int x = static_cast<int>(std::ceil(r.minX())) * 4; x < static_cast<int>(std::floor(r.maxX())) * 4; ++x)
            most = std::max(most, std::abs(a.row(y)[x] - b.row(y)[x]));
    return most;
}

using OfflineRendererTest = HeadlessTest;

TEST_F(OfflineRendererTest, ZoneFramesMatchTheProductionStill) {
    ZonesPackage package;
    const auto theme = package.load();
    const auto offline = offlineRenderer(theme);
    ASSERT_EQ(offline->zones().size(), 4u);
    EXPECT_EQ(offline->zones().back()->mode, "swimmer");
    EXPECT_FALSE(offline->productionFields());
    const auto production = productionRenderer(theme, kWidth, kHeight);
    for (const double t : {0.0, 1.7, 5.25}) {
        SCOPED_TRACE(t);
        const ImageRef composed = offline->frame(t, std::nullopt, std::nullopt, false);
        const ImageRef still = production->renderStill(t);
        keep(*composed, "offline-" + std::to_string(t) + ".png");
        EXPECT_LE(colorDifferenceIn(*composed, *still, {0, 0, kWidth, kHeight}), 2);
    }
    // Things move: the frames differ at different times.
    EXPECT_GT(maxChannelDifference(*offline->frame(0, std::nullopt, std::nullopt, false),
                                   *offline->frame(1.7, std::nullopt, std::nullopt, false)),
              40);
}

TEST_F(OfflineRendererTest, SwayAndDriftScalesReplaceTheZonesMotion) {
    ZonesPackage package;
    const auto offline = offlineRenderer(package.load());
    const V2ZoneRef sway = offline->zones().at(1), drift = offline->zones().at(2);
    ASSERT_EQ(sway->mode, "sway");
    ASSERT_GT(test::waterOf(sway).swayAmplitude, 0);
    const double t = 2;  // a quarter period: the sway leans furthest
    const ImageRef own = offline->frame(t, std::nullopt, std::nullopt, false);
    const ImageRef still = offline->frame(t, 0, 0, false);
    // Amplitude 0: the sway box and the drift box show the still picture.
    // (The masks' insides: a zone's frame is padded for its motion and reaches over the water.)
    const Rect swayBox{0.07 * kWidth, 0.07 * kHeight, 0.26 * kWidth, 0.41 * kHeight};
    const Rect driftBox{0.62 * kWidth, 0.07 * kHeight, 0.31 * kWidth, 0.36 * kHeight};
    EXPECT_LE(colorDifferenceIn(*still, *offline->background(), swayBox), 2);
    EXPECT_LE(colorDifferenceIn(*still, *offline->background(), driftBox), 2);
    EXPECT_GT(maxDifferenceIn(*own, *still, swayBox), 40);
    EXPECT_GT(maxDifferenceIn(*own, *still, driftBox), 40);
    // Twice the amplitude moves further than the zone's own.
    EXPECT_GT(maxDifferenceIn(*offline->frame(t, 2, std::nullopt, false), *own, swayBox), 40);
}

// (A swimmer naming a zone that is not water is refused by the manifest reader; one naming no
// zone reaches the pass without one.)
TEST_F(OfflineRendererTest, AnUnderwaterSwimmerSwimsOnlyInAWaterZone) {
    for (const char* swimsIn : {"pond", ""}) {
        SCOPED_TRACE(swimsIn);
        ZonesPackage package(swimsIn);
        const auto offline = offlineRenderer(package.load());
        const V2ZoneRef& fish = offline->zones().back();
        ASSERT_TRUE(std::dynamic_pointer_cast<V2SwimmerPass>(fish->glPass));
        const auto& water = std::dynamic_pointer_cast<V2SwimmerPass>(fish->glPass)->water();
        EXPECT_EQ(water ? water->id : "", swimsIn);
        offline->frame(1, std::nullopt, std::nullopt, true);
    }
}

TEST_F(OfflineRendererTest, LocalWaterLightReplacesTheLightModule) {
    ZonesPackage package;
    // Sway and drift periods of 8 s would not be loop multiples.
    package.builder.document["zones"].erase(2);
    package.builder.document["zones"].erase(1);
    package.builder.document["loopSeconds"] = 24;
    package.builder.document["period"] = 24;
    package.builder.document["light"] = {{"amount", 0.02}, {"warmColor", 0xFF8000}, {"coolColor", 0x0080FF}};
    const auto theme = package.load();
    const auto local = offlineRenderer(theme, true);
    const V2ZoneRef& water = local->zones().front();
    ASSERT_EQ(water->mode, "water");
    const auto& gain = test::waterOf(water).lightGain;
    ASSERT_TRUE(gain);
    EXPECT_NEAR(gain(0), 0, 1e-12);
    EXPECT_NEAR(gain(6), 0.03, 1e-12);
    EXPECT_NEAR(gain(18), -0.03, 1e-12);
    EXPECT_NEAR(gain(30), 0.03, 1e-12);
    for (const V2ZoneRef& zone : local->zones())
        if (zone->mode != "water") {
            const V2WaterSurface* other = V2WaterSurface::of(*zone);
            EXPECT_FALSE(other && other->lightGain) << zone->mode;
        }
    // No light pass over the frame: with modules it equals the frame without them.
    EXPECT_LE(maxChannelDifference(*local->frame(6, std::nullopt, std::nullopt, true),
                                   *local->frame(6, std::nullopt, std::nullopt, false)),
              1);
    const auto global = offlineRenderer(theme, false);
    EXPECT_FALSE(test::waterOf(global->zones().front()).lightGain);
    EXPECT_GT(maxChannelDifference(*global->frame(6, std::nullopt, std::nullopt, true),
                                   *global->frame(6, std::nullopt, std::nullopt, false)),
              1);
}

TEST_F(OfflineRendererTest, AFieldThemeIsTheProductionStill) {
    ScenePackage package(false);
    package.builder.document["zones"] = json::array({opaqueFieldZone()});
    const auto theme = package.load();
    const auto offline = offlineRenderer(theme, false, 160, 90);
    ASSERT_TRUE(offline->productionFields());
    const ImageRef frame = offline->frame(2, 0.5, 3, true);
    EXPECT_EQ(maxChannelDifference(*frame, *productionRenderer(theme, 160, 90)->renderStill(2)), 0);
    EXPECT_EQ(thrownText([&] { offline->frame(NAN, std::nullopt, std::nullopt, false); }), "nonfinite time");
}

TEST_F(OfflineRendererTest, RefusesBadTimesAndSizesAndForgetsEarlierErrors) {
    ZonesPackage package;
    const auto theme = package.load();
    EXPECT_THROW(offlineRenderer(theme, false, 0.4, 90), MotionError);
    EXPECT_THROW(offlineRenderer(theme, false, 8192.5, 90, 2), MotionError);
    const auto offline = offlineRenderer(theme, false, 160, 90);
    EXPECT_EQ(thrownText([&] { offline->frame(NAN, std::nullopt, std::nullopt, true); }), "nonfinite time");
    EXPECT_EQ(thrownText([&] { offline->frame(-INFINITY, std::nullopt, std::nullopt, false); }), "nonfinite time");
    // An error a drawer recorded in an earlier frame does not fail a later one without modules.
    offline->reference().renderingError = std::make_exception_ptr(MotionError::exportFailed());
    EXPECT_EQ(offline->frame(1, std::nullopt, std::nullopt, false)->width(), 160);
}

TEST_F(OfflineRendererTest, MaskImagesAreTheZonesOneChannelMasks) {
    ZonesPackage package;
    const auto offline = offlineRenderer(package.load());
    const V2ZoneRef& water = offline->zones().front();
    const ImageRef mask = water->maskImage();
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->width(), static_cast<int>(water->pixelSize.width));
    EXPECT_EQ(mask->height(), static_cast<int>(water->pixelSize.height));
    EXPECT_EQ(mask->pixelFormat(), PixelFormat::gray8);
    const int left = static_cast<int>(water->pixelRect.x);
    for (int y : {0, mask->height() - 1})
        for (int x = 0; x < mask->width(); ++x) EXPECT_EQ(mask->row(y)[x], x + left >= kWidth / 2 ? 255 : 0) << x;
    // A polygon mask is not an 8-bit texture; a zone without a mask has none.
    EXPECT_FALSE(offline->zones().at(1)->maskImage());
}

}  // namespace
}  // namespace zorvik::test
