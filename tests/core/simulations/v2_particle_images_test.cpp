#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/simulations/v2_particle_images.h"
#include "platform/graphics/bitmap_context.h"

namespace zorvik {
namespace {

SceneNode node(const std::string& json) { return SceneNode::decode(json); }

// RGBA bytes of pixel (x, y) of an RGBA image.
std::array<int, 4> rgba(const Image& image, int x, int y) {
    const std::uint8_t* p = image.row(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

TEST(ParticleColors, PackedColoursAndGlows) {
    const Color lifted = V2Particles::color(0xFF8000, 0.4, 0.5);
    EXPECT_NEAR(lifted.red, 1, 1e-9);
    EXPECT_NEAR(lifted.green, 0.751, 1e-3);
    EXPECT_NEAR(lifted.blue, 0.5, 1e-9);
    EXPECT_EQ(lifted.alpha, 0.4);
    const Color argb = V2Particles::color(double(0x80102030u));
    EXPECT_NEAR(argb.alpha, 128 / 255.0, 1e-12);
    EXPECT_NEAR(argb.red, 16 / 255.0, 1e-12);
    // Out of the integer domain reads black instead of converting out of range.
    EXPECT_EQ(V2Particles::color(1e300, 1, 0), (Color{0, 0, 0, 1}));

    const auto glow = V2Particles::glowColors(node(R"({"color":2113632})"));  // 0x204060
    EXPECT_EQ(glow.colors[0], double(0xB2204060u));
    EXPECT_EQ(glow.colors[1], double(0x32204060u));
    EXPECT_EQ(glow.colors[2], double(0x00204060u));
    EXPECT_EQ(glow.core, double(0xFF8F9FAFu));  // 143, 159, 175
    const auto cool = V2Particles::glowColors(node("{}"));
    EXPECT_EQ(cool.colors[0], double(0xB2DBE8FFu));
    EXPECT_EQ(cool.core, double(0xFFE4EDFFu));
}

TEST(ParticleImages, MarkSizesAndLooks) {
    struct Case {
        const char* kind;
        double size, stretch, scale;
        int width, height;
    };
    const Case cases[] = {
        {"SNOW", 10, 0, 2, 36, 36},
        {"SNOW", 10, 8, 2, 36, 52},
        {"EMBER", 2, 0, 1, 14, 14},
        {"EMBER", 2, 6, 2, 28, 40},
    };
    for (const auto& c : cases) {
        const SceneNode n = node(std::string(R"({"kind":")") + c.kind + R"(","color":16777215})");
        const ImageRef mark = V2Particles::markImage(n, c.size, c.stretch, c.scale);
        ASSERT_TRUE(mark) << c.kind;
        EXPECT_EQ(mark->width(), c.width) << c.kind << " " << c.stretch;
        EXPECT_EQ(mark->height(), c.height) << c.kind << " " << c.stretch;
        EXPECT_EQ(V2Particles::markPixelSize(n, c.size, c.stretch, c.scale), (Size{double(c.width), double(c.height)}));
        // Brightest at the centre, clear in the corners.
        EXPECT_GT(rgba(*mark, c.width / 2, c.height / 2)[3], 180) << c.kind;
        EXPECT_EQ(rgba(*mark, 0, 0)[3], 0) << c.kind;
    }
    // The streak stretches the glow vertically: a pixel as far above the centre as the glow is
    // wide is still lit in a stretched snow mark.
    const SceneNode snow = node(R"({"kind":"SNOW","color":16777215})");
    const ImageRef round = V2Particles::markImage(snow, 10, 0, 2), long_ = V2Particles::markImage(snow, 10, 8, 2);
    EXPECT_EQ(rgba(*round, 18, 18 - 17)[3], 0);
    EXPECT_GT(rgba(*long_, 18, 26 - 17)[3], 0);
    // The ember's core is the colour lifted toward white and opaque.
    const ImageRef ember = V2Particles::markImage(node(R"({"kind":"EMBER","color":16711680})"), 4, 0, 2);
    const auto core = rgba(*ember, ember->width() / 2, ember->height() / 2);
    EXPECT_EQ(core[3], 255);
    EXPECT_NEAR(core[1], 89, 2);  // 0.35 × 255
}

TEST(ParticleImages, CellCopyIsItsOwnBitmap) {
    BitmapContext sheet(8, 4, BitmapLayout::rgbaPremultipliedLast);
    sheet.setFillColor({1, 0, 0, 1});
    sheet.fillRect({0, 0, 4, 4});  // bottom-left origin: the left half
    sheet.setFillColor({0, 0, 1, 1});
    sheet.fillRect({4, 0, 4, 4});
    const ImageRef image = sheet.makeImage();
    const ImageRef cell = V2Particles::cellImage(image, {4, 1, 3, 2});
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->width(), 3);
    EXPECT_EQ(cell->height(), 2);
    EXPECT_EQ(rgba(*cell, 1, 1), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_NE(cell->row(0), image->row(1));
    EXPECT_FALSE(V2Particles::cellImage(image, {20, 20, 4, 4}));
}

TEST(Flipbooks, FrameChoice) {
    struct Case {
        const char* json;
        double time;
        V2Particles::FlipbookFrame expected;
    };
    const Case cases[] = {
        {R"({"fps":12,"sequence":[3,1,2]})", 0.25, {3, 1, 0}},
        {R"({"fps":12,"sequence":[3,1,2],"crossfade":true})", 0.25, {3, 1, 0}},
        {R"({"fps":12,"sequence":[3,1,2],"crossfade":true})", 0.29, {3, 1, 0.48}},
        {R"({"fps":12,"sequence":[3,1,2]})", -0.01, {2, 3, 0}},
        {R"({"fps":12,"files":["a","b","c","d"]})", 1.0 / 12 * 3, {3, 0, 0}},
    };
    for (const auto& c : cases) {
        const SceneNode n = node(c.json);
        const auto frame = V2Particles::flipbookFrame(n, V2Particles::flipbookSequence(n), c.time);
        EXPECT_EQ(frame.from, c.expected.from) << c.json << " " << c.time;
        EXPECT_EQ(frame.to, c.expected.to) << c.json << " " << c.time;
        EXPECT_NEAR(frame.blend, c.expected.blend, 1e-9) << c.json << " " << c.time;
    }
    EXPECT_EQ(V2Particles::flipbookSequence(node(R"({"files":[1,2,3,4]})")), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(V2Particles::flipbookSequence(node(R"({"sequence":[2,"x",1.7,1e300],"files":[1]})")),
              (std::vector<int>{2, 1}));
}

TEST(Flipbooks, KeyedFrames) {
    // Keys at 0 (file 0) and 0.5 (file 1, fading in over 2 s) over a 10-second span.
    const SceneNode n = node(R"({"keys":[{"at":0,"file":0},{"at":0.5,"file":1,"fadeSeconds":2}]})");
    struct Case {
        double time;
        V2Particles::FlipbookFrame expected;
    };
    const Case cases[] = {
        {0, {1, 1, 0}}, {0.01, {0, 0, 0}}, {4.99, {0, 0, 0}}, {6, {0, 1, 0.5}}, {7.01, {1, 1, 0}}, {9.99, {1, 1, 0}},
        {-4, {0, 1, 0.5}},
    };
    for (const auto& c : cases) {
        const auto frame = V2Particles::currentFlipbookFrame(n, {}, c.time, 10);
        EXPECT_EQ(frame.from, c.expected.from) << c.time;
        EXPECT_EQ(frame.to, c.expected.to) << c.time;
        EXPECT_NEAR(frame.blend, c.expected.blend, 1e-9) << c.time;
    }
}

}  // namespace
}  // namespace zorvik
