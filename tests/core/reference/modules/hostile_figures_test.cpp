// A whole version-1 frame whose figure entries carry numbers no validation has checked: the
// frame renders, the bad entries are left out, and the good ones of later passes still land.

#include <gtest/gtest.h>

#include <string>

#include "tests/core/reference/modules/modules_test_support.h"

namespace zorvik {
namespace {

using namespace test::palette;

// The fixture adds nothing to test::MainThreadTest; the test runs under that base's setup.
class SceneHostileFiguresTest : public test::MainThreadTest {};

TEST_F(SceneHostileFiguresTest, BadEntriesAreLeftOutAndLaterPassesLand) {
    // A sheet with one cell covering all of red.png, shared by every sheet-based entry below.
    const std::string sheet = R"({"res":"red.png","cells":[{"right":1,"bottom":1}]})";
    // Every figure kind gets entries with unusable numbers, such as 1e308 sizes, an empty keys
    // list, sequence frame 7 of a single file, negative width and cell 1e300. The entries left
    // well formed are the second sprite placement and the blue front flipbook.
    const std::string scene = R"({"loopSeconds":12,
        "blinks":[{"closedPatchRes":"red.png","timesInLoop":[1e308],"closedPatch":{"right":1e308,"bottom":1},
                   "leftEye":{"right":0.5,"bottom":1},"rightEye":{"left":0.5,"right":1,"bottom":1}}],
        "breathingLayers":[{"res":"red.png","region":{"right":0.5,"bottom":0.5},"chest":{"right":0.5,"bottom":0.5},
                            "rise":0.1,"cyclesPerLoop":1e308}],
        "flipbooks":[{"files":["red.png"],"fps":1,"sequence":[7],"u":0,"v":0,"width":0.5},
                     {"files":["red.png"],"keys":[],"u":0,"v":0,"width":0.5},
                     {"sheet":)" + sheet + R"(,"region":{"right":0.5,"bottom":0.5},"cyclesPerLoop":1},
                     {"files":["blue.png"],"fps":1,"u":0.75,"v":0.75,"width":0.2,"layer":"front"}],
        "drifters":[{"sheet":)" + sheet + R"(,"width":-1,"v":0.1},
                    {"sheet":)" + sheet + R"(,"width":0.2,"v":0.1,"loopsPerCrossing":0,"cell":1e300},
                    {"sheet":)" + sheet + R"(,"width":0.2,"v":1e308}],
        "sprites":[{"sheet":)" + sheet + R"(,"placements":[
                    {"u":0.25,"v":0.25,"width":0.2,"cyclesPerLoop":1e308,"swingDegrees":10},
                    {"u":0.6,"v":0.5,"width":0.1,"sheet":0,"cell":0}]}],
        "candleFlames":[{"res":"red.png","region":{"right":0.5,"bottom":0.5},"wickV":1e308},
                        {"res":"red.png","region":{"right":1e308,"bottom":0.5},"wickV":0}]})";
    // A black 100 × 100 master with 10 × 10 red and blue images, so any drawn figure shows plainly
    // against black.
    SceneRenderer renderer(test::sceneWith(test::solidImage(100, 100, kBlack), scene, nullptr,
                                           {{"red.png", test::solidImage(10, 10, kRed)},
                                            {"blue.png", test::solidImage(10, 10, kBlue)}}));
    ImageRef frame;
    // Rendering the whole 100 × 100 frame at t = 2 must not throw.
    ASSERT_NO_THROW(frame = renderer.render(100, 100, 2));
    test::keepFrame(*frame, "hostile-figures");
    // Only the good sprite (pass 15) and the front flipbook (pass 19) drew anything.
    test::expectNear(test::pixel(*frame, 60, 45), kRed, 3, "the good sprite");
    test::expectNear(test::pixel(*frame, 85, 85), kBlue, 3, "the front flipbook");
    // These spots, such as (25, 25) where the first placement's anchor lies, must stay exactly
    // black, with tolerance 0.
    for (const auto& [x, y] : {std::pair{10, 10}, std::pair{25, 25}, std::pair{40, 12}, std::pair{20, 80}})
        test::expectNear(test::pixel(*frame, x, y), kBlack, 0, "left out at " + std::to_string(x) + "," + std::to_string(y));
}

}  // namespace
}  // namespace zorvik
