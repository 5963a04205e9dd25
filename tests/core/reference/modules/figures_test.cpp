// Blinks and sprites drawn onto a plain canvas, checked by their pixels against hand-worked
// places: the lid edge, the sprite's pose, its reflection's fade, and entries with bad numbers.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "core/reference/module_numbers.h"
#include "core/reference/scene_renderer.h"
#include "tests/core/reference/modules/modules_test_support.h"

namespace zorvik {
namespace {

using test::RGBA;

using namespace test::palette;

using test::filledCanvas;

// Hands the canvas and a label to test::keepFrame so each drawn case is kept under its own name;
// it asserts nothing itself.
void keep(const BitmapContext& canvas, const std::string& name) { test::keepFrame(canvas, name); }

// ---- Blinks ----

constexpr const char* kBlinkEyes =
    R"("closedPatchRes":"closed.png","closedPatch":{"left":0.2,"top":0.2,"right":0.8,"bottom":0.8},)"
    R"("leftEye":{"left":0.25,"top":0.4,"right":0.45,"bottom":0.5},)"
    R"("rightEye":{"left":0.55,"top":0.4,"right":0.75,"bottom":0.5})";

// Splices `extra` inside the single blink object right after kBlinkEyes, so any extra text must
// begin with a comma. The scene loops every 12 s and supplies closed.png as a 6 × 6 solid red
// image; `desktop` is passed through unchanged as the desktop data.
std::shared_ptr<LoadedScene> blinkScene(const std::string& extra, const char* desktop = nullptr) {
    return test::sceneWith(nullptr,
                           std::string(R"({"loopSeconds":12,"blinks":[{)") + kBlinkEyes + extra + "}]}", desktop,
                           {{"closed.png", test::solidImage(6, 6, kRed)}});
}

TEST(SceneBlinkTest, ClosureFollowsTheBlinkCurve) {
    SceneRenderer single(blinkScene(R"(,"timesInLoop":[0])"));
    SceneRenderer twice(blinkScene(R"(,"timesInLoop":[0],"doubleBlink":true)"));
    // Each renderer reads its first blink from its own manifest, so the single and doubled curves
    // are checked on the entries they were built from.
    const SceneNode blink = single.scene->manifest().scene.member("blinks").arrayValue()[0];
    const SceneNode doubled = twice.scene->manifest().scene.member("blinks").arrayValue()[0];
    // Each case holds a time in seconds and the closure expected at that time for the single blink
    // and for the double blink.
    struct Case {
        double time, single, doubled;
    } cases[] = {
        {0.45, 1, 1},          // half the 0.9 s duration lies in the closed stretch
        {0.18, 0.5, 0.5},      // halfway through closing
        {0, 0, 0},             // the blink begins
        {1.1 * 0.9 + 0.45, 0, 0.9},  // the second, weaker blink at its peak
        {6, 0, 0},
        {12.45, 1, 1},  // the loop repeats
    };
    // The time is streamed into each failure message, so a miss names the case. The last case is
    // 0.45 s plus the 12 s loop, so it must give the same closure as 0.45 s.
    for (const Case& c : cases) {
        EXPECT_NEAR(single.blinkClosure(blink, c.time), c.single, 1e-9) << c.time;
        EXPECT_NEAR(twice.blinkClosure(doubled, c.time), c.doubled, 1e-9) << c.time;
    }
}

// The artwork is 6720 wide, so each eye is 0.2 × 6720 = 1344 points wide.
TEST(SceneBlinkTest, EyeClipsWidenEachEyeOrSplitThePatchForDesktopData) {
    const Rect artwork{0, 0, 6720, 100};
    SceneRenderer eyes(blinkScene(""));
    const SceneNode blink = eyes.scene->manifest().scene.member("blinks").arrayValue()[0];
    auto clips = eyes.eyeClips(blink, artwork);
    ASSERT_EQ(clips.size(), 2u);
    // Without desktop data each clip starts 0.6 eye-widths left of its eye and spans 2.2
    // eye-widths. For the left eye that is 1680 − 806.4 = 873.6 and 2956.8.
    EXPECT_NEAR(clips[0].clip.minX(), 0.25 * 6720 - 0.6 * 0.2 * 6720, 1e-9);
    EXPECT_NEAR(clips[0].clip.width, 2.2 * 0.2 * 6720, 1e-9);
    EXPECT_NEAR(clips[1].clip.minX(), 0.55 * 6720 - 0.6 * 0.2 * 6720, 1e-9);
    // The vertical extent follows the closed patch (0.2 to 0.8 of 100, so 20 and 60) rather than
    // the eye's 0.4 to 0.5.
    EXPECT_NEAR(clips[0].clip.minY(), 20, 1e-9);
    EXPECT_NEAR(clips[0].clip.height, 60, 1e-9);

    // With {"phoneWidth":1} as desktop data the clips divide the patch between the two eyes
    // instead of widening each eye.
    SceneRenderer desktop(blinkScene("", R"({"phoneWidth":1})"));
    clips = desktop.eyeClips(blink, artwork);
    ASSERT_EQ(clips.size(), 2u);
    const double split = 0.5 * 6720;  // between the eye centres 0.35 and 0.65
    // The left clip starts at the patch's left edge, 1344, and the right clip ends at its right
    // edge, 5376. Both reach half a point past the split at 3360.
    EXPECT_NEAR(clips[0].clip.minX(), 0.2 * 6720, 1e-9);
    EXPECT_NEAR(clips[0].clip.maxX(), split + 0.5, 1e-9);  // overlap min(6720 / 6720, 0.5)
    EXPECT_NEAR(clips[1].clip.minX(), split - 0.5, 1e-9);
    EXPECT_NEAR(clips[1].clip.maxX(), 0.8 * 6720, 1e-9);
    desktop.phoneReference = true;  // the phone reference places eyes as without desktop data
    // With phoneReference set, the width is again 2.2 × 1344 = 2956.8.
    EXPECT_NEAR(desktop.eyeClips(blink, artwork)[0].clip.width, 2.2 * 0.2 * 6720, 1e-9);

    // A blink with only a left eye, and only its left edge set, must yield no clips at all.
    SceneRenderer oneEye(test::sceneWith(nullptr, R"({"blinks":[{"leftEye":{"left":0.1}}]})"));
    EXPECT_TRUE(oneEye.eyeClips(oneEye.scene->manifest().scene.member("blinks").arrayValue()[0], artwork).empty());
}

// The first row, going down at x, whose green channel shows more grey than red.
int lidEdgeRow(const BitmapContext& canvas, int x) {
    // Rows up to 20 are skipped, so grey above the patch's top at row 20 is never taken for the
    // lid edge. A column with no qualifying row gives −1.
    for (int y = 0; y < canvas.height(); ++y)
        if (test::pixel(canvas, x, y).g >= 64 && y > 20) return y;
    return -1;
}

TEST(SceneBlinkTest, TheClosedPatchShowsAboveTheLidEdge) {
    // Eye rect E = (25, 40, 20, 10): band h = 3.5, l0 = 38.25, lower end m = l0 + 10.
    SceneRenderer renderer(blinkScene(R"(,"timesInLoop":[0])"));
    const Rect artwork{0, 0, 100, 100};
    auto closed = filledCanvas(100, kGrey);
    // At 0.45 s the curve test shows closure 1, so the patch shows down to m + h = 51.75.
    renderer.drawBlinks(*closed, artwork, 0.45);
    keep(*closed, "blink-closed");
    // Row 22 lies just inside the patch top at 20, and row 47 lies just above m = 48.25.
    test::expectNear(test::pixel(*closed, 30, 22), kRed, 2, "top of the patch");
    test::expectNear(test::pixel(*closed, 30, 47), kRed, 2, "down to m");
    // Row 60 is still inside the patch's rows 20 to 80 but below the lid band's end at 51.75, so
    // it stays grey.
    test::expectNear(test::pixel(*closed, 30, 60), kGrey, 2, "below the lid band");
    test::expectNear(test::pixel(*closed, 30, 15), kGrey, 2, "above the patch");
    // The left eye's clip spans x = 25 − 12 = 13 to 57 and the right eye's spans 43 to 87. So x =
    // 10 falls outside, 70 falls inside and 90 falls outside.
    test::expectNear(test::pixel(*closed, 10, 30), kGrey, 2, "left of the left eye's clip");
    test::expectNear(test::pixel(*closed, 70, 30), kRed, 2, "inside the right eye's clip");
    test::expectNear(test::pixel(*closed, 90, 30), kGrey, 2, "right of the right eye's clip");

    // Closure 0.5: the edge lies at l0 + 0.5 × (m + h − l0) = 45.
    auto half = filledCanvas(100, kGrey);
    // At 0.18 s the closure is 0.5, so the edge should lie at 38.25 + 0.5 × 13.5 = 45.
    renderer.drawBlinks(*half, artwork, 0.18);
    keep(*half, "blink-half");
    // The edge is allowed to fall one row either side of 45.
    EXPECT_NEAR(lidEdgeRow(*half, 30), 45, 1);
}

TEST(SceneBlinkTest, OpenEyesMissingPatchesAndMissingEyesDrawNothing) {
    const Rect artwork{0, 0, 40, 40};
    // Each case holds a label, a whole scene document and the time to draw at.
    struct Case {
        const char* name;
        std::string scene;
        double time;
    } cases[] = {
        {"open", std::string(R"({"blinks":[{)") + kBlinkEyes + R"(,"timesInLoop":[0]}]})", 6},
        {"closure under 0.005", std::string(R"({"blinks":[{)") + kBlinkEyes + R"(,"timesInLoop":[0]}]})", 0.0005},
        {"no patch image",
         R"({"blinks":[{"closedPatchRes":"none.png","timesInLoop":[0],"closedPatch":{"right":1,"bottom":1},)"
         R"("leftEye":{"right":0.5,"bottom":1},"rightEye":{"left":0.5,"right":1,"bottom":1}}]})",
         0.45},
        {"no eyes", R"({"blinks":[{"closedPatchRes":"closed.png","timesInLoop":[0],"closedPatch":{"right":1,"bottom":1}}]})",
         0.45},
        {"not an entry", R"({"blinks":[3,null,"x"]})", 0.45},
    };
    // Every case gets a fresh renderer with closed.png supplied, so only the blink entry itself
    // differs. "no patch image" names none.png, which is never supplied.
    for (const Case& c : cases) {
        SceneRenderer renderer(test::sceneWith(nullptr, c.scene, nullptr, {{"closed.png", test::solidImage(6, 6, kRed)}}));
        auto canvas = filledCanvas(40, kGrey);
        renderer.drawBlinks(*canvas, artwork, c.time);
        // Every third pixel must be exactly grey, with tolerance 0.
        for (int y = 0; y < 40; y += 3)
            for (int x = 0; x < 40; x += 3) test::expectNear(test::pixel(*canvas, x, y), kGrey, 0, c.name);
        // A skipped entry must not raise renderingError.
        EXPECT_FALSE(renderer.renderingError) << c.name;
    }
}

// ---- Sprites ----

// A 20 × 20 cell in quarters: blue top left, green top right, red bottom left, white bottom right.
ImageRef quarteredSheet() {
    // A pixel's quarter is chosen by comparing x and y with 10, so each quarter of the 20 × 20
    // cell is exactly 10 × 10.
    return test::paintedImage(20, 20, [](int x, int y) {
        if (y < 10) return x < 10 ? kBlue : kGreen;
        return x < 10 ? kRed : kWhite;
    });
}

// Builds one sprite whose single sheet cell covers the whole sheet image. `placement` is spliced
// into the placements array. `more` goes before "sprites", so any text passed there must end with
// a comma.
std::shared_ptr<LoadedScene> spriteScene(const std::string& placement, const std::string& more = "",
                                         ImageRef sheet = quarteredSheet()) {
    return test::sceneWith(nullptr,
                           R"({"loopSeconds":12,)" + more +
                               R"("sprites":[{"sheet":{"res":"sheet.png","cells":[{"right":1,"bottom":1}]},)"
                               R"("placements":[)" +
                               placement + "]}]}",
                           nullptr, {{"sheet.png", std::move(sheet)}});
}

TEST(SceneSpriteTest, PoseHangsStandsFlipsTiltsAndBreathes) {
    // Anchor (50, 50); the sprite is 20 × 20 points.
    const std::string base = R"("u":0.5,"v":0.5,"width":0.2,"swingDegrees":0)";
    // A probe holds a canvas pixel and the colour expected there.
    struct Probe {
        int x, y;
        RGBA colour;
    };
    // Each case appends its JSON to the shared base placement and lists the probes to check.
    struct Case {
        const char* name;
        std::string extra;
        std::vector<Probe> probes;
    } cases[] = {
        {"stands on its anchor", "", {{45, 35, kBlue}, {55, 35, kGreen}, {45, 45, kRed}, {50, 55, kBlack}, {50, 28, kBlack}}},
        {"hangs from it", R"(,"anchor":"TOP")", {{45, 55, kBlue}, {55, 65, kWhite}, {50, 45, kBlack}, {50, 72, kBlack}}},
        {"mirrored", R"(,"flip":true)", {{45, 35, kGreen}, {55, 35, kBlue}, {45, 45, kWhite}}},
        // Turned a quarter clockwise about its foot: the top left quarter lies right of the anchor.
        {"tilted 90°", R"(,"tilt":90)", {{65, 45, kBlue}, {65, 55, kGreen}, {55, 45, kRed}, {45, 45, kBlack}}},
        // cos(π) = −1 at t = 0 gives the full breath: F = 1 + 0.5 × 1, so 30 points tall.
        {"breathing in",
         R"(,"motion":{"breathFraction":0.5,"breathsPerLoop":1,"phase":3.141592653589793})",
         {{45, 23, kBlue}, {45, 47, kRed}, {45, 17, kBlack}}},
        {"pivot in the middle", R"(,"pivotYFraction":0.5)", {{45, 42, kBlue}, {45, 58, kRed}}},
    };
    // Each case draws at t = 0 onto a black 100 × 100 canvas whose artwork rect is the whole
    // canvas. Standing, the sprite fills x 40 to 60 and y 30 to 50. Hanging, it fills y 50 to 70.
    // With the pivot at half height, it fills y 40 to 60.
    for (const Case& c : cases) {
        SceneRenderer renderer(spriteScene("{" + base + c.extra + "}"));
        auto canvas = filledCanvas(100, kBlack);
        renderer.drawSprites(*canvas, {0, 0, 100, 100}, 0);
        keep(*canvas, std::string("sprite-") + c.name);
        for (const Probe& p : c.probes)
            test::expectNear(test::pixel(*canvas, p.x, p.y), p.colour, 3,
                             std::string(c.name) + " at " + std::to_string(p.x) + "," + std::to_string(p.y));
    }
}

TEST(SceneSpriteTest, AWarpMovesTheAnchor) {
    const std::string warps =
        R"("warps":[{"kind":"SWAY","region":{"left":0,"top":0,"right":1,"bottom":1,"feather":0},)"
        R"("amplitudeDp":8,"cyclesPerLoop":1,"wavelength":100,"phase":1.5707963267948966}],)";
    SceneRenderer renderer(spriteScene(R"({"u":0.5,"v":0.5,"width":0.2})", warps));
    const double time = 0;
    // Asks for the sway at the anchor's (0.5, 0.5) at the same time and density the drawing uses.
    const Point offset = renderer.warpOffset({0.5, 0.5}, time, renderer.density);
    // Requiring more than 3 points of sway keeps the probes at ±2 from the edge from passing on an
    // unmoved sprite.
    ASSERT_GT(std::fabs(offset.x), 3);
    auto canvas = filledCanvas(100, kBlack);
    renderer.drawSprites(*canvas, {0, 0, 100, 100}, time);
    keep(*canvas, "sprite-swayed");
    // The sprite's left edge follows the anchor: x = 40 + dx.
    const int edge = static_cast<int>(std::lround(40 + offset.x));
    test::expectNear(test::pixel(*canvas, edge + 2, 35), kBlue, 3, "just inside the moved edge");
    test::expectNear(test::pixel(*canvas, edge - 2, 35), kBlack, 3, "just outside the moved edge");
}

TEST(SceneSpriteTest, ReflectionFadesWithDistanceAboveTheWaterLine) {
    // A 400 × 400 artwork and a 200 × 200 sprite whose only opaque rows are its bottom two pixel
    // rows (strip 15 of 16), so the reflection shows on its own beside the sprite's body.
    const ImageRef sheet = test::paintedImage(20, 20, [](int, int y) { return y >= 18 ? kRed : kClear; });
    struct Case {
        double v, waterline;
        // `red` is the red channel expected there on a 0 to 255 scale.
        int row;  // canvas row in the middle of strip 15's reflection
        int red;
    } cases[] = {
        // Strip centre 350 below the water line at 200: full 36/255; mirrored to rows 164.8…169.2.
        {0.9, 0.5, 167, 36},
        // Strip centre 190, f/2 = 48 above the water line at 238: half; rows 246.4…250.8.
        {0.5, 0.595, 248, 18},
        // Strip centre 190, 170 ≥ f = 96 above the line at 360: invisible; rows 395.6…399.6.
        {0.5, 0.9, 397, 0},
    };
    // u 0.5 and width 0.5 on a 400-point artwork place the 200-point sprite from x = 100 to 300.
    // std::to_string writes v and the water line with six decimals, which the scene parses as
    // plain numbers.
    for (const Case& c : cases) {
        const std::string placement = R"({"u":0.5,"width":0.5,"v":)" + std::to_string(c.v) +
                                      R"(,"reflectionWaterline":)" + std::to_string(c.waterline) + "}";
        SceneRenderer renderer(spriteScene(placement, "", sheet));
        auto canvas = filledCanvas(400, kBlack);
        renderer.drawSprites(*canvas, {0, 0, 400, 400}, 0);
        keep(*canvas, "sprite-reflection-" + std::to_string(c.row));
        // The probe sits at the sprite's middle column, x = 200, with a tolerance of 3.
        EXPECT_NEAR(test::pixel(*canvas, 200, c.row).r, c.red, 3) << "waterline " << c.waterline;
        // x = 90 lies left of the sprite's span from 100 to 300, so no reflection may reach it.
        EXPECT_EQ(test::pixel(*canvas, 90, c.row).r, 0) << "outside the sprite's width";
    }
}

// ---- Presentations ----

TEST(SpritePresentationTest, PosesMatchTheDrawnSprites) {
    // A 100 × 100 master filling a 100 × 100 canvas: the artwork rect is the canvas.
    const auto scene = [](const std::string& placements) {
        // The black 100 × 100 master fills the 100 × 100 canvas, so a u or v of 0.1 is 10 points.
        return test::sceneWith(test::solidImage(100, 100, kBlack),
                               R"({"loopSeconds":12,"sprites":[{"sheet":{"res":"sheet.png","cells":[{"right":1,"bottom":1}]},)"
                               R"("placements":[)" + placements + "]}]}",
                               nullptr, {{"sheet.png", quarteredSheet()}});
    };
    // Four placements in order: one swung 10°, one naming cell 4 when the sheet has one cell, one
    // hung from its top and flipped, and one with no width.
    SceneRenderer renderer(scene(R"({"u":0.5,"v":0.5,"width":0.2,"swingDegrees":10},)"
                                 R"({"u":0.5,"v":0.5,"width":0.2,"cell":4},)"
                                 R"({"u":0.3,"v":0.2,"width":0.2,"swingDegrees":0,"anchor":"TOP","flip":true},)"
                                 R"({"u":0.1,"v":0.1})"));
    renderer.density = 7;  // presentations use the view's own density and leave this alone
    // Asks for a 100 × 100 view at t = 1.5.
    const auto presentations = renderer.spritePresentations(100, 100, 1.5);
    EXPECT_EQ(renderer.density, 7);
    ASSERT_EQ(presentations.size(), 3u) << "the uncroppable cell is skipped, the rest keep their order";

    // α = π/2 at t = 1.5 with two cycles in a 12 s loop: a swing of exactly 10°.
    const SpritePresentation& swung = presentations[0];
    // transform.a and transform.b should be the cosine and sine of the 10° swing.
    const double angle = 10 * std::numbers::pi / 180;
    EXPECT_NEAR(swung.transform.a, std::cos(angle), 1e-9);
    EXPECT_NEAR(swung.transform.b, std::sin(angle), 1e-9);
    // Width 0.2 × 100 = 20. anchor.y = 1 puts the pivot at the foot, and position.x = u × 100 =
    // 50.
    EXPECT_NEAR(swung.size.width, 20, 1e-9);
    EXPECT_NEAR(swung.anchor.y, 1, 1e-9);
    EXPECT_NEAR(swung.position.x, 50, 1e-9);

    const SpritePresentation& hung = presentations[1];
    // The flip shows as a = −1. The TOP anchor gives anchor (0.5, 0).
    EXPECT_EQ(hung.transform.a, -1);
    EXPECT_EQ(hung.anchor.x, 0.5);
    EXPECT_EQ(hung.anchor.y, 0);
    const Rect frame = hung.frame();
    // With u = 0.3 and v = 0.2, the frame's minX is 30 − 0.5 × 20 = 20 and its minY is the anchor
    // row, 20.
    EXPECT_NEAR(frame.minX(), 20, 1e-9);
    EXPECT_NEAR(frame.minY(), 20, 1e-9);
    EXPECT_NEAR(frame.width, 20, 1e-9);
    EXPECT_NEAR(frame.height, 20, 1e-9);

    const SpritePresentation& empty = presentations[2];
    // A placement without width keeps its place with size 0, and its frame collapses to u × 100 =
    // 10.
    EXPECT_EQ(empty.size.width, 0);
    EXPECT_EQ(empty.frame().width, 0);
    EXPECT_NEAR(empty.frame().minX(), 10, 1e-9);

    // A host that draws each presentation with its transform gets drawSprites' pixels.
    auto drawn = filledCanvas(100, kBlack);
    // drawSprites scales by renderer.density, which was set to 7 above. Resetting it to
    // pointsPerDp for this canvas makes both drawings use one scale.
    renderer.density = renderer.pointsPerDp(100, 100, {0, 0, 100, 100});
    renderer.drawSprites(*drawn, {0, 0, 100, 100}, 1.5);
    auto hosted = filledCanvas(100, kBlack);
    // Moves the origin to each position and applies its transform. The image's rect is offset by
    // −size × anchor, so the anchor point lands on the position.
    for (const SpritePresentation& p : presentations) {
        hosted->saveGState();
        hosted->translate(p.position.x, p.position.y);
        hosted->concatTransform(p.transform);
        SceneRenderer::drawUprightImage(*hosted, *p.image,
                                        {-p.size.width * p.anchor.x, -p.size.height * p.anchor.y, p.size.width,
                                         p.size.height});
        hosted->restoreGState();
    }
    keep(*hosted, "sprite-presentations");
    // Only r, g and b are compared, and at most one step of difference is allowed across the whole
    // canvas.
    int worst = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const RGBA a = test::pixel(*drawn, x, y), b = test::pixel(*hosted, x, y);
            worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
        }
    EXPECT_LE(worst, 1);

    SceneRenderer none(scene(""));
    // An empty placements array yields no presentations.
    EXPECT_TRUE(none.spritePresentations(100, 100, 0).empty());
}

// Entries with numbers no validation has checked are left out; the rest still draw.
TEST(SceneSpriteTest, HostileVersionOneNumbersLeaveTheirEntryOut) {
    // Each entry carries a single out-of-range or impossible number. Cell 1 and cell −1 name cells
    // the one-cell sheet lacks, and the rest are huge, negative or infinite-leaning values in
    // geometry or motion fields.
    const char* hostile[] = {
        R"({"u":0.5,"v":0.5,"width":0.2,"cell":1e300})",
        R"({"u":0.5,"v":0.5,"width":0.2,"cell":-1})",
        R"({"u":0.5,"v":0.5,"width":0.2,"cell":1})",
        R"({"u":0.5,"v":0.5,"width":0.2,"cyclesPerLoop":1e308,"swingDegrees":10})",
        R"({"u":0.5,"v":0.5,"width":0.2,"motion":{"breathFraction":-1,"phase":3.141592653589793}})",
        R"({"u":1e308,"v":0.5,"width":1e308})",
        R"({"u":0.5,"v":0.5,"width":0.2,"reflectionWaterline":1e308})",
        R"({"u":0.5,"v":0.5,"width":0.2,"pivotXFraction":-1e308})",
    };
    std::string placements;
    for (const char* p : hostile) placements += std::string(p) + ",";
    // This placement is 10 points wide, standing at (20, 90), so it fills x 15 to 25 and y 80 to
    // 90. Its blue quarter covers 15 to 20 and 80 to 85.
    placements += R"({"u":0.2,"v":0.9,"width":0.1})";  // a good one after them
    SceneRenderer renderer(spriteScene(placements));
    auto canvas = filledCanvas(100, kBlack);
    renderer.drawSprites(*canvas, {0, 0, 100, 100}, 0);
    keep(*canvas, "sprite-hostile");
    EXPECT_FALSE(renderer.renderingError);
    test::expectNear(test::pixel(*canvas, 18, 83), kBlue, 3, "the good sprite after the hostile ones");
    // The canvas's cairo context must still report success after drawing all the bad entries.
    EXPECT_EQ(cairo_status(canvas->cairo()), CAIRO_STATUS_SUCCESS);
}

TEST(ModuleNumbersTest, VersionOneNumbersBecomeSafeIntegers) {
    // The expectations show truncation toward zero, 0 for negatives and NaN, and a cap of 800 for
    // huge or infinite counts with these arguments.
    EXPECT_EQ(moduleCount(12.9, 100), 12);
    EXPECT_EQ(moduleCount(-3, 100), 0);
    EXPECT_EQ(moduleCount(NAN, 100), 0);
    EXPECT_EQ(moduleCount(1e300, 100), 800);
    EXPECT_EQ(moduleCount(INFINITY, 100), 800);
    // An index is truncated, so 2.7 gives 2 and −0.5 gives 0. Values at or above the count, −1 or
    // below, huge values and NaN give no index.
    EXPECT_EQ(moduleIndex(2.7, 3), std::optional<std::size_t>(2));
    EXPECT_EQ(moduleIndex(-0.5, 3), std::optional<std::size_t>(0));
    EXPECT_FALSE(moduleIndex(3, 3));
    EXPECT_FALSE(moduleIndex(-1, 3));
    EXPECT_FALSE(moduleIndex(1e300, 3));
    EXPECT_FALSE(moduleIndex(NAN, 3));
    // A seed is truncated (42.9 gives 42). −2⁶³ is exactly representable, so it gives INT64_MIN.
    // 2⁶³ and NaN fall back to the second argument, 7.
    EXPECT_EQ(moduleSeed(42.9, 7), 42);
    EXPECT_EQ(moduleSeed(-0x1p63, 7), INT64_MIN);
    EXPECT_EQ(moduleSeed(0x1p63, 7), 7);
    EXPECT_EQ(moduleSeed(NAN, 7), 7);
}

}  // namespace
}  // namespace zorvik
