// A version-2 package with an opaque field zone, built through the engine's own zone services:
// the zone renders through the frame batch, covers the still, and its loop closes.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "base/dispatch.h"
#include "core/zones/field/v2_field_model.h"
#include "core/zones/v2_frame_batch.h"
#include "tree_fixture.h"

namespace zorvik::test {
namespace {

class TreeFieldZoneTest : public testing::Test {
protected:
    void SetUp() override {
        V2Diagnostics::resetAll();
        MainQueue::shared().adoptCurrentThread();
        MainQueue::shared().runPending();
        package.builder.document["zones"] = json::array({opaqueFieldZone()});
        fixture.services = V2ZoneServices::standard();
    }
    void TearDown() override { V2Diagnostics::resetAll(); }

    // Renders the zone at t through a batch and answers the host's pixels with the tree at t.
    ImageRef frameAt(const std::shared_ptr<V2FrameBatch>& batch, double t) {
        const V2ZoneRef& zone = fixture.tree->zones().front();
        EXPECT_TRUE(batch->submit({{zone, t}}, true, false, {}));
        EXPECT_TRUE(MainQueue::shared().runUntil(
            [&] { return zone->publishedTime == t && batch->inFlight() == 0; }, 20));
        return fixture.frameAt(t);
    }

    ScenePackage package{false};
    TreeFixture fixture;
};

TEST_F(TreeFieldZoneTest, OpaqueFieldBuildsRendersAndClosesItsLoop) {
    TreeOptions options;
    options.width = 160;
    options.height = 90;
    const auto tree = fixture.build(package.load(), options);
    ASSERT_EQ(tree->zones().size(), 1u);
    const V2ZoneRef zone = tree->zones().front();
    ASSERT_TRUE(zone->modelAs<V2FieldModel>());
    EXPECT_EQ(zone->id, "sky");
    EXPECT_EQ(zone->layer->name(), "field");
    EXPECT_EQ(zone->pixelSize, (Size{160, 90}));
    EXPECT_EQ(fixture.resources.fieldPasses.size(), 1u);
    EXPECT_EQ(tree->outputColorSpace(), ColorSpace::sRGB());

    auto batch = V2FrameBatch::make();
    const ImageRef start = frameAt(batch, 0);
    // The field covers the grey still everywhere.
    int grey = 0;
    for (int y = 0; y < start->height(); ++y)
        for (int x = 0; x < start->width(); ++x) grey += start->row(y)[4 * x + 1] == kGrey;
    EXPECT_LT(grey, start->width() * start->height() / 20);
    // The host shows exactly what the pass drew.
    const auto drawn = zone->modelAs<V2FieldModel>()->targetPixelSize();
    EXPECT_EQ(drawn, (Size{static_cast<double>(start->width()), static_cast<double>(start->height())}));
    const ImageRef later = frameAt(batch, 2);
    EXPECT_GT(maxChannelDifference(*start, *later), 4);
    const ImageRef loop = frameAt(batch, 8);
    EXPECT_EQ(maxChannelDifference(*start, *loop), 0);
}

TEST_F(TreeFieldZoneTest, StillPresentationShowsThePosterThroughTheTreesOwnBatch) {
    auto node = opaqueFieldZone();
    node["posterTime"] = 3;
    package.builder.document["zones"] = json::array({node});
    TreeOptions options;
    options.width = 64;
    options.height = 36;
    options.reduceMotion = true;
    const auto tree = fixture.build(package.load(), options);
    const V2ZoneRef zone = tree->zones().front();
    EXPECT_TRUE(zone->frozenFrame);
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return zone->showsPoster(); }, 20));
    EXPECT_EQ(*zone->publishedTime, 3);
    EXPECT_FALSE(zone->isDue(5));
}

}  // namespace
}  // namespace zorvik::test
