/*
 * Tests for the underwater swimmer pass. `V2SwimmerPass` places a fixed-size patch around the fish
 * at each time, fills its uniforms from the fish's look and pose, and encodes a GPU draw of the
 * body, and fin if any, against the still. `V2Zone` wraps a pass so that a frame drawn and
 * published at a time moves the zone's layer onto that time's patch. `V2ZoneCaches` lets passes
 * and zones built from the same entry share patch sizes, textures, pipelines and surface pools.
 * Rendering tests read the patch back from a texture and compare it with the above-water layers,
 * with arithmetic on the look, or with the same pass one lap later.
 */
#include "core/zones/swimmer/v2_swimmer_pass_gl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/motion_error.h"
#include "core/layertree/v2_image_contents.h"
#include "core/layertree/v2_swimmer_layer.h"
#include "core/zones/v2_zone.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/texture.h"
#include "platform/graphics/png_encode.h"
#include "platform/layers/layers_test_support.h"
#include "helpers/swimmer_fixture.h"
#include "helpers/water_scene.h"

namespace zorvik {
namespace {

using test::SwimmerFixture;

constexpr int kWidth = 200, kHeight = 100;
constexpr double kDensity = 0.2;  // 1000 scene units over 200 points
const Rect kArtwork{0, 0, kWidth, kHeight};

// BGRA premultiplied pixels from a function of (x, y) giving straight (r, g, b, a).
template <typename Colour>
ImageRef painted(int w, int h, Colour colour) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::array<int, 4> c = colour(x, y);
            std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * w + x) * 4];
            // Each channel is premultiplied by truncating integer division and stored as B, G, R,
            // A: straight {200, 100, 50, 255} is stored {50, 100, 200, 255}, and 255 at alpha 128
            // becomes 255*128/255 = 128.
            p[0] = static_cast<std::uint8_t>(c[2] * c[3] / 255);
            p[1] = static_cast<std::uint8_t>(c[1] * c[3] / 255);
            p[2] = static_cast<std::uint8_t>(c[0] * c[3] / 255);
            p[3] = static_cast<std::uint8_t>(c[3]);
        }
    Image::Description d;
    d.width = w;
    d.height = h;
    d.bytesPerRow = static_cast<std::size_t>(w) * 4;
    return Image::make(d, std::move(bytes));
}

ImageRef gradientBody() {
    // Red runs from 40 to 229 across 64 columns and green from 30 to 216 down 32 rows, so any
    // shifted or mis-mapped sample changes the pixel.
    return painted(64, 32, [](int x, int y) { return std::array<int, 4>{40 + 3 * x, 30 + 6 * y, 160, 255}; });
}
ImageRef darkStill() {
    // An opaque, uniform still the size of the view.
    return painted(kWidth, kHeight, [](int, int) { return std::array<int, 4>{10, 20, 30, 255}; });
}

// An underwater fish 0.3 artwork widths wide with the given look.
std::shared_ptr<const V2Swimmer> fish(const nlohmann::json& look, const nlohmann::json& changes = {}) {
    nlohmann::json entry = {{"width", 0.3}, {"underwater", look}};
    // Merged only when given as an object, so the default argument adds nothing.
    if (changes.is_object()) entry.update(changes);
    return std::make_shared<const V2Swimmer>(SwimmerFixture::make(entry, Size{32, 16}));
}

// No depth, full clarity, no reflection, no softening and a white tint;
// NeutralLookMatchesTheLayerAboveWater checks that this look draws the fish just as the
// above-water layers do.
const nlohmann::json kNeutral = {{"depth", 0}, {"clarity", 1}, {"reflection", 0}, {"softenPx", 0}, {"tint", 0xFFFFFF}};

std::shared_ptr<V2SwimmerPass> makePass(const std::shared_ptr<const V2Swimmer>& model, const ImageRef& still,
                                        const ImageRef& body, V2ZoneCaches* caches = nullptr, V2ZoneRef water = nullptr,
                                        double scale = 1, ImageRef fin = nullptr) {
    V2SwimmerPass::Sprites sprites;
    sprites.still = still;
    // The still's surface is made on demand, and the lambda holds its own reference to the still.
    sprites.stillSurface = [still] { return V2StaticSurface::surface(still, nullptr); };
    sprites.body = body;
    sprites.fin = std::move(fin);
    return std::make_shared<V2SwimmerPass>(model, 0, std::move(water), sprites, caches, kArtwork, kDensity, scale);
}

// The patch at a time, read back (B, G, R, A rows of the pass's size).
ImageRef renderPatch(const V2SwimmerPass& pass, double time) {
    // The target matches the patch's pixel size and can be both rendered into and read by shaders.
    const int w = static_cast<int>(pass.size().width), h = static_cast<int>(pass.size().height);
    auto target = gpu::sharedDevice()->makeTexture(
        {gpu::TextureType::texture2D, gpu::PixelFormat::bgra8Unorm, w, h, 1, gpu::shaderRead | gpu::renderTarget});
    auto commands = gpu::sharedDevice()->makeCommandBuffer();
    EXPECT_TRUE(pass.encode(*commands, target, nullptr, 0, time));
    commands->commit();
    // Waits for the GPU, so `readBytes` below sees the finished draw.
    commands->waitUntilCompleted();
    EXPECT_EQ(commands->status(), gpu::CommandBufferStatus::completed) << commands->errorMessage();
    Image::Description d;
    d.width = w;
    d.height = h;
    d.bytesPerRow = static_cast<std::size_t>(w) * 4;
    return Image::make(d, target->readBytes());
}

void dump(const Image& image, const char* name) {
    if (const char* folder = std::getenv("ZORVIK_DUMP_PNG")) writePNG(std::string(folder) + "/" + name, image);
}

// Where a patch pixel's centre lands in the body sprite.
Point bodyTexel(const V2SwimmerPass::Uniforms& u, int x, int y) {
    // `origin[0..1]` holds the patch's view offset (`origin[0]` equals `patchRect.x`, as
    // UniformsFollowDepthAndTheFinRows checks); adding the half-pixel centre gives a view point,
    // which `body0` and `body1` map as the two rows of an affine transform into body-sprite
    // texels.
    const Point p{x + 0.5 + u.origin[0], y + 0.5 + u.origin[1]};
    return {u.body0[0] * p.x + u.body0[1] * p.y + u.body0[2], u.body1[0] * p.x + u.body1[1] * p.y + u.body1[2]};
}
bool deepInside(Point texel, double w, double h, double margin = 3) {
    // True only strictly within `margin` texels of every edge of a w x h sprite, so edge filtering
    // and blur are kept out.
    return texel.x > margin && texel.x < w - margin && texel.y > margin && texel.y < h - margin;
}

// Without an underwater entry the pass constructor throws a `MotionError` of case `invalid`.
TEST(V2SwimmerPass, RefusesASwimmerWithoutAnUnderwaterLook) {
    const auto plain = std::make_shared<const V2Swimmer>(SwimmerFixture::make({{"width", 0.3}}));
    try {
        makePass(plain, darkStill(), gradientBody());
        FAIL() << "a swimmer above water got a pass";
    } catch (const MotionError& e) {
        EXPECT_EQ(e.errorCase(), MotionError::Case::invalid);
    }
}

// Across 40 times spread over a lap and at two scales, the patch keeps one size, centres on the
// fish's bounds floored to whole pixels, still contains those bounds, and maps back to points by
// dividing by the scale.
TEST(V2SwimmerPass, PatchKeepsItsSizeAndCentresOnTheFish) {
    const auto model = fish(kNeutral, {{"perspective", 1.5}, {"turnDive", 0.6}});
    for (double scale : {1.0, 2.0}) {
        const auto pass = makePass(model, darkStill(), gradientBody(), nullptr, nullptr, scale);
        for (int i = 0; i < 40; ++i) {
            const double t = model->lap() * i / 40 + 0.013;
            const Rect patch = pass->patchRect(t);
            const Rect bounds = model->bounds(model->pose(t), kArtwork, kDensity);
            EXPECT_EQ(patch.size(), pass->size());
            // For example, a centre at 100.3 pixels with a patch 40 wide gives x = floor(100.3 -
            // 20) = 80.
            EXPECT_EQ(patch.x, std::floor(bounds.midX() * scale - pass->size().width / 2));
            EXPECT_EQ(patch.y, std::floor(bounds.midY() * scale - pass->size().height / 2));
            // The fish and the blur's margin fit inside.
            EXPECT_LE(patch.x, bounds.minX() * scale);
            EXPECT_GE(patch.x + patch.width, bounds.maxX() * scale);
            EXPECT_LE(patch.y, bounds.minY() * scale);
            EXPECT_GE(patch.y + patch.height, bounds.maxY() * scale);
            EXPECT_EQ(pass->patchFrame(t),
                      (Rect{patch.x / scale, patch.y / scale, patch.width / scale, patch.height / scale}));
        }
    }
}

// The patch-size cache grows only when the fish or the scale differs: a second model of the same
// entry reuses the size, body, backing and pipeline; doubling the scale adds a second entry, and a
// narrower fish adds a third.
TEST(V2SwimmerPass, DisplaysOfOnePlacementShareSizesAndTextures) {
    const auto model = fish(kNeutral);
    const auto still = darkStill(), body = gradientBody();
    V2ZoneCaches caches;
    const auto first = makePass(model, still, body, &caches);
    const auto second = makePass(fish(kNeutral), still, body, &caches);  // another tree's model of the entry
    EXPECT_EQ(caches.swimmerPatchSizes.size(), 1u);
    EXPECT_EQ(second->size(), first->size());
    // Equal texture handles mean the second pass uploads nothing of its own.
    EXPECT_EQ(second->swimmer()->body(), first->swimmer()->body());
    EXPECT_EQ(second->swimmer()->backing(), first->swimmer()->backing());
    EXPECT_EQ(second->pipeline(), first->pipeline());
    const auto denser = makePass(model, still, body, &caches, nullptr, 2);
    EXPECT_EQ(caches.swimmerPatchSizes.size(), 2u);
    // A denser pass covers the same points with more pixels.
    EXPECT_GT(denser->size().width, first->size().width);
    // Another fish in the same place computes its own size.
    makePass(fish(kNeutral, {{"width", 0.2}}), still, body, &caches);
    EXPECT_EQ(caches.swimmerPatchSizes.size(), 3u);
}

// As the cases show, look holds {alpha, clarity, reflection, threshold}. At depth 0 clarity stays
// 0.8 and the tint's rgb is white; at depth 1 clarity becomes 0.8 * (1 - 0.5) = 0.4 and the tint's
// rgb becomes 0x80, 0x40 and 0xC0 over 255.
TEST(V2SwimmerPass, UniformsFollowDepthAndTheFinRows) {
    const nlohmann::json look = {{"depth", 0.0},     {"clarity", 0.8},   {"depthFade", 0.5}, {"reflection", 0.7},
                                 {"threshold", 0.4}, {"tint", 0x8040C0}, {"softenPx", 2}};
    struct Case {
        double depth;
        std::array<float, 4> look, tint;
    };
    const float r = 0x80 / 255.0f, g = 0x40 / 255.0f, b = 0xC0 / 255.0f;
    for (const Case& c :
         {Case{0, {0, 0.8f, 0.7f, 0.4f}, {1, 1, 1, 0.7f}}, Case{1, {0, 0.4f, 0.7f, 0.4f}, {r, g, b, 2}}}) {
        SCOPED_TRACE(c.depth);
        auto withDepth = look;
        withDepth["depth"] = c.depth;
        const auto model = fish(withDepth);
        const auto pass = makePass(model, darkStill(), gradientBody());
        const double t = 2.5;
        // At 2.5 the fish is not diving, so its depth is exactly the look's depth.
        ASSERT_EQ(model->pose(t).dive, 0);
        EXPECT_DOUBLE_EQ(pass->swimmer()->depth(t), c.depth);
        const auto u = pass->uniforms(t);
        EXPECT_FLOAT_EQ(u.look[0], static_cast<float>(model->pose(t).alpha));
        for (int i = 1; i < 4; ++i) EXPECT_NEAR(u.look[i], c.look[i], 1e-6);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(u.tint[i], c.tint[i], 1e-6);
        // Without a water zone: no folded time, no refraction, and no fin.
        EXPECT_EQ(u.origin[2], 0);
        EXPECT_EQ(u.origin[3], 0);
        // Identity rows with a zero fourth entry are what a pass with no fin sends.
        EXPECT_EQ(u.fin0, (std::array<float, 4>{1, 0, 0, 0}));
        EXPECT_EQ(u.fin1, (std::array<float, 4>{0, 1, 0, 0}));
        EXPECT_EQ(pass->uniforms(t).origin[0], pass->patchRect(t).x);
    }
    // A turning fish sinks by its dive.
    auto diving = look;
    diving["depth"] = 0.2;
    const auto model = fish(diving, {{"turnDive", 0.5}});
    const auto pass = makePass(model, darkStill(), gradientBody());
    // The first time at or after the first reversal is in a turn, where depth is 0.2 + 0.8 * 0.5 =
    // 0.6 with turnDive 0.5.
    const double turn = test::timeAtOrAfter(*model, model->reversals()[0]);
    EXPECT_NEAR(pass->swimmer()->depth(turn), 0.2 + 0.8 * 0.5, 1e-9);
    // A fish with its fin sends the fin's rows.
    const auto finned = fish(look, {{"tail", SwimmerFixture::tail()}});
    const auto withFin =
        makePass(finned, darkStill(), gradientBody(), nullptr, nullptr, 1, painted(32, 16, [](int, int) {
                     return std::array<int, 4>{0, 0, 255, 255};
                 }));
    // The fourth entry of the first fin row becomes 1 once both a tail and a fin image are given.
    EXPECT_EQ(withFin->uniforms(2.5).fin0[3], 1);
}

// With a neutral look the patch is the fish the above-water layers draw at that time.
TEST(V2SwimmerPass, NeutralLookMatchesTheLayerAboveWater) {
    // Heading and perspective give the body a transform that is not the identity, and both
    // drawings must agree on it.
    const auto model = fish(kNeutral, {{"heading", 10}, {"perspective", 1}});
    const auto body = gradientBody();
    const auto pass = makePass(model, darkStill(), body);
    for (double t : {2.5, 7.1}) {
        SCOPED_TRACE(t);
        const ImageRef patch = renderPatch(*pass, t);
        auto host = layertest::makeHost(kWidth, kHeight);
        // The reference is the layer tree drawn into a fresh host at the same time.
        V2Swimmer::Layer layer(model, *host, {body}, nullptr, kArtwork, kDensity, 1);
        layer.update(false, t);
        const ImageRef view = layertest::render(*host, kWidth, kHeight);
        dump(*patch, "swimmer_patch.png");
        dump(*view, "swimmer_view.png");
        const Rect place = pass->patchRect(t);
        int compared = 0, covered = 0;
        for (int y = 1; y + 1 < patch->height(); ++y)
            for (int x = 1; x + 1 < patch->width(); ++x) {
                // Patch pixel (x, y) is view pixel (x + place.x, y + place.y); the border pixel on
                // each side is skipped so the 3 x 3 neighbourhood stays inside both images.
                const int vx = x + static_cast<int>(place.x), vy = y + static_cast<int>(place.y);
                if (vx < 1 || vy < 1 || vx + 1 >= kWidth || vy + 1 >= kHeight) continue;
                // Away from the sprite's edge: the whole neighbourhood equally covered.
                const int a = layertest::pixelAt(*view, vx, vy).a;
                bool edge = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) edge |= layertest::pixelAt(*view, vx + dx, vy + dy).a != a;
                if (edge) continue;
                ++compared;
                covered += a > 0;
                EXPECT_PIXEL(patch, x, y, layertest::pixelAt(*view, vx, vy), 3);
            }
        // At least 500 pixels covered by the fish and 500 more uncovered ones must match, so both
        // the fish and the empty patch around it are checked.
        EXPECT_GT(covered, 500);
        EXPECT_GT(compared, covered + 500);
    }
}

// The still is opaque black left of the fish's centre and white right of it, with the reflection
// switched on.
TEST(V2SwimmerPass, BrightPaintedLightHidesTheFishByItsReflection) {
    const nlohmann::json look = {{"depth", 0},       {"clarity", 1},  {"reflection", 0.6},
                                 {"threshold", 0.3}, {"softenPx", 0}, {"tint", 0xFFFFFF}};
    const auto model = fish(look);
    const double t = 2.5;
    const int split = static_cast<int>(std::round(model->bounds(model->pose(t), kArtwork, kDensity).midX()));
    const auto still = painted(kWidth, kHeight, [split](int x, int) {
        return x < split ? std::array<int, 4>{0, 0, 0, 255} : std::array<int, 4>{255, 255, 255, 255};
    });
    const auto body = painted(64, 32, [](int, int) { return std::array<int, 4>{200, 100, 50, 255}; });
    const auto pass = makePass(model, still, body);
    const ImageRef patch = renderPatch(*pass, t);
    dump(*patch, "swimmer_reflection.png");
    const auto u = pass->uniforms(t);
    int dark = 0, bright = 0;
    for (int y = 0; y < patch->height(); ++y)
        for (int x = 0; x < patch->width(); ++x) {
            if (!deepInside(bodyTexel(u, x, y), 64, 32)) continue;
            const int vx = x + static_cast<int>(u.origin[0]);
            // Pixels within 2 of the split are skipped, since there the still changes between
            // neighbouring samples.
            if (std::abs(vx - split) < 2) continue;
            const auto p = layertest::pixelAt(*patch, x, y);
            // Over black the fish shows its full, opaque body colour.
            if (vx < split) {
                ++dark;
                EXPECT_PRED3(layertest::near, p, (layertest::Pixel{200, 100, 50, 255}), 2) << x << "," << y;
            } else {
                ++bright;
                // Over white the fish keeps 0.4 of its alpha, 102 = 255 * (1 - 0.6), and its
                // premultiplied colour scales the same way: 200, 100, 50 become 80, 40, 20.
                EXPECT_PRED3(layertest::near, p, (layertest::Pixel{80, 40, 20, 102}), 2) << x << "," << y;
            }
        }
    EXPECT_GT(dark, 100);
    EXPECT_GT(bright, 100);
}

TEST(V2SwimmerPass, DeeperFishAreTintedBlurredAndFaded) {
    const nlohmann::json look = {{"depth", 1},      {"clarity", 0.8}, {"depthFade", 0.5},
                                 {"reflection", 0}, {"softenPx", 3},  {"tint", 0x808080}};
    const auto model = fish(look);
    const auto body = painted(64, 32, [](int, int) { return std::array<int, 4>{200, 100, 50, 255}; });
    const auto pass = makePass(model, darkStill(), body);
    const double t = 2.5;
    const ImageRef patch = renderPatch(*pass, t);
    dump(*patch, "swimmer_deep.png");
    const auto u = pass->uniforms(t);
    // Deep inside, the blur sees only body: colour times the tint, alpha times 0.8 (1 - 0.5).
    const int a = static_cast<int>(std::lround(255 * 0.4));
    // The tint's 0x80 is 128, so 200*128/255 = 100 and then 100*102/255 = 40; likewise green gives
    // 20 and blue 10, for an expected {40, 20, 10, 102}.
    const layertest::Pixel expected{(200 * 128 / 255) * a / 255, (100 * 128 / 255) * a / 255,
                                    (50 * 128 / 255) * a / 255, a};
    int inside = 0, soft = 0;
    for (int y = 0; y < patch->height(); ++y)
        for (int x = 0; x < patch->width(); ++x) {
            const Point texel = bodyTexel(u, x, y);
            if (deepInside(texel, 64, 32, 8)) {
                ++inside;
                EXPECT_PRED3(layertest::near, layertest::pixelAt(*patch, x, y), expected, 2) << x << "," << y;
            }
            // The blur reaches past the sprite's edge.
            const bool outside = texel.x < -0.5 || texel.y < -0.5 || texel.x > 64.5 || texel.y > 32.5;
            // More than half a texel outside the sprite, any alpha can only come from the 3-pixel
            // softening.
            soft += outside && layertest::pixelAt(*patch, x, y).a > 0;
        }
    EXPECT_GT(inside, 100);
    EXPECT_GT(soft, 20);
}

TEST(V2SwimmerPass, WaterDisplacesTheFishOnlyUnderItsMask) {
    // The water's mask runs from the view's left edge to the fish's centre, so the left half of
    // the fish lies under it and the right half outside.
    test::WaterScene w(kWidth, kHeight);
    const nlohmann::json look = {{"zone", "w"},   {"depth", 0},       {"clarity", 1},   {"reflection", 0},
                                 {"softenPx", 0}, {"tint", 0xFFFFFF}, {"refraction", 1}};
    const auto model = fish(look);
    const double t = 2.5;
    const double split = model->bounds(model->pose(t), kArtwork, kDensity).midX() / kWidth;
    const std::string polygon = R"({"id": "w", "displacementPx": 4, "period": 6, "flow": {"size": 64},
        "region": {"left": 0, "top": 0, "right": 1, "bottom": 1},
        "mask": {"polygon": [{"u": 0, "v": 0}, {"u": )" +
                                std::to_string(split) + R"(, "v": 0}, {"u": )" + std::to_string(split) +
                                R"(, "v": 1}, {"u": 0, "v": 1}], "featherPx": 0}})";
    const V2ZoneRef water = w.build(polygon);
    ASSERT_TRUE(water);
    ASSERT_TRUE(water->maskTexture);
    const auto body = gradientBody();
    const auto refracted = makePass(model, w.still, body, nullptr, water);
    const auto plain = makePass(model, w.still, body);
    const auto u = refracted->uniforms(t), v = plain->uniforms(t);
    // `origin[2]` carries the time folded into the water's period, and `origin[3]` switches
    // refraction on.
    EXPECT_FLOAT_EQ(u.origin[2], static_cast<float>(std::fmod(t, water->period)));
    EXPECT_EQ(u.origin[3], 1);
    // The refracting patch is larger by the reach of the displacement.
    EXPECT_EQ(refracted->size().width, plain->size().width + 8);
    const ImageRef a = renderPatch(*refracted, t), b = renderPatch(*plain, t);
    dump(*a, "swimmer_refracted.png");
    const int boundary = static_cast<int>(std::round(split * kWidth));
    // The two patches sit at different view offsets, so each refracted pixel is compared with the
    // plain pixel at the same view point.
    const int shiftX = static_cast<int>(u.origin[0] - v.origin[0]),
              shiftY = static_cast<int>(u.origin[1] - v.origin[1]);
    int moved = 0, underMask = 0, outside = 0;
    for (int y = 0; y < a->height(); ++y)
        for (int x = 0; x < a->width(); ++x) {
            const int vx = x + static_cast<int>(u.origin[0]);
            const int bx = x + shiftX, by = y + shiftY;  // the same view pixel in the plain patch
            if (std::abs(vx - boundary) < 2 || bx < 0 || by < 0 || bx >= b->width() || by >= b->height()) continue;
            if (vx >= boundary) {
                ++outside;
                EXPECT_EQ(layertest::pixelAt(*a, x, y), layertest::pixelAt(*b, bx, by)) << x << "," << y;
            } else if (deepInside(bodyTexel(u, x, y), 64, 32)) {
                ++underMask;
                moved += !layertest::near(layertest::pixelAt(*a, x, y), layertest::pixelAt(*b, bx, by), 2);
            }
        }
    EXPECT_GT(outside, 100);
    EXPECT_GT(underMask, 100);
    // Under the mask, at least a quarter of the pixels deep in the body must differ by more than
    // 2, showing the displacement at work.
    EXPECT_GT(moved, underMask / 4);
}

// With depth, softening, reflection, a fin, turn dive and bob together, the patch's placement and
// pixels at t + lap must match those at t to within 1 per byte, and a redraw at t must be exact.
TEST(V2SwimmerPass, FramesCloseTheLapAndRepeatExactly) {
    const auto model = fish({{"depth", 0.4}, {"softenPx", 1.5}, {"reflection", 0.5}},
                            {{"tail", SwimmerFixture::tail()}, {"turnDive", 0.5}, {"bobDp", 2}});
    const auto fin = painted(32, 16, [](int x, int) { return std::array<int, 4>{20, 200, 8 * x, 200}; });
    const auto pass = makePass(model, test::patternStill(kWidth, kHeight), gradientBody(), nullptr, nullptr, 1, fin);
    for (double t : {0.4, 3.3, 9.6}) {
        SCOPED_TRACE(t);
        const ImageRef now = renderPatch(*pass, t);
        const ImageRef later = renderPatch(*pass, t + model->lap());
        EXPECT_EQ(pass->patchRect(t), pass->patchRect(t + model->lap()));
        int worst = 0;
        for (int y = 0; y < now->height(); ++y)
            for (std::size_t i = 0; i < now->bytesPerRow(); ++i)
                worst = std::max(worst, std::abs(now->row(y)[i] - later->row(y)[i]));
        EXPECT_LE(worst, 1);
        EXPECT_EQ(layertest::differingBytes(*now, *renderPatch(*pass, t)), 0);
    }
    dump(*renderPatch(*pass, 3.3), "swimmer_finned.png");
}

// `V2Zone::make` turns the pass into a swimmer zone at 24 fps whose pixel size is the pass's and
// whose layer starts on the patch for time 0.
TEST(V2SwimmerZone, FollowsTheFishFromFrameToFrame) {
    const auto model = fish(kNeutral);
    const auto pass = makePass(model, darkStill(), gradientBody());
    V2ZoneInputs in;
    in.swimmer = pass;
    const V2ZoneRef zone = V2Zone::make(in);
    ASSERT_TRUE(zone);
    EXPECT_EQ(zone->id, "swimmer-0");
    EXPECT_EQ(zone->mode, "swimmer");
    EXPECT_EQ(zone->fps, 24);
    EXPECT_EQ(zone->pixelSize, pass->size());
    EXPECT_EQ(std::dynamic_pointer_cast<V2SwimmerPass>(zone->glPass), pass);
    EXPECT_EQ(zone->layer->frame(), pass->patchFrame(0));
    // A frame drawn for a later time moves the layer onto that time's patch.
    const double t = 3.2;
    ASSERT_NE(pass->patchFrame(t), pass->patchFrame(0));
    // A frame needs this order: take a surface slot, encode into its texture at t, let the GPU
    // finish, then publish the slot, and only then does the layer move and take the surface as its
    // contents.
    const auto slot = zone->acquireSurface();
    ASSERT_TRUE(slot);
    auto commands = gpu::sharedDevice()->makeCommandBuffer();
    ASSERT_TRUE(zone->encode(*commands, slot->texture, {}, t, nullptr, 0));
    commands->commit();
    commands->waitUntilCompleted();
    ASSERT_TRUE(zone->publish(slot->index, slot->surface, zone->beginSubmission(), false, t));
    EXPECT_EQ(zone->layer->frame(), pass->patchFrame(t));
    EXPECT_TRUE(zone->layer->contents().surface());
}

// Equal displays show one fish: their zones take one pool (the frame batch then draws each frame
// once for all of them), with a surface more for each further display's front.
TEST(V2SwimmerZone, DisplaysOfOnePlacementShareOnePool) {
    const auto still = darkStill(), body = gradientBody();
    V2ZoneCaches caches;
    const auto zoneOf = [&](double scale, V2ZoneCaches* resources) {
        V2ZoneInputs in;
        in.swimmer = makePass(fish(kNeutral), still, body, resources, nullptr, scale);
        in.scale = scale;
        in.stillIdentity = "still-1";
        in.resources = resources;
        return V2Zone::make(in);
    };
    // Two zones built from equal inputs with the same caches share one surface pool but keep their
    // own layers.
    const V2ZoneRef first = zoneOf(1, &caches), second = zoneOf(1, &caches);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->surfaces, first->surfaces);
    EXPECT_NE(second->layer, first->layer);
    EXPECT_EQ(first->surfaces->slots().size(), 4u);
    // Another density draws other pixels; without the caches nothing is shared.
    EXPECT_NE(zoneOf(2, &caches)->surfaces, first->surfaces);
    EXPECT_NE(zoneOf(1, nullptr)->surfaces, first->surfaces);
}

}  // namespace
}  // namespace zorvik
