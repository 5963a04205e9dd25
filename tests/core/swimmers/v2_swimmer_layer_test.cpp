/*
 * Tests for the above-water swimmer. `blendFrames` crossfades animation frames into in-between
 * images and can keep them in a per-pair cache. `V2Swimmer::Layer` turns each pose into writes on
 * a body layer and an optional fin sublayer, and the pixel tests render that layer tree to check
 * how the parts stack and that a lap repeats. The writes fixture switches counting on before any
 * layer is built, so each step's cost is read as a difference of the swimmer slot's running
 * totals. Every source image comes from `filled`, which repeats one BGRA pattern.
 */
#include "core/layertree/v2_swimmer_layer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "base/motion_error.h"
#include "core/layertree/switches_fixture.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_scene_resources.h"
#include "core/layertree/v2_write_counters.h"
#include "platform/graphics/png_encode.h"
#include "platform/layers/layers_test_support.h"
#include "platform/layers/transform3d.h"
#include "helpers/swimmer_fixture.h"

namespace zorvik {
namespace {

using test::SwimmerFixture;
using Pose = V2Swimmer::Pose;
using layertest::Pixel;

// A w x h premultiplied BGRA image whose bytes are one repeated 4-byte pattern.
ImageRef filled(int w, int h, std::array<std::uint8_t, 4> bgra) {
    std::vector<std::uint8_t> bytes;
    // Appends the 4-byte pattern once per pixel, so rows are packed at exactly w*4 bytes, which is
    // the `bytesPerRow` the description then states.
    for (int i = 0; i < w * h; ++i) bytes.insert(bytes.end(), bgra.begin(), bgra.end());
    Image::Description d;
    d.width = w;
    d.height = h;
    d.bytesPerRow = static_cast<std::size_t>(w) * 4;
    return Image::make(d, std::move(bytes));
}

// Three frames leave two gaps, each filled with three in-betweens, so there are 2*4+1 = 9 images,
// with the originals at indices 0, 4 and 8.
TEST(V2SwimmerBlends, ThreeFramesGiveNineImagesRoundedHalfUp) {
    const auto a = filled(2, 1, {0, 10, 255, 255}), b = filled(2, 1, {4, 11, 0, 255}),
               c = filled(2, 1, {9, 200, 1, 128});
    V2Swimmer::BlendCache cache;
    const auto images = V2Swimmer::blendFrames({a, b, c}, true, &cache);
    ASSERT_EQ(images.size(), 9u);
    EXPECT_EQ(images[0], a);
    EXPECT_EQ(images[4], b);
    EXPECT_EQ(images[8], c);
    // (prev (4 - k) + next k + 2) / 4 per byte.
    const std::uint8_t expected[9][4] = {
        {0, 10, 255, 255}, {1, 10, 191, 255}, {2, 11, 128, 255}, {3, 11, 64, 255}, {4, 11, 0, 255},
        {5, 58, 0, 223},   {7, 106, 1, 192},  {8, 153, 1, 160},  {9, 200, 1, 128},
    };
    // Worked from the formula: image 1 byte 2 is (255*3 + 0*1 + 2)/4 = 767/4 = 191, and image 5
    // byte 3 is (255*3 + 128*1 + 2)/4 = 895/4 = 223.
    for (std::size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(images[i]->width(), 2);
        ASSERT_EQ(images[i]->bytesPerRow(), 8u);
        // Both pixels of every image hold the same bytes, so one expected row serves x = 0 and x =
        // 1.
        for (int x = 0; x < 2; ++x)
            for (int k = 0; k < 4; ++k) EXPECT_EQ(images[i]->row(0)[4 * x + k], expected[i][k]);
    }
    // A second display of the apply gets the very same in-betweens.
    const auto again = V2Swimmer::blendFrames({a, b, c}, true, &cache);
    // `ImageRef` equality is by handle, since the uncached call below gives bytes that are equal
    // but a handle that differs, so this proves the cached objects themselves came back.
    EXPECT_EQ(again, images);
    // One cache entry for each adjacent pair of frames, a-b and b-c.
    EXPECT_EQ(cache.size(), 2u);
    // Without a cache every call mixes anew.
    const auto fresh = V2Swimmer::blendFrames({a, b, c}, true, nullptr);
    EXPECT_NE(fresh[1], images[1]);
}

// A size mismatch throws a `MotionError` of case `exportFailed` only when crossfading; with
// blending off, frames of any size pass through as given.
TEST(V2SwimmerBlends, SizesMustMatchOnlyWhenCrossfading) {
    const auto a = filled(2, 2, {1, 2, 3, 4}), b = filled(3, 2, {1, 2, 3, 4});
    try {
        V2Swimmer::blendFrames({a, b}, true, nullptr);
        FAIL() << "frames of different sizes were mixed";
    } catch (const MotionError& e) {
        EXPECT_EQ(e.errorCase(), MotionError::Case::exportFailed);
    }
    EXPECT_EQ(V2Swimmer::blendFrames({a, b}, false, nullptr), (std::vector<ImageRef>{a, b}));
    // One frame never blends.
    EXPECT_EQ(V2Swimmer::blendFrames({a}, true, nullptr), (std::vector<ImageRef>{a}));
}

// The scene-resources overload holds one blend entry for the single a-b pair and one decoded patch
// per source frame, and a repeat call returns the same handles.
TEST(V2SwimmerBlends, DisplaysOfOneApplyShareDecodesAndInBetweens) {
    const auto a = filled(4, 4, {0, 0, 255, 255}), b = filled(4, 4, {255, 0, 0, 255});
    V2SceneResources resources;
    const auto first = blendSwimmerFrames({a, b}, true, &resources);
    const auto second = blendSwimmerFrames({a, b}, true, &resources);
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(resources.swimmerBlends.size(), 1u);
    EXPECT_EQ(resources.decodedPatches.size(), 2u);
}

class V2SwimmerLayerWrites : public test::EngineSwitchesTest {
protected:
    void SetUp() override {
        EngineSwitchesTest::SetUp();
        V2Diagnostics::setCounting(true);
    }
    // Running total of writes counted for the swimmer layer class, indexed by that class's raw
    // value.
    static std::int64_t calls() { return V2WriteCounters::calls()[v2_layer_class::rawValue(V2LayerClass::swimmer)]; }
    // The calls one step makes.
    template <typename Step>
    static std::int64_t callsOf(Step step) {
        // Taking the difference keeps writes made while building the layer, or by earlier steps,
        // out of the count.
        const std::int64_t before = calls();
        step();
        return calls() - before;
    }
};

TEST_F(V2SwimmerLayerWrites, WritesOnlyWhatThePoseChanged) {
    auto model = std::make_shared<const V2Swimmer>(SwimmerFixture::make({{"alpha", 0.7}}));
    auto parent = Layer::make();
    // The arguments after the parent are the body frames, a null fin image, the artwork rect, 0.3
    // and 2; the body starts hidden at opacity 0, with group opacity on and no fin sublayer.
    V2Swimmer::Layer swimmer(model, *parent, {filled(64, 32, {0, 0, 255, 255})}, nullptr, {0, 0, 300, 150}, 0.3, 2);
    ASSERT_EQ(parent->sublayers().size(), 1u);
    const LayerRef& body = swimmer.layer();
    EXPECT_EQ(body->name(), "swimmer");
    EXPECT_EQ(body->opacity(), 0);
    EXPECT_TRUE(body->allowsGroupOpacity());
    EXPECT_EQ(body->bounds(), (Rect{0, 0, 30, 15}));
    EXPECT_EQ(body->anchorPoint(), model->pivot());
    EXPECT_TRUE(body->sublayers().empty());

    // The first update writes contents, position, transform and opacity.
    EXPECT_EQ(callsOf([&] { swimmer.update(false, 2.5); }), 4);
    const Pose p = model->pose(2.5);
    EXPECT_EQ(body->position(), V2Swimmer::origin(p, {0, 0, 300, 150}, 0.3));
    EXPECT_EQ(body->transform(), Transform3D::affine(model->bodyTransform(p)));
    EXPECT_FLOAT_EQ(static_cast<float>(body->opacity()), static_cast<float>(p.alpha));
    // `shown()` keeps the last pose written, and later updates compare against it, which is why
    // the repeat at 2.5 below costs nothing.
    EXPECT_EQ(swimmer.shown(), p);

    // The same time again writes nothing.
    EXPECT_EQ(callsOf([&] { swimmer.update(false, 2.5); }), 0);
    // A pose that differs only in alpha writes only the opacity.
    Pose faded = p;
    faded.alpha = 0.25;
    // `show` takes a pose directly rather than a time, so single fields can be altered and their
    // writes counted on their own.
    EXPECT_EQ(callsOf([&] { swimmer.show(faded, false); }), 1);
    EXPECT_EQ(body->opacity(), 0.25);
    // Moving alone writes the position; a new image the contents.
    Pose moved = faded;
    moved.x += 1;
    // Only x changed, so transform and opacity are left alone.
    EXPECT_EQ(callsOf([&] { swimmer.show(moved, false); }), 1);
    // A forced update rewrites everything, even an unchanged pose.
    EXPECT_EQ(callsOf([&] { swimmer.show(moved, true); }), 4);
}

// A layer that has shown nothing must still write a first pose that happens to equal a
// default-built `Pose`, or it would stay at its starting opacity of 0.
TEST_F(V2SwimmerLayerWrites, FirstUpdateWritesEvenAPoseEqualToTheDefault) {
    auto model = std::make_shared<const V2Swimmer>(SwimmerFixture::make());
    auto parent = Layer::make();
    V2Swimmer::Layer swimmer(model, *parent, {filled(64, 32, {0, 0, 255, 255})}, nullptr, {0, 0, 300, 150}, 0.3, 1);
    EXPECT_EQ(callsOf([&] { swimmer.show(Pose{}, false); }), 4);
    // Opacity goes from the constructor's 0 to the alpha of the default pose.
    EXPECT_EQ(swimmer.layer()->opacity(), 1);
}

TEST_F(V2SwimmerLayerWrites, TheFinSwingsAloneAndIsLeftOutWithoutItsImage) {
    auto model =
        std::make_shared<const V2Swimmer>(SwimmerFixture::make({{"tail", SwimmerFixture::tail()}}, Size{20, 10}));
    auto parent = Layer::make();
    const auto body = filled(64, 32, {0, 0, 255, 255});
    // The fin sublayer is made only when the model has a tail and a fin image is given.
    V2Swimmer::Layer finned(model, *parent, {body}, filled(20, 10, {255, 0, 0, 255}), {0, 0, 300, 150}, 0.3, 1);
    ASSERT_EQ(finned.layer()->sublayers().size(), 1u);
    const LayerRef& fin = finned.fin();
    EXPECT_EQ(fin->name(), "swimmerFin");
    EXPECT_EQ(fin->anchorPoint(), (Point{0, 0.5}));
    // The fin hangs from its left-middle anchor at 15% across and 60% down the 30 x 15 body,
    // scaled like the body: 20 x 10 pixels times 30/64 gives 9.375 x 4.6875.
    EXPECT_EQ(fin->position(), (Point{0.15 * 30, 0.6 * 15}));
    EXPECT_EQ(fin->bounds(), (Rect{0, 0, 20 * 30.0 / 64, 10 * 30.0 / 64}));
    // One write more than the body alone, for the fin.
    EXPECT_EQ(callsOf([&] { finned.update(false, 1); }), 5);
    Pose p = *finned.shown();
    p.fin += 0.1;
    // Changing only the fin angle writes only the fin's rotation.
    EXPECT_EQ(callsOf([&] { finned.show(p, false); }), 1);
    EXPECT_EQ(fin->transform(), Transform3D::rotation(p.fin));

    // Same tailed model with no fin image: no sublayer is made, and showing a pose that carries a
    // fin angle must still leave none.
    V2Swimmer::Layer bare(model, *parent, {body}, nullptr, {0, 0, 300, 150}, 0.3, 1);
    EXPECT_TRUE(bare.layer()->sublayers().empty());
    bare.update(false, 1);
    bare.show(p, false);  // its fin writes go nowhere
    EXPECT_EQ(bare.layer()->sublayers().size(), 0u);
}

// Pixels: a fish 0.3 artwork widths wide on a 200 x 100 view at scale 1.
class V2SwimmerLayerPixels : public testing::Test {
protected:
    static constexpr int kWidth = 200, kHeight = 100;
    static constexpr double kDensity = 0.2;
    static Rect artwork() { return {0, 0, kWidth, kHeight}; }

    // The JSON changes are merged over the entry last, so a test can override the width or add
    // fields such as alpha or bob.
    static std::shared_ptr<const V2Swimmer> model(const nlohmann::json& changes) {
        auto tail = SwimmerFixture::tail();
        tail["pivot"] = {{"u", 1}, {"v", 0.5}};  // the fin reaches back over the body
        tail["anchor"] = {{"u", 0.4}, {"v", 0.5}};
        nlohmann::json entry = {{"width", 0.3}, {"tail", tail}};
        entry.update(changes);
        return std::make_shared<const V2Swimmer>(SwimmerFixture::make(entry, Size{32, 16}));
    }
    static ImageRef bodyImage() { return filled(64, 32, {0, 0, 255, 255}); }  // red
    static ImageRef finImage() { return filled(32, 16, {255, 0, 0, 255}); }   // blue

    static ImageRef render(const std::shared_ptr<const V2Swimmer>& fish, double time, const ImageRef& body,
                           const ImageRef& fin) {
        // A fresh host for each render keeps no layer state between calls, so every render is a
        // first, unforced update.
        auto host = layertest::makeHost(kWidth, kHeight);
        V2Swimmer::Layer swimmer(fish, *host, {body}, fin, artwork(), kDensity, 1);
        swimmer.update(false, time);
        return layertest::render(*host, kWidth, kHeight);
    }
    // The view point of a point given in fin space at the pose of that time.
    static Point finPoint(const V2Swimmer& fish, double time, Point inFin) {
        const Pose p = fish.pose(time);
        const Point o = V2Swimmer::origin(p, artwork(), kDensity);
        // Maps fin space into body space, then places the body in the view by translating to the
        // pose's origin.
        return fish.finTransform(p, kDensity).then(fish.bodyTransform(p)).thenTranslate(o.x, o.y).apply(inFin);
    }
};

TEST_F(V2SwimmerLayerPixels, TheFinShowsOverTheBodyNotThroughIt) {
    const auto fish = model({{"alpha", 0.5}});
    const double t = 2.5;  // level swimming far from the turns
    const ImageRef image = render(fish, t, bodyImage(), finImage());
    // When ZORVIK_DUMP_PNG names a folder, the render is saved there for inspection.
    if (const char* dump = std::getenv("ZORVIK_DUMP_PNG")) writePNG(std::string(dump) + "/swimmer_layer.png", *image);
    // Halfway along the fin, inside the body too.
    const Rect finRect = fish->finRect(kDensity);
    // 60% of the way along the fin's rect, at its vertical middle, lands where fin and body
    // overlap.
    const Point overlap = finPoint(*fish, t, {finRect.minX() + finRect.width * 0.6, finRect.midY()});
    const int x = static_cast<int>(overlap.x), y = static_cast<int>(overlap.y);
    // Blue at half opacity, with no red of the body showing through.
    EXPECT_PIXEL(image, x, y, (Pixel{0, 0, 128, 128}), 3);
    // The body alone, well ahead of the fin, at half opacity.
    const Pose p = fish->pose(t);
    const Point o = V2Swimmer::origin(p, artwork(), kDensity);
    const Rect body = fish->bodyRect(kDensity);
    // A point 15% of the body's width back from its front edge, at y = 0 in body space, where only
    // the body is drawn.
    const Point nose = fish->bodyTransform(p).thenTranslate(o.x, o.y).apply({body.maxX() - 0.15 * body.width, 0});
    EXPECT_PIXEL(image, static_cast<int>(nose.x), static_cast<int>(nose.y), (Pixel{128, 0, 0, 128}), 3);
}

// Bob, perspective and turn dive all vary the pose, so each must repeat with the lap: a render one
// lap later must match to within 1 per byte, and a second render at the same time must be
// byte-identical.
TEST_F(V2SwimmerLayerPixels, LapsCloseAndBuildsRepeatExactly) {
    const auto fish = model({{"bobDp", 3}, {"perspective", 1}, {"turnDive", 0.5}});
    const ImageRef body = bodyImage(), fin = finImage();
    for (double t : {1.0, 4.9, 8.3}) {
        SCOPED_TRACE(t);
        const ImageRef now = render(fish, t, body, fin);
        const ImageRef later = render(fish, t + fish->lap(), body, fin);
        long long over = 0;
        // Counts bytes that differ by more than 1, so rounding noise between t and t + lap is
        // allowed.
        for (int y = 0; y < kHeight; ++y)
            for (int i = 0; i < kWidth * 4; ++i) over += std::abs(now->row(y)[i] - later->row(y)[i]) > 1;
        EXPECT_EQ(over, 0);
        EXPECT_EQ(layertest::differingBytes(*now, *render(fish, t, body, fin)), 0);
    }
}

}  // namespace
}  // namespace zorvik
