// The scene clock (pause, resume, static mode) and the per-tick living updates.

#include <gtest/gtest.h>

#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_write_counters.h"
#include "tree_fixture.h"

namespace zorvik {
namespace {

using test::json;
using test::ScenePackage;
using test::TreeFixture;
using test::TreeOptions;

using TreeClockTest = test::TreeTest;

TEST_F(TreeClockTest, PauseAndResumeMoveTheSceneTime) {
    const auto tree = build("full");
    tree->pause(3);
    EXPECT_NEAR(tree->sceneTime(1000).time, 3, 1e-9);
    const double h = 500;
    tree->resume(h);
    EXPECT_FALSE(tree->paused());
    EXPECT_NEAR(tree->sceneTime(h).time, 3, 1e-9);
    EXPECT_NEAR(tree->sceneTime(h + 2.5).time, 5.5, 1e-9);
    EXPECT_DOUBLE_EQ(tree->sceneTime(h + 2.5).epoch, tree->epoch());

    // A second tree with the same epoch, paused and resumed alike, keeps step.
    TreeFixture other;
    V2LayerTree::Arguments a;
    a.theme = fixture.theme;
    a.still = V2LayerTree::stillImage(*a.theme, false, 320, 180, 1);
    a.width = 320;
    a.height = 180;
    a.variant = "full";
    a.epoch = tree->epoch();
    a.services = other.zones.services();
    const auto twin = V2LayerTree::make(a);
    twin->pause(3);
    twin->resume(h);
    for (const double later : {h + 0.1, h + 7.3, h + 100}) EXPECT_EQ(twin->sceneTime(later).time, tree->sceneTime(later).time);
}

TEST_F(TreeClockTest, GenerationRisesOnEveryEffectivePauseAndResume) {
    const auto tree = build("full");
    const std::int64_t g = tree->publicationGeneration();
    tree->pause(1);
    EXPECT_EQ(tree->publicationGeneration(), g + 1);
    tree->pause();  // already paused: nothing
    EXPECT_EQ(tree->publicationGeneration(), g + 1);
    EXPECT_NEAR(tree->sceneTime(0).time, 1, 1e-9);
    tree->resume(10);
    EXPECT_EQ(tree->publicationGeneration(), g + 2);
    tree->resume(20);  // running: refused
    EXPECT_EQ(tree->publicationGeneration(), g + 2);
    EXPECT_NEAR(tree->sceneTime(12).time, 3, 1e-9);
    tree->setStaticMode(false);  // leaves a running tree paused
    EXPECT_TRUE(tree->paused());
    tree->setStaticMode(true);
    EXPECT_EQ(tree->publicationGeneration(), g + 3);
    tree->resume(30);  // static: refused
    EXPECT_TRUE(tree->paused());
    EXPECT_EQ(tree->publicationGeneration(), g + 3);
    EXPECT_TRUE(tree->effects()->isHidden());
    EXPECT_TRUE(tree->lightLayers()[0]->isHidden());
    tree->setStaticMode(false);
    EXPECT_FALSE(tree->effects()->isHidden());
    EXPECT_FALSE(tree->lightLayers()[1]->isHidden());
}

TEST_F(TreeClockTest, GridTimeSnapsToNewSlotsOnly) {
    const auto tree = build("grid24");
    tree->pause(1.0);
    tree->resume(100);  // scene time 1.0 at host 100; the paused slot counts as shown
    EXPECT_EQ(tree->gridTime(100, false), std::nullopt);
    EXPECT_EQ(tree->gridTime(100 + 1.0 / 48, false), std::nullopt);
    EXPECT_DOUBLE_EQ(*tree->gridTime(100 + 1.0 / 24, false), 25.0 / 24);
    EXPECT_EQ(tree->gridTime(100 + 1.5 / 24, false), std::nullopt);
    EXPECT_NEAR(*tree->gridTime(100 + 0.01, true), 1.01, 1e-9);

    TreeFixture plain;
    const auto keyframed = plain.build(package.load(), test::variant("full"));
    keyframed->resume(50);
    EXPECT_NEAR(*keyframed->gridTime(50.004, false), 0.004, 1e-9);
    EXPECT_NEAR(*keyframed->gridTime(50.004, false), 0.004, 1e-9);  // no grid: every call answers
}

TEST_F(TreeClockTest, UpdatesMadeBeforeAPauseWriteNothing) {
    const auto tree = build("grid24");
    const auto& blinks = tree->blinkContainer();
    EXPECT_TRUE(blinks->sublayers().empty());  // detached: no blink under way at 0
    tree->resume(100);
    const auto stale = tree->livingUpdate(false, 2.45);
    ASSERT_TRUE(stale);
    tree->pause(0.5);
    (*stale)();
    EXPECT_TRUE(blinks->sublayers().empty());
    const auto fresh = tree->livingUpdate(false, 2.45);
    ASSERT_TRUE(fresh);
    (*fresh)();
    ASSERT_EQ(blinks->sublayers().size(), 2u);
    EXPECT_EQ(blinks->sublayers()[0]->opacity(), 1);

    // Frozen layers: only a forced update writes.
    V2Diagnostics::setFreezeLayers(true);
    (*tree->livingUpdate(false, 0.5))();
    EXPECT_EQ(blinks->sublayers().size(), 2u);
    (*tree->livingUpdate(true, 0.5))();
    EXPECT_TRUE(blinks->sublayers().empty());
}

// Detached blinks are attached in exactly the frames whose flag is set.
TEST_F(TreeClockTest, DetachedBlinksAttachWhileUnderWay) {
    const auto tree = build("grid24");
    const SceneNode blink = fixture.theme->scene()->manifest().scene.member("blinks").arrayValue()[0];
    for (int frame = 55; frame < 80; ++frame) {
        const double t = frame / 30.0 + 0.001;
        tree->pause(t);
        const bool underWay = tree->motion().blinkClosure(blink, frame / 30.0) > 0.005;
        EXPECT_EQ(tree->blinkContainer()->sublayers().size(), underWay ? 2u : 0u) << frame;
    }
    tree->pause(2.45 + 8);  // the next span
    EXPECT_EQ(tree->blinkContainer()->sublayers().size(), 2u);
}

TEST_F(TreeClockTest, RingWriterFollowsItsPhase) {
    const auto tree = build("grid24");
    // Ring 0 (offset 0, period 4, alpha 0.8, radius 64 points, flatten 0.3, width 8 × 640 / 1536).
    const auto ring = std::static_pointer_cast<ShapeLayer>(tree->classLayers().at("ring")[0]);
    const double width = 8 * 640 / 1536.0;
    tree->pause(0);
    EXPECT_EQ(ring->opacity(), 0);
    EXPECT_DOUBLE_EQ(ring->lineWidth(), 1.2 * width);
    const auto expectPath = [&](double radius) {
        const Rect actual = ring->path()->controlBounds(), expected = V2LayerTree::ringPath(radius, 0.3)->controlBounds();
        EXPECT_NEAR(actual.x, expected.x, 1e-9);
        EXPECT_NEAR(actual.y, expected.y, 1e-9);
        EXPECT_NEAR(actual.width, expected.width, 1e-9);
        EXPECT_NEAR(actual.height, expected.height, 1e-9);
    };
    expectPath(0.08 * 64);
    tree->pause(1);  // phase 0.25
    EXPECT_NEAR(ring->opacity(), 0.8 * 0.5, 1e-6);
    expectPath((0.92 * 0.25 + 0.08) * 64);
    EXPECT_DOUBLE_EQ(ring->lineWidth(), (1.2 - 0.5 * 0.25) * width);
}

TEST_F(TreeClockTest, ManualLightWritesAtFiveHertz) {
    const auto tree = build("metal-fireflies", true);
    ASSERT_TRUE(tree->manualLight());
    EXPECT_FALSE(tree->livingUpdate(false, 0.1));  // slot 0 applied by the pause at 0
    EXPECT_TRUE(tree->livingUpdate(false, 0.2));
    EXPECT_TRUE(tree->livingUpdate(true, 0.1));
    const auto warm = [&] { return tree->lightLayers()[0]->opacity(); };
    const auto formula = [&](double t) { return static_cast<float>(tree->motion().lightAmounts(t).warm); };
    tree->updateLight(true, 1.23);
    EXPECT_EQ(warm(), formula(1.23));
    EXPECT_EQ(tree->lightSlot(), 6);
    tree->updateLight(false, 1.33);  // slot 6 again: skipped
    EXPECT_EQ(warm(), formula(1.23));
    tree->updateLight(false, 1.43);  // slot 7, evaluated at its start
    EXPECT_EQ(warm(), formula(1.4));

    // Without a grid, living updates or detached blinks, and no manual light: no update at all.
    TreeFixture plain;
    const auto keyframed = plain.build(package.load(), test::variant("full"));
    EXPECT_FALSE(keyframed->livingUpdate(false, 1));
    EXPECT_FALSE(keyframed->livingUpdate(true, 1));
}

TEST_F(TreeClockTest, HeldLightStaysAtTimeZero) {
    const auto tree = build("ca-blinks", true);
    ASSERT_FALSE(tree->lightRuns());
    ASSERT_TRUE(tree->manualLight());
    const float atZero = static_cast<float>(tree->motion().lightAmounts(0).warm);
    tree->pause(1);
    EXPECT_EQ(tree->lightLayers()[0]->opacity(), atZero);
    EXPECT_FALSE(tree->livingUpdate(false, 1.5));
}

TEST_F(TreeClockTest, StaticModeRendersFieldPostersOnce) {
    json entry = test::opaqueFieldZone();
    entry["posterTime"] = 2;
    package.builder.document["zones"] = {entry};
    const auto tree = build("full");
    const V2ZoneRef field = tree->zones()[0];
    const std::int64_t generation = field->generation;
    tree->setStaticMode(true);
    ASSERT_EQ(fixture.zones.record->submissions.size(), 1u);
    const auto& submission = fixture.zones.record->submissions[0];
    EXPECT_TRUE(submission.exact);
    EXPECT_TRUE(submission.allowRetry);
    EXPECT_FALSE(submission.hadUpdate);
    ASSERT_EQ(submission.renders.size(), 1u);
    EXPECT_EQ(submission.renders[0].second, 2);
    EXPECT_EQ(field->generation, generation + 1);
    EXPECT_TRUE(field->frozenFrame);
    EXPECT_FALSE(tree->effects()->isHidden());  // a field scene keeps its frozen layers
    EXPECT_TRUE(tree->lightLayers().empty());   // local light: none to hide

    tree->setStaticMode(true);  // the poster already shows: nothing submitted again
    EXPECT_EQ(fixture.zones.record->submissions.size(), 1u);
    EXPECT_EQ(fixture.zones.record->batches, 1);
    field->publishedTime = 5;  // the zone has shown another time since
    tree->setStaticMode(true);
    EXPECT_EQ(fixture.zones.record->submissions.size(), 2u);
    EXPECT_EQ(field->generation, generation + 2);
    EXPECT_EQ(fixture.zones.record->batches, 1);
    tree->setStaticMode(false);
    EXPECT_FALSE(field->frozenFrame);
}

}  // namespace
}  // namespace zorvik
