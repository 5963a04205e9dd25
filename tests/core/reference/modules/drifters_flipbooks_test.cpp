// Drifters and flipbooks drawn onto a plain canvas, checked by their pixels against hand-worked
// places: where a drifter stands along its crossing, its fade and glow, which frames a flipbook
// shows and how strongly, and the entries whose numbers must leave them out.

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "core/reference/scene_renderer.h"
#include "helpers/package_builder_v2.h"
#include "tests/core/reference/modules/modules_test_support.h"

namespace zorvik {
namespace {

using test::filledCanvas;
using test::RGBA;

using namespace test::palette;

// The pixels whose red channel is over half, as a box [minX, maxX) × [minY, maxY); all −1 when
// there are none.
struct Box {
    int minX = -1, minY = -1, maxX = -1, maxY = -1;
};

Box redBox(const BitmapContext& canvas) {
    Box box;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            if (test::pixel(canvas, x, y).r <= 128) continue;
            if (box.minX < 0) box = {x, y, x + 1, y + 1};
            box.minX = std::min(box.minX, x), box.maxX = std::max(box.maxX, x + 1);
            box.minY = std::min(box.minY, y), box.maxY = std::max(box.maxY, y + 1);
        }
    return box;
}

void expectBox(const Box& actual, const Box& expected, const std::string& where) {
    EXPECT_NEAR(actual.minX, expected.minX, 1) << where << ": left";
    EXPECT_NEAR(actual.minY, expected.minY, 1) << where << ": top";
    EXPECT_NEAR(actual.maxX, expected.maxX, 1) << where << ": right";
    EXPECT_NEAR(actual.maxY, expected.maxY, 1) << where << ": bottom";
}

// ---- Drifters ----

// A 200 × 200 artwork; a drifter of "width" 0.1 is a 20 × 20 red square.
constexpr int kCanvas = 200;
constexpr Rect kFlipbookArtwork{0, 0, kCanvas, kCanvas};
constexpr const char* kSheet = R"("sheet":{"res":"sheet.png","cells":[{"right":1,"bottom":1}]})";

std::shared_ptr<LoadedScene> drifterScene(const std::string& drifters, ImageMap images = {}) {
    images.emplace("sheet.png", test::solidImage(10, 10, kRed));
    return test::sceneWith(nullptr, R"({"loopSeconds":12,"drifters":[)" + drifters + "]}", nullptr,
                           std::move(images));
}

// The members of `base` with those of `extra` (",\"key\":value…") laid over them.
std::string overlaid(const std::string& base, const std::string& extra) {
    nlohmann::json entry = nlohmann::json::parse(base);
    entry.update(nlohmann::json::parse("{" + extra.substr(extra.empty() ? 0 : 1) + "}"));
    return entry.dump();
}

std::string drifter(const std::string& extra) {
    return overlaid(std::string("{") + kSheet + R"(,"width":0.1,"v":0.4,"loopsPerCrossing":1})", extra);
}

// The time at which a drifter with "startU" 0.2 and "width" 0.1 has its left edge at d.
double timeAtLeftEdge(double d) {
    const double turns = (d + 0.1) / 1.1 - 0.3 / 1.1;
    return 12 * (turns - std::floor(turns));
}

TEST(SceneDrifterTest, CrossesSwaysRisesBobsAndBreathes) {
    struct Case {
        const char* name;
        std::string extra;
        double time;
        Box box;
    } cases[] = {
        {"starts at startU", R"(,"startU":0.2)", 0, {40, 80, 60, 100}},
        {"halfway", R"(,"startU":0.2)", timeAtLeftEdge(0.5), {100, 80, 120, 100}},
        {"half off the left", R"(,"startU":0.2)", timeAtLeftEdge(-0.05), {0, 80, 10, 100}},
        {"half off the right", R"(,"startU":0.2)", timeAtLeftEdge(0.95), {190, 80, 200, 100}},
        {"a loop later", R"(,"startU":0.2)", 12, {40, 80, 60, 100}},
        // 1 − (W + 1) × p: from 0.7 at t = 0 leftwards.
        {"reversed", R"(,"startU":0.2,"reverse":true)", 0, {140, 80, 160, 100}},
        {"reversed later", R"(,"startU":0.2,"reverse":true)", timeAtLeftEdge(0.5), {80, 80, 100, 100}},
        // p = 0.25 + 0.3 / 1.1 at t = 3 of a 12 s crossing: D = 0.475.
        {"loopsPerCrossing 0 reads as 1", R"(,"startU":0.2,"loopsPerCrossing":0)", 3, {95, 80, 115, 100}},
        {"loopsPerCrossing −5 reads as 1", R"(,"startU":0.2,"loopsPerCrossing":-5)", 3, {95, 80, 115, 100}},
        {"two loops per crossing", R"(,"startU":0.2,"loopsPerCrossing":2.7)", 6, {95, 80, 115, 100}},
        {"sways about startU", R"(,"startU":0.5,"travelU":0.1)", 3, {120, 80, 140, 100}},
        {"sways back", R"(,"startU":0.5,"travelU":0.1)", 9, {80, 80, 100, 100}},
        // riseFraction × p × A.height = 0.11 × (0.3 / 1.1) × 200 = 6 points up.
        {"rises", R"(,"startU":0.2,"riseFraction":0.11)", 0, {40, 74, 60, 94}},
        // bobDp × density × sin(1 + phase) = 5 × 2 × 1.
        {"bobs", R"(,"startU":0.2,"bobDp":5,"phase":0.5707963267948966)", 0, {40, 90, 60, 110}},
        // k = 1 + 0.5 × sin(π / 2): 30 points wide and tall from the same left edge.
        {"breathes", R"(,"startU":0.2,"scaleBreathFraction":0.5)", 3, {95, 80, 125, 110}},
    };
    for (const Case& c : cases) {
        SceneRenderer renderer(drifterScene(drifter(c.extra)));
        renderer.density = 2;
        auto canvas = filledCanvas(kCanvas, kBlack);
        renderer.drawDrifters(*canvas, false, kFlipbookArtwork, c.time);
        test::keepFrame(*canvas, std::string("drifter-") + c.name);
        expectBox(redBox(*canvas), c.box, c.name);
        EXPECT_FALSE(renderer.renderingError) << c.name;
    }
}

TEST(SceneDrifterTest, FlipMirrorsTheCellInItsRect) {
    const ImageRef halves = test::paintedImage(10, 10, [](int x, int) { return x < 5 ? kRed : kBlue; });
    for (const bool flip : {false, true}) {
        SceneRenderer renderer(drifterScene(drifter(flip ? R"(,"startU":0.2,"flip":true)" : R"(,"startU":0.2)"),
                                            {{"sheet.png", halves}}));
        auto canvas = filledCanvas(kCanvas, kBlack);
        renderer.drawDrifters(*canvas, false, kFlipbookArtwork, 0);
        test::expectNear(test::pixel(*canvas, 44, 90), flip ? kBlue : kRed, 2, flip ? "flipped left" : "left");
        test::expectNear(test::pixel(*canvas, 56, 90), flip ? kRed : kBlue, 2, flip ? "flipped right" : "right");
    }
}

TEST(SceneDrifterTest, TheSkyFlagChoosesItsEntries) {
    SceneRenderer renderer(
        drifterScene(drifter(R"(,"startU":0.2,"layer":"sky")") + "," + drifter(R"(,"startU":0.6,"layer":"front")")));
    auto sky = filledCanvas(kCanvas, kBlack);
    renderer.drawDrifters(*sky, true, kFlipbookArtwork, 0);
    expectBox(redBox(*sky), {40, 80, 60, 100}, "sky pass");
    auto main = filledCanvas(kCanvas, kBlack);
    renderer.drawDrifters(*main, false, kFlipbookArtwork, 0);
    expectBox(redBox(*main), {120, 80, 140, 100}, "main pass");
}

// The compositor's sky pass belongs to version-2 scenes: a version-1 scene's sky drifters are
// not drawn at all, a version-2 scene's are.
TEST(SceneDrifterTest, SkyDriftersDrawOnlyInVersionTwoScenes) {
    SceneRenderer version1(test::sceneWith(
        test::solidImage(200, 200, kBlack),
        R"({"loopSeconds":12,"drifters":[)" + drifter(R"(,"startU":0.2,"layer":"sky")") + "," +
            drifter(R"(,"startU":0.6)") + "]}",
        nullptr, {{"sheet.png", test::solidImage(10, 10, kRed)}}));
    const ImageRef frame = version1.render(kCanvas, kCanvas, 0);
    auto canvas = test::flippedCanvas(kCanvas, kCanvas);
    SceneRenderer::drawUprightImage(*canvas, *frame, kFlipbookArtwork);
    expectBox(redBox(*canvas), {120, 80, 140, 100}, "version 1: the main drifter only");

    // A sky drifter at startU 0.2 stands at 0.2 at t = 0 and off the artwork at t = 7.
    test::V2PackageBuilder builder;
    builder.setPNGMaster(64, 64);
    builder.addPNG("drifter.png", 10, 10);
    builder.document["drifters"] = {
        {{"file", "drifter.png"}, {"width", 0.1}, {"v", 0.4}, {"startU", 0.2}, {"loopsPerCrossing", 1}, {"layer", "sky"}}};
    builder.write();
    SceneRenderer version2(LoadedScene::load(builder.directory()));
    const ImageRef there = version2.render(kCanvas, kCanvas, 0), gone = version2.render(kCanvas, kCanvas, 7);
    int difference = 0;
    for (int y = 82; y < 98; ++y)
        for (int x = 42; x < 58; ++x) {
            const RGBA a = test::pixel(*there, x, y), b = test::pixel(*gone, x, y);
            difference = std::max({difference, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
        }
    EXPECT_GT(difference, 40) << "version 2: the sky drifter shows";
    EXPECT_EQ(
        test::maxChannelDifference(*version2.render(kCanvas, kCanvas, 7), *version2.render(kCanvas, kCanvas, 7 + 12)),
        0);
}

TEST(SceneDrifterTest, TheFadeWindowDimsTheDrifterAndItsGlow) {
    // A white glow at (0.5 + 0.5 × 0) × 0.5 = 0.25 over its red drifter.
    const std::string glow = R"(,"glow":{"file":"glow.png","cycles":[0,0,0,0],"alpha":0.5})";
    const std::string fade = R"(,"fadeU":[0,0.1,0.9,1])";
    struct Case {
        const char* name;
        std::string extra;
        int x;  // inside the drifter
        RGBA centre;
    } cases[] = {
        // Centre u = 0.05: fade smoothstep(0.5) = 0.5.
        {"faded in halfway", R"(,"startU":0)" + fade, 10, {128, 0, 0, 255}},
        {"glow without a fade", R"(,"startU":0.5)" + glow, 110, {255, 64, 64, 255}},
        // Red at 0.5, then white at 0.25 × 0.5: r = 127.5 × 0.875 + 31.9, g = b = 31.9.
        {"glow fades with it", R"(,"startU":0)" + fade + glow, 10, {143, 32, 32, 255}},
        // Centre u = 1: fade 0, so neither the drifter nor its glow shows.
        {"faded out", R"(,"startU":0.95)" + fade + glow, 195, kBlack},
    };
    for (const Case& c : cases) {
        SceneRenderer renderer(drifterScene(drifter(c.extra), {{"glow.png", test::solidImage(10, 10, kWhite)}}));
        auto canvas = filledCanvas(kCanvas, kBlack);
        renderer.drawDrifters(*canvas, false, kFlipbookArtwork, 0);
        test::keepFrame(*canvas, std::string("drifter-") + c.name);
        test::expectNear(test::pixel(*canvas, c.x, 90), c.centre, 2, c.name);
    }
}

// Entries with numbers no validation has checked are left out; a good one after them draws.
TEST(SceneDrifterTest, HostileVersionOneNumbersLeaveTheirEntryOut) {
    const char* hostile[] = {
        R"(,"width":-1)",       // W + 1 = 0 would divide by zero
        R"(,"width":0)",
        R"(,"width":1e308)",
        R"(,"cell":1e300)",
        R"(,"cell":-1)",
        R"(,"scaleBreathFraction":1e308)",
        R"(,"bobDp":1e308)",
        R"(,"v":1e308)",
        R"(,"startU":1e308)",
        R"(,"travelU":1e308,"startU":0.5)",
    };
    std::string entries = R"({"width":0.1,"v":0.4})";  // no sheet
    for (const char* h : hostile) entries += "," + drifter(h);
    entries += "," + drifter(R"(,"startU":0.6)");
    SceneRenderer renderer(drifterScene(entries));
    auto canvas = filledCanvas(kCanvas, kBlack);
    renderer.drawDrifters(*canvas, false, kFlipbookArtwork, 3);
    test::keepFrame(*canvas, "drifter-hostile");
    // D = 1.1 × fract(0.25 + 0.7 / 1.1) − 0.1 = 0.875.
    expectBox(redBox(*canvas), {175, 80, 195, 100}, "only the good drifter");
    EXPECT_FALSE(renderer.renderingError);
    EXPECT_EQ(cairo_status(canvas->cairo()), CAIRO_STATUS_SUCCESS);
}

// ---- Flipbooks ----

// Frames f0 red, f1 green, f2 blue; a frame at "u" 0.2, "v" 0.3, "width" 0.4 fills
// (20, 30, 40, 40) of a 100 × 100 artwork.
std::shared_ptr<LoadedScene> flipbookScene(const std::string& flipbooks) {
    // Four 10 × 10 cells side by side: white, green, red, blue.
    const ImageRef sheet = test::paintedImage(40, 10, [](int x, int) {
        const RGBA cells[] = {kWhite, kGreen, kRed, kBlue};
        return cells[x / 10];
    });
    return test::sceneWith(nullptr, R"({"loopSeconds":12,"flipbooks":[)" + flipbooks + "]}", nullptr,
                           {{"f0.png", test::solidImage(8, 8, kRed)},
                            {"f1.png", test::solidImage(8, 8, kGreen)},
                            {"f2.png", test::solidImage(8, 8, kBlue)},
                            {"sheet.png", sheet}});
}

std::string fileFlipbook(const std::string& extra) {
    return overlaid(R"({"files":["f0.png","f1.png","f2.png"],"u":0.2,"v":0.3,"width":0.4})", extra);
}

constexpr const char* kFourCells =
    R"("sheet":{"res":"sheet.png","cells":[{"right":0.25,"bottom":1},{"left":0.25,"right":0.5,"bottom":1},)"
    R"({"left":0.5,"right":0.75,"bottom":1},{"left":0.75,"right":1,"bottom":1}]},)"
    R"("region":{"left":0.25,"top":0.25,"right":0.75,"bottom":0.75})";

TEST(SceneFlipbookTest, ShowsTheChosenFramesAtTheirWeights) {
    struct Case {
        const char* name;
        std::string entry;
        bool front;
        double time;
        RGBA inside;  // at (40, 50)
    } cases[] = {
        {"one frame at a time", fileFlipbook(R"(,"fps":1)"), false, 1.5, kGreen},
        {"crossfaded halfway", fileFlipbook(R"(,"fps":1,"crossfade":true)"), false, 1.5, {0, 128, 128, 255}},
        {"a sequence", fileFlipbook(R"(,"fps":1,"sequence":[2,0])"), false, 0.2, kBlue},
        {"the sequence wraps", fileFlipbook(R"(,"fps":1,"sequence":[2,0])"), false, 3.2, kRed},
        {"at half alpha", fileFlipbook(R"(,"fps":1,"alpha":0.5)"), false, 0.5, {128, 0, 0, 255}},
        {"a front entry in the front pass", fileFlipbook(R"(,"fps":1,"layer":"front")"), true, 0.5, kRed},
        {"a front entry not in the back pass", fileFlipbook(R"(,"fps":1,"layer":"front")"), false, 0.5, kBlack},
        {"a back entry not in the front pass", fileFlipbook(R"(,"fps":1)"), true, 0.5, kBlack},
        // Keys at 0 (f0) and 0.5 (f1, a 2 s fade): 1 s into the fade at t = 7, weight smoothstep(0.5).
        {"keyed, before the fade", fileFlipbook(R"(,"keys":[{"at":0,"file":0},{"at":0.5,"file":1,"fadeSeconds":2}])"),
         false, 3, kRed},
        {"keyed, in the fade", fileFlipbook(R"(,"keys":[{"at":0,"file":0},{"at":0.5,"file":1,"fadeSeconds":2}])"),
         false, 7, {128, 128, 0, 255}},
        {"keyed, after the fade", fileFlipbook(R"(,"keys":[{"at":0,"file":0},{"at":0.5,"file":1,"fadeSeconds":2}])"),
         false, 9, kGreen},
        {"keyed over two loops", fileFlipbook(R"(,"periodLoops":2,"keys":[{"at":0,"file":0},{"at":0.5,"file":2}])"),
         false, 13, kBlue},
        // x = fract(6.75 / 12) × 4 = 2.25: 0.75 of cell 2 (red) and 0.25 of cell 3 (blue).
        {"sheet cells crossfaded", std::string("{") + kFourCells + R"(,"cyclesPerLoop":1})", false, 6.75, {191, 0, 64, 255}},
        {"sheet at half alpha", std::string("{") + kFourCells + R"(,"cyclesPerLoop":1,"alpha":0.5})", false, 6.75, {96, 0, 32, 255}},
        {"sheet holds its first cell", std::string("{") + kFourCells + "}", false, 6.75, kWhite},
        {"sheet not in the front pass", std::string("{") + kFourCells + R"(,"cyclesPerLoop":1})", true, 6.75, kBlack},
    };
    for (const Case& c : cases) {
        SceneRenderer renderer(flipbookScene(c.entry));
        auto canvas = filledCanvas(100, kBlack);
        renderer.drawFlipbooks(*canvas, c.front, {0, 0, 100, 100}, c.time);
        test::keepFrame(*canvas, std::string("flipbook-") + c.name);
        test::expectNear(test::pixel(*canvas, 40, 50), c.inside, 2, c.name);
        test::expectNear(test::pixel(*canvas, 10, 10), kBlack, 0, std::string(c.name) + ", outside");
        EXPECT_FALSE(renderer.renderingError) << c.name;
    }
}

TEST(SceneFlipbookTest, FramesAreDecodedOnceAndCached) {
    SceneRenderer renderer(flipbookScene(fileFlipbook(R"(,"fps":1)")));
    const ImageRef first = renderer.frameImage("f1.png");
    ASSERT_TRUE(first);
    EXPECT_EQ(renderer.frameImage("f1.png"), first);
    EXPECT_EQ(renderer.crops.count("frame:f1.png"), 1u);
    EXPECT_EQ(first->width(), 8);
    test::expectNear(test::pixel(*first, 3, 3), kGreen, 0, "decoded copy");
    EXPECT_FALSE(renderer.frameImage("none.png"));
    EXPECT_EQ(renderer.crops.count("frame:none.png"), 0u);
}

// Entries whose numbers choose no frame draw nothing; a frame number past the integer range is
// still taken modulo the count, and a good entry after them draws.
TEST(SceneFlipbookTest, HostileVersionOneNumbersLeaveTheirEntryOut) {
    const char* nothing[] = {
        R"(,"keys":[])",
        R"(,"keys":{"at":0})",
        R"(,"periodLoops":0,"keys":[{"at":0,"file":0}])",
        R"(,"periodLoops":-1,"keys":[{"at":0,"file":0}])",
        R"(,"keys":[{"at":0,"file":0},{"at":0.5,"file":3}])",
        R"(,"keys":[{"at":0,"file":-1}])",
        R"(,"fps":1,"sequence":[0,5])",
        R"(,"fps":1,"sequence":[1e300])",
        R"(,"fps":1e308)",
        R"(,"fps":1,"width":1e308)",
    };
    for (const char* extra : nothing) {
        SceneRenderer renderer(flipbookScene(fileFlipbook(extra) + "," +
                                             R"({"files":["f2.png"],"fps":1,"u":0.6,"v":0.6,"width":0.2})"));
        auto canvas = filledCanvas(100, kBlack);
        renderer.drawFlipbooks(*canvas, false, {0, 0, 100, 100}, 2);
        test::expectNear(test::pixel(*canvas, 40, 50), kBlack, 0, extra);
        test::expectNear(test::pixel(*canvas, 70, 70), kBlue, 2, std::string(extra) + ": the good entry");
        EXPECT_FALSE(renderer.renderingError) << extra;
        EXPECT_EQ(cairo_status(canvas->cairo()), CAIRO_STATUS_SUCCESS) << extra;
    }

    // 1e300 frames per second: frame floor(2e300) mod 3 in floating point.
    SceneRenderer fast(flipbookScene(fileFlipbook(R"(,"fps":1e300)")));
    auto canvas = filledCanvas(100, kBlack);
    fast.drawFlipbooks(*canvas, false, {0, 0, 100, 100}, 2);
    const RGBA frames[] = {kRed, kGreen, kBlue};
    const RGBA shown = test::pixel(*canvas, 40, 50);
    EXPECT_EQ(shown, frames[static_cast<int>(std::fmod(2e300, 3))]);

    // A sheet of one cell, or a sheet node that is not an object, draws nothing.
    for (const char* sheet : {R"({"sheet":{"res":"sheet.png","cells":[{"right":1,"bottom":1}]},)"
                              R"("region":{"right":1,"bottom":1},"cyclesPerLoop":1})",
                              R"({"sheet":[1,2],"region":{"right":1,"bottom":1}})"}) {
        SceneRenderer renderer(flipbookScene(sheet));
        auto blank = filledCanvas(100, kBlack);
        renderer.drawFlipbooks(*blank, false, {0, 0, 100, 100}, 2);
        test::expectNear(test::pixel(*blank, 50, 50), kBlack, 0, sheet);
    }
}

}  // namespace
}  // namespace zorvik
