// The frame loop: the display link's rate follows the slowest driven view, ticks cost nothing for
// trees whose grid slot has not moved, forced renders render everything; and the wallpaper view
// starts, stops and reports its first frame as the controller relies on.

#include <gtest/gtest.h>

#include "app/v2_zone_display_driver.h"
#include "app/wallpaper_view.h"
#include "base/dispatch.h"
#include "base/host_time.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/zones/v2_frame_batch.h"
#include "tests/app/app_test_support.h"

namespace zorvik::test {
namespace {

class FakeView : public V2DrivenView {
public:
    FakeView(std::shared_ptr<V2LayerTree> tree, double refresh = 60) : tree_(std::move(tree)), refresh_(refresh) {}
    const std::shared_ptr<V2LayerTree>& tree() const override { return tree_; }
    double screenRefreshRate() const override { return refresh_; }
    void presentedFrame() override { ++presented; }
    int presented = 0;

private:
    std::shared_ptr<V2LayerTree> tree_;
    double refresh_;
};

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestDesktop::shared();  // the process's GPU device is the test desktop's
        V2Diagnostics::resetAll();
    }
    void TearDown() override {
        V2Diagnostics::resetAll();
        for (const auto& view : views) driver().detach(view.get());
    }
    static V2ZoneDisplayDriver& driver() { return V2ZoneDisplayDriver::shared(); }
    std::shared_ptr<FakeView> makeView(const char* variant = "grid24", double refresh = 60) {
        auto fixture = std::make_shared<TreeFixture>();
        ScenePackage package;
        fixture->build(package.load(), test::variant(variant));
        fixtures.push_back(fixture);
        auto view = std::make_shared<FakeView>(fixture->tree, refresh);
        views.push_back(view);
        return view;
    }
    std::vector<std::shared_ptr<TreeFixture>> fixtures;
    std::vector<std::shared_ptr<FakeView>> views;
};

TEST_F(DriverTest, TheLinkRateFollowsTheSlowestViewAndStopsWithTheLast) {
    auto slow = makeView();
    auto fast = makeView();
    driver().attach(slow, 15);
    driver().attach(fast, 30);
    ASSERT_NE(driver().displayLink(), nullptr);
    EXPECT_EQ(driver().displayLink()->rate(), 30);
    EXPECT_EQ(driver().displayLink(fast.get()), driver().displayLink());
    driver().detach(slow.get());
    EXPECT_EQ(driver().displayLink()->rate(), 60);
    V2Diagnostics::setLinkRate(24);
    driver().updateFrameRate();
    EXPECT_EQ(driver().displayLink()->rate(), 24) << "the switch wins";
    V2Diagnostics::setLinkRate(0);
    driver().detach(fast.get());
    EXPECT_EQ(driver().displayLink(), nullptr);
    EXPECT_EQ(driver().displayLink(fast.get()), nullptr);

    // Never faster than the screen refreshes; a view that died is pruned.
    {
        auto dying = makeView("grid24", 50);
        driver().attach(dying, 30);
        EXPECT_EQ(driver().displayLink()->rate(), 50);
        views.pop_back();
    }
    driver().updateFrameRate();
    EXPECT_EQ(driver().displayLink(), nullptr);
}

TEST_F(DriverTest, OnlyAdvancedTreesCountAndForcedRendersRenderEverything) {
    auto view = makeView();
    const auto tree = view->tree();
    tree->resume(hostTime());
    const double t = hostTime() + 0.5;
    const auto before = driver().gridTicks();
    driver().renderBatch({view}, false, t);
    EXPECT_EQ(driver().gridTicks(), before + 1);
    EXPECT_EQ(view->presented, 1) << "a zone-less tree reports every render call";
    driver().renderBatch({view}, false, t);  // same slot
    EXPECT_EQ(driver().gridTicks(), before + 1);
    EXPECT_EQ(view->presented, 2) << "also when its slot did not move";
    driver().renderBatch({view}, true, t);
    EXPECT_EQ(driver().gridTicks(), before + 1) << "forced renders never count";
    driver().renderBatch({view}, false, t + 1.0 / 24);
    EXPECT_EQ(driver().gridTicks(), before + 2);
}

// A grid tree without zones still gets its per-tick layer writes: one update-only transaction per
// advanced slot, none for a slot already seen.
TEST_F(DriverTest, AdvancedTreesGetTheirLayerWritesInOneTransaction) {
    auto view = makeView();
    view->tree()->resume(hostTime());
    const double t = hostTime() + 0.25;
    const auto transactions = driver().batch()->counters().transactions;
    driver().renderBatch({view}, false, t);
    EXPECT_EQ(driver().batch()->counters().transactions, transactions + 1);
    driver().renderBatch({view}, false, t);
    EXPECT_EQ(driver().batch()->counters().transactions, transactions + 1);
}

// The link keeps its rate, but a deadline at which no tree can have work (no grid slot, writer
// slot or zone slot starts before it) is passed over without waking the main thread. Counted,
// not timed: a slow machine runs fewer ticks, never more.
TEST_F(DriverTest, TheLinkWakesOnlyWhenATreeHasWork) {
    auto view = makeView();  // zone-less, writers on a 24 fps grid
    view->tree()->setWriterRate(30);
    view->tree()->resume(hostTime());
    driver().attach(view, 30);
    ASSERT_EQ(driver().displayLink()->rate(), 60);
    const auto ticks = driver().callbacks();
    const auto transactions = driver().batch()->counters().transactions;
    const double seconds = 0.5;
    MainQueue::shared().runUntil([] { return false; }, seconds);
    const auto ran = driver().callbacks() - ticks;
    EXPECT_LE(double(ran), 24 * seconds + 2) << "one tick per grid slot, not 60 a second";
    EXPECT_GE(ran, 1);
    EXPECT_GT(driver().batch()->counters().transactions, transactions) << "the writers still run on their slots";
    EXPECT_GE(driver().displayLink()->skippedTicks(), std::uint64_t(ran) / 2);
}

TEST(DisplayLinkTest, SkipUntilPassesOverDeadlinesAndKeepsTheRate) {
    int ticks = 0;
    desktop::DisplayLink* self = nullptr;
    desktop::DisplayLink link(60, [&] {
        ++ticks;
        self->skipUntil(hostTime() + 0.1);
    });
    self = &link;
    MainQueue::shared().runUntil([] { return false; }, 0.35);
    EXPECT_GE(ticks, 1);
    EXPECT_LE(ticks, 5) << "a tick every 0.1 s at most, not 60 a second";
    EXPECT_EQ(link.rate(), 60);
    EXPECT_GT(link.skippedTicks(), 0u);

    // A skip said from outside a tick moves the waiting tick; an earlier time ticks at the next deadline.
    int later = 0;
    desktop::DisplayLink other(60, [&] { ++later; });
    other.skipUntil(hostTime() + 10);
    MainQueue::shared().runUntil([] { return false; }, 0.1);
    EXPECT_EQ(later, 0);
    other.skipUntil(0);
    MainQueue::shared().runUntil([&] { return later > 0; }, 2);
    EXPECT_GT(later, 0);
    other.invalidate();
    const int stopped = later;
    MainQueue::shared().runUntil([] { return false; }, 0.05);
    EXPECT_EQ(later, stopped) << "no tick after invalidate";
}

class ViewTest : public DriverTest {
protected:
    std::shared_ptr<WallpaperView> makeWallpaper(const char* variant = "grid24") {
        auto fixture = std::make_shared<TreeFixture>();
        ScenePackage package;
        fixture->build(package.load(), test::variant(variant));
        fixtures.push_back(fixture);
        desktop::Screen screen;
        screen.monitorName = screen.displayKey = screen.localizedName = "TEST";
        screen.frame = screen.pixelFrame = {0, 0, 640, 360};
        return WallpaperView::make(screen, "TEST", "test-theme", fixture->tree, false,
                                   Backend::make(gpu::processRenderBackend()));
    }
};

TEST_F(ViewTest, AZoneLessGridTreeIsDrivenAStillOneIsNot) {
    auto view = makeWallpaper("grid24");
    view->startDriving(30, hostTime());
    EXPECT_FALSE(view->tree()->paused());
    EXPECT_TRUE(driver().hasEntry(view.get())) << "its effects move only by per-tick writes";
    view->stopDriving();
    EXPECT_FALSE(driver().hasEntry(view.get()));
    EXPECT_TRUE(view->tree()->paused());

    view->tree()->setStaticMode(true);
    view->startDriving(30, hostTime());
    EXPECT_TRUE(view->tree()->paused()) << "static mode stays paused";
    EXPECT_FALSE(driver().hasEntry(view.get()));
}

TEST_F(ViewTest, TheFirstFrameIsReportedOnceAndNeverToAReleasedView) {
    auto view = makeWallpaper();
    int ready = 0;
    view->frameReady = [&] { ++ready; };
    view->presentedFrame();
    view->presentedFrame();
    EXPECT_EQ(ready, 0) << "never inside the caller's loop";
    MainQueue::shared().runPending();
    EXPECT_EQ(ready, 1);
    EXPECT_TRUE(view->firstFrame);

    auto released = makeWallpaper();
    int late = 0;
    released->frameReady = [&] { ++late; };
    released->presentedFrame();
    released.reset();
    MainQueue::shared().runPending();
    EXPECT_EQ(late, 0);
}

}  // namespace
}  // namespace zorvik::test
