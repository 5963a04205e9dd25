// The still image, the diagnostics summary, the class registry and hiding, and the probe.

#include <gtest/gtest.h>

#include "core/layertree/v2_diagnostics.h"
#include "tree_fixture.h"

namespace zorvik {
namespace {

using test::json;
using test::ScenePackage;
using test::TreeFixture;
using test::TreeOptions;

using TreeDiagnosticsTest = test::TreeTest;

// Still sizes are the view size times the scale, rounded half away from zero: 1440 × 2 = 2880, and
// 100.25 × 2 = 200.5 becomes 201.
TEST_F(TreeDiagnosticsTest, StillSizesRoundHalvesAway) {
    const auto theme = package.load();
    const ImageRef big = V2LayerTree::stillImage(*theme, false, 1440, 900, 2);
    EXPECT_EQ(big->width(), 2880);
    EXPECT_EQ(big->height(), 1800);
    const ImageRef odd = V2LayerTree::stillImage(*theme, false, 100.25, 50, 2);
    EXPECT_EQ(odd->width(), 201);
    EXPECT_EQ(odd->height(), 100);
}

// A version-1 artwork shown whole in a wider view gets black bars beside it.
TEST_F(TreeDiagnosticsTest, FitStillHasBlackBars) {
    const auto theme = test::Version1Package(json{{"loopSeconds", 12}}).load();
    // Centred, the artwork spans x 240 to 560 of 800, so x 10 and 790 land in the bars and x 400
    // on the grey artwork, checked within 1.
    const ImageRef still = V2LayerTree::stillImage(*theme, true, 800, 180, 1);  // artwork 320 wide, centred
    EXPECT_PIXEL(still, 10, 90, layertest::black, 0);
    EXPECT_PIXEL(still, 790, 90, layertest::black, 0);
    EXPECT_PIXEL(still, 400, 90, (layertest::Pixel{test::kGrey, test::kGrey, test::kGrey, 255}), 1);
}

// With an opaque field zone the still is the package's master image object itself, at whatever
// size is asked.
TEST_F(TreeDiagnosticsTest, OpaqueFieldStillIsTheMasterItself) {
    package.builder.document["zones"] = {test::opaqueFieldZone()};
    const auto theme = package.load();
    const ImageRef master = theme->scene()->images().at("master.png");
    EXPECT_EQ(V2LayerTree::stillImage(*theme, false, 1920, 1080, 2), master);
}

// Without a grid the frame rates come out as integers and 8 discrete animations run; with grid24
// they become floats, flight and leaf rates rise to 24 and the living layers to 12, and no
// animations or active groups remain.
TEST_F(TreeDiagnosticsTest, SummaryWithoutAndWithGrid) {
    const json keyframed = build("full")->diagnosticsSummary();
    EXPECT_EQ(keyframed.size(), 40u);
    EXPECT_EQ(keyframed["autonomousCA"], true);
    EXPECT_EQ(keyframed["commonGridFPS"], 0.0);
    EXPECT_EQ(keyframed["fireflyKeyframeFPS"], 12);
    EXPECT_TRUE(keyframed["fireflyKeyframeFPS"].is_number_integer());
    EXPECT_EQ(keyframed["fireflyFlightFPS"], 12);
    EXPECT_EQ(keyframed["leafFPS"], 12);
    EXPECT_EQ(keyframed["livingLayerFPS"], 0);
    EXPECT_EQ(keyframed["blinkAttachmentMode"], "permanent");
    EXPECT_EQ(keyframed["lightUpdateMode"], "CA discrete");
    EXPECT_EQ(keyframed["lightLayerCount"], 2);
    EXPECT_EQ(keyframed["blendFilterLayers"], 4);  // two rings, two lights
    EXPECT_EQ(keyframed["gradientMasksInTree"], 2);
    EXPECT_EQ(keyframed["ringLayers"], 2);
    EXPECT_EQ(keyframed["animatedLayers"], 8);  // two masks, two windows, two rings, two lights
    EXPECT_EQ(keyframed["discreteAnimations"], 8);
    EXPECT_EQ(keyframed["allRequest30FPS"], true);
    EXPECT_EQ(keyframed["skyLayers"], 0);

    // A second fixture builds the same package under grid24.
    TreeFixture gridded;
    const json grid = gridded.build(package.load(), test::variant("grid24"))->diagnosticsSummary();
    EXPECT_EQ(grid["autonomousCA"], false);
    EXPECT_EQ(grid["fireflyKeyframeFPS"], 12.0);
    EXPECT_TRUE(grid["fireflyKeyframeFPS"].is_number_float());
    EXPECT_EQ(grid["fireflyFlightFPS"], 24.0);
    EXPECT_EQ(grid["leafFPS"], 24.0);
    EXPECT_EQ(grid["livingLayerFPS"], 12.0);
    EXPECT_EQ(grid["blinkAttachmentMode"], "active windows only");
    EXPECT_EQ(grid["blinkContents"], "predecoded shared alpha CGImage");
    EXPECT_EQ(grid["lightUpdateMode"], "water shader +/-3%");
    EXPECT_EQ(grid["animations"], 0);
    EXPECT_EQ(grid["activeGroups"], json::object());
}

// hideClasses adds classes to the hidden set, and "firefly" counts toward diagnosticHidden along
// with "ring"; setHiddenClasses replaces the set, so the rings reappear while "zones" hides the
// metal container; an empty set clears everything.
TEST_F(TreeDiagnosticsTest, HiddenClassesComeAndGo) {
    const auto tree = build("full");
    const auto& rings = tree->classLayers().at("ring");
    tree->hideClasses({"ring", "firefly"});
    for (const LayerRef& ring : rings) EXPECT_TRUE(ring->isHidden());
    EXPECT_EQ(tree->diagnosticHidden().size(), 2u);
    tree->setHiddenClasses({"blink", "zones"});
    for (const LayerRef& ring : rings) EXPECT_FALSE(ring->isHidden());
    for (const LayerRef& blink : tree->classLayers().at("blink")) EXPECT_TRUE(blink->isHidden());
    EXPECT_TRUE(tree->metalContainer()->isHidden());
    tree->setHiddenClasses({});
    EXPECT_FALSE(tree->metalContainer()->isHidden());
    EXPECT_TRUE(tree->diagnosticHidden().empty());

    // The living update hides the switch's classes again after its writes.
    V2Diagnostics::setHiddenClasses({"ring"});
    // Built after the global switch is set, so the new tree hides its rings without being told.
    TreeFixture gridded;
    const auto grid = gridded.build(package.load(), test::variant("grid24"));
    for (const LayerRef& ring : grid->classLayers().at("ring")) EXPECT_TRUE(ring->isHidden());
}

// The tiny probe is a 1 by 1 layer at x 0, y 359 of the 360-high view, kept last on the root, and
// each tiny update flips its opacity between 0.5 and 0.6. The full probe covers the view at 0.02,
// and off detaches the layer from the tree.
TEST_F(TreeDiagnosticsTest, ProbeAlternatesAndLeaves) {
    const auto tree = build("full");
    tree->updateProbe(V2Diagnostics::Probe::tiny);
    ASSERT_NE(tree->probeLayer(), nullptr);
    EXPECT_EQ(tree->root()->sublayers().back(), tree->probeLayer());
    EXPECT_EQ(tree->probeLayer()->frame(), (Rect{0, 359, 1, 1}));
    EXPECT_EQ(tree->probeLayer()->opacity(), 0.5);
    tree->updateProbe(V2Diagnostics::Probe::tiny);
    EXPECT_EQ(tree->probeLayer()->opacity(), 0.6);
    tree->updateProbe(V2Diagnostics::Probe::tiny);
    EXPECT_EQ(tree->probeLayer()->opacity(), 0.5);
    tree->updateProbe(V2Diagnostics::Probe::full);
    EXPECT_EQ(tree->probeLayer()->frame(), (Rect{0, 0, 640, 360}));
    EXPECT_EQ(tree->probeLayer()->opacity(), 0.02);
    const LayerRef probe = tree->probeLayer();
    tree->updateProbe(V2Diagnostics::Probe::off);
    EXPECT_EQ(tree->probeLayer(), nullptr);
    EXPECT_EQ(probe->superlayer(), nullptr);
}

}  // namespace
}  // namespace zorvik
