// The CPU backend's frame loop: the main thread hands frames to the window's render thread and
// never waits for it; a frame due while the thread is busy is dropped, not queued, and the last
// state still reaches the window. A host that follows another shows the leader's frames, composed
// once, in every one of its buffers.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/window_compositor.h"
#include "base/dispatch.h"
#include "base/host_time.h"
#include "core/zones/v2_zone_surface_pool.h"
#include "platform/gpu/surface.h"
#include "platform/layers/cpu/memory_target.h"
#include "platform/layers/cpu/window_host.h"
#include "platform/layers/transaction.h"

namespace zorvik {
namespace {

// Two buffers in memory, always free.
class MemoryTarget : public PresentTarget {
public:
    MemoryTarget(int width, int height) : width_(width), height_(height) {
        for (auto& b : buffers_) b.assign(static_cast<std::size_t>(width * height), 0);
    }
    int width() const override { return width_; }
    int height() const override { return height_; }
    int bufferCount() const override { return 2; }
    int acquire() override { return next_ = 1 - next_; }
    Buffer buffer(int index) override { return {buffers_[static_cast<std::size_t>(index)], width_}; }
    void present(int index, const std::vector<PixelRect>&) override {
        ++presents;
        lastPresented = index;
    }
    std::uint32_t pixel(int index, int x, int y) const {
        return buffers_[static_cast<std::size_t>(index)][static_cast<std::size_t>(y * width_ + x)];
    }
    const std::vector<std::uint32_t>& pixels(int index) const { return buffers_[static_cast<std::size_t>(index)]; }
    // The window lost what it showed.
    void lose() {
        for (auto& b : buffers_) std::fill(b.begin(), b.end(), 0u);
    }
    std::atomic<int> presents{0};
    std::atomic<int> lastPresented{-1};

private:
    int width_, height_;
    std::vector<std::uint32_t> buffers_[2];
    int next_ = 1;
};

TEST(CpuFrameLoop, ASlowRenderNeverHoldsTheMainThreadAndDropsFrames) {
    MainQueue::shared().adoptCurrentThread();
    auto target = std::make_unique<MemoryTarget>(256, 16);
    MemoryTarget* targetView = target.get();
    auto host = CpuWindowHost::make(std::move(target));
    std::atomic<int> drawing{0}, mostDrawing{0}, drawn{0};
    host->setBeforeDrawForTesting([&] {
        const int now = ++drawing;
        mostDrawing = std::max(mostDrawing.load(), now);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        --drawing;
        ++drawn;
    });
    auto compositor = WindowCompositor::make(host, 60);
    auto root = Layer::make();
    root->setAnchorPoint({0, 0});
    root->setBounds({0, 0, 256, 16});
    root->setGeometryFlipped(true);
    auto mover = Layer::make();
    mover->setAnchorPoint({0, 0});
    mover->setBounds({0, 0, 4, 4});
    mover->setBackgroundColor(Color{1, 0, 0, 1});
    root->addSublayer(mover);
    compositor->setRoot(root);

    // Every 10 ms a main-queue task moves the layer and notes whether a frame was being drawn.
    const double start = hostTime();
    double due = start;
    int moves = 0, movesDuringDraws = 0;
    bool stopped = false;
    std::function<void()> step = [&] {
        if (stopped) return;
        if (drawing.load() > 0) ++movesDuringDraws;
        Transaction::Scope scope;
        ++moves;
        mover->setPosition({static_cast<double>(moves % 200), 4});
        due += 0.010;
        MainQueue::shared().postAfter(due - hostTime(), step);
    };
    MainQueue::shared().postAfter(0, step);
    MainQueue::shared().runUntil([&] { return hostTime() - start > 1.6; }, 5);
    const int finalMoves = moves;
    stopped = true;

    // Slow draws cover nearly all of the time, so a main thread that goes on while they run makes
    // most of its moves during one; one that waited for them would make its moves only between
    // draws. Counting moves rather than timing them keeps the check independent of how late a
    // busy machine's scheduler runs a task.
    EXPECT_GE(movesDuringDraws, finalMoves / 2)
        << movesDuringDraws << " of " << finalMoves << " moves were made while a frame was drawn";
    EXPECT_GE(finalMoves, 100);
    // About three frames fit in the time at 500 ms each; the other changes were dropped, not
    // queued: never more than one frame in the render thread's hands.
    EXPECT_LE(host->framesDrawn(), 5u);
    EXPECT_GE(host->framesDrawn(), 2u);
    EXPECT_GT(host->framesDropped(), 50u);
    EXPECT_EQ(mostDrawing.load(), 1);
    EXPECT_LE(host->framesDrawn() - host->framesPresented(), 1u);

    // With the writes over, the render thread catches up with the last state and stops there.
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return !host->rendering() && !host->needsFrame(hostTime()); }, 5));
    EXPECT_EQ(host->framesPresented(), host->framesDrawn());
    EXPECT_EQ(drawn.load(), static_cast<int>(host->framesDrawn()));
    const int shown = targetView->lastPresented.load();
    ASSERT_GE(shown, 0);
    const int x = finalMoves % 200;
    EXPECT_EQ(targetView->pixel(shown, x + 1, 5), 0xffff0000u) << "the mover at its last place";
    if (x > 0) {
        EXPECT_EQ(targetView->pixel(shown, x - 1, 5), 0u);
    }
    EXPECT_EQ(static_cast<int>(compositor->presents()), targetView->presents.load());
}

// A zone's surface is read by the compositor only while a frame showing it is drawn: in use
// then, free for the zone's next frame as soon as that frame is in the window's buffers, and a
// surface rewritten after that changes nothing on screen until a frame shows it again.
TEST(CpuFrameLoop, ASurfaceIsInUseOnlyWhileAFrameShowingItIsDrawn) {
    MainQueue::shared().adoptCurrentThread();
    auto target = std::make_unique<MemoryTarget>(8, 4);
    MemoryTarget* shown = target.get();
    auto host = CpuWindowHost::make(std::move(target));
    std::mutex mutex;
    std::condition_variable opened;
    bool gateOpen = false, waiting = false;
    host->setBeforeDrawForTesting([&] {
        std::unique_lock lock(mutex);
        waiting = true;
        opened.notify_all();
        opened.wait(lock, [&] { return gateOpen; });
        gateOpen = waiting = false;
    });
    const auto filled = [](std::uint32_t pixel) {
        auto surface = gpu::Surface::makeInMemory(8, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                std::memcpy(surface->baseAddress() + surface->bytesPerRow() * y + 4 * x, &pixel, 4);
        surface->setOpaque(true);
        return surface;
    };
    const auto a = filled(0xff0000ffu), b = filled(0xff00ff00u);
    auto root = Layer::make();
    root->setAnchorPoint({0, 0});
    root->setBounds({0, 0, 8, 4});
    root->setOpaque(true);
    host->setRoot(root);
    // Draws the layer showing `surface`, holding the render thread until `during` has looked.
    const auto drawShowing = [&](const std::shared_ptr<gpu::Surface>& surface, const std::function<void()>& during) {
        {
            Transaction::Scope scope;
            root->setContents(surface);
        }
        ASSERT_TRUE(host->tick(hostTime()).drew);
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(opened.wait_for(lock, std::chrono::seconds(10), [&] { return waiting; }));
        }
        during();
        {
            std::lock_guard lock(mutex);
            gateOpen = true;
        }
        opened.notify_all();
        ASSERT_TRUE(MainQueue::shared().runUntil([&] { return !host->rendering(); }, 10));
    };
    drawShowing(a, [&] { EXPECT_TRUE(a->isInUse()) << "read while its frame is drawn"; });
    EXPECT_FALSE(a->isInUse()) << "its frame is in the window's buffers";
    EXPECT_EQ(shown->pixel(shown->lastPresented, 3, 2), 0xff0000ffu);
    drawShowing(b, [&] {
        EXPECT_TRUE(b->isInUse());
        EXPECT_FALSE(a->isInUse()) << "no longer shown by the frame being drawn";
    });
    EXPECT_FALSE(b->isInUse());
    // The zone draws its next frame into a: what the window shows stays b's until a is shown.
    std::memset(a->baseAddress(), 0x7f, a->allocationSize());
    EXPECT_FALSE(host->needsFrame(hostTime()));
    EXPECT_EQ(shown->pixel(shown->lastPresented, 3, 2), 0xff00ff00u);
    drawShowing(a, [] {});
    EXPECT_EQ(shown->pixel(shown->lastPresented, 3, 2), 0x7f7f7f7fu | 0xff000000u);
}

// A zone's pool hands its surfaces out in turn, and one it hands out again may be the very
// surface the window's last frame showed: the zone published another frame in between that the
// window never drew (its render thread was busy, or the zone was quicker than the window's tick).
// The frame showing that surface again shows the same surface with another picture, and the
// window must show that picture (a paused zone publishes nothing after it).
TEST(CpuFrameLoop, ASurfaceDrawnAgainAfterAFrameTheWindowMissedIsShown) {
    MainQueue::shared().adoptCurrentThread();
    auto target = std::make_unique<MemoryTarget>(8, 4);
    MemoryTarget* shown = target.get();
    auto host = CpuWindowHost::make(std::move(target));
    auto root = Layer::make();
    root->setAnchorPoint({0, 0});
    root->setBounds({0, 0, 8, 4});
    root->setOpaque(true);
    host->setRoot(root);
    const auto pool = V2ZoneSurfacePool::makeInMemory(V2FieldColor::srgb, 2, 8, 4);
    // The zone draws a frame of one colour into the surface its pool hands out and publishes it.
    const auto publish = [&](std::uint32_t pixel) {
        const auto slot = pool->acquire();
        EXPECT_TRUE(slot.has_value());
        if (!slot) return std::shared_ptr<gpu::Surface>();
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                std::memcpy(slot->surface->baseAddress() + slot->surface->bytesPerRow() * y + 4 * x, &pixel, 4);
        slot->surface->setOpaque(true);
        pool->release(slot->index, true);
        Transaction::Scope scope;
        root->setContents(slot->surface);
        return slot->surface;
    };
    const auto draw = [&] {
        ASSERT_TRUE(host->tick(hostTime()).drew);
        ASSERT_TRUE(MainQueue::shared().runUntil([&] { return !host->rendering(); }, 10));
    };
    publish(0xffffffffu);
    draw();
    const auto drawnLast = publish(0xff0000ffu);
    draw();  // both buffers hold a frame now
    ASSERT_EQ(shown->pixel(shown->lastPresented, 3, 2), 0xff0000ffu);
    const int presents = shown->presents;

    publish(0xff00ff00u);  // never drawn
    const auto again = publish(0xffff0000u);
    ASSERT_EQ(again, drawnLast) << "the pool hands out the surface the last frame showed";
    draw();
    EXPECT_EQ(shown->presents, presents + 1);
    EXPECT_EQ(shown->pixel(shown->lastPresented, 3, 2), 0xffff0000u) << "the window shows the zone's last frame";
    EXPECT_EQ(shown->pixel(shown->lastPresented, 0, 0), 0xffff0000u);
    EXPECT_FALSE(host->needsFrame(hostTime()));
}

// A picture with a still background, a translucent turned layer and a small mover.
struct MovingPicture {
    LayerRef root = Layer::make();
    LayerRef mover = Layer::make();

    MovingPicture(int width, int height, Color background) {
        root->setAnchorPoint({0, 0});
        root->setBounds({0, 0, double(width), double(height)});
        root->setGeometryFlipped(true);
        root->setBackgroundColor(background);
        auto tilted = Layer::make();
        tilted->setFrame({20, 6, 30, 14});
        tilted->setBackgroundColor(Color{1, 0.8, 0, 0.6});
        tilted->setTransform(Transform3D::rotation(0.4, 0, 0, 1));
        root->addSublayer(tilted);
        mover->setAnchorPoint({0, 0});
        mover->setBounds({0, 0, 5, 5});
        mover->setBackgroundColor(Color{1, 1, 1, 1});
        root->addSublayer(mover);
    }
};

// Two hosts of one size, each with a compositor and a moving picture of its own; the follower's
// own tree differs in colour, so its own frames are told from its leader's.
class CpuFrameLoopFollowing : public ::testing::Test {
protected:
    static constexpr int kWidth = 64, kHeight = 32;
    CpuFrameLoopFollowing() {
        MainQueue::shared().adoptCurrentThread();
        auto leaderTarget = std::make_unique<MemoryTarget>(kWidth, kHeight);
        auto followerTarget = std::make_unique<MemoryTarget>(kWidth, kHeight);
        led = leaderTarget.get();
        followed = followerTarget.get();
        leader = CpuWindowHost::make(std::move(leaderTarget));
        follower = CpuWindowHost::make(std::move(followerTarget));
        leaderCompositor = WindowCompositor::make(leader, 60);
        followerCompositor = WindowCompositor::make(follower, 60);
        leaderCompositor->setRoot(shown.root);
        followerCompositor->setRoot(own.root);
    }
    // Both hosts have drawn what they were asked and want nothing more.
    bool settled() const {
        return MainQueue::shared().runUntil([&] {
            return !leader->rendering() && !follower->rendering() && !leader->needsFrame(hostTime()) &&
                   !follower->needsFrame(hostTime());
        }, 5);
    }

    MovingPicture shown{kWidth, kHeight, Color{0.1, 0.2, 0.3, 1}};
    MovingPicture own{kWidth, kHeight, Color{0.6, 0, 0, 1}};
    MemoryTarget* led = nullptr;
    MemoryTarget* followed = nullptr;
    decltype(CpuWindowHost::make(nullptr)) leader, follower;
    decltype(WindowCompositor::make(nullptr, 60)) leaderCompositor, followerCompositor;
};

TEST_F(CpuFrameLoopFollowing, AFollowerShowsTheFramesItsLeaderComposesOnce) {
    ASSERT_TRUE(settled());
    const std::uint64_t ownDrawn = follower->framesDrawn();

    follower->follow(leader);
    EXPECT_TRUE(follower->following());
    EXPECT_EQ(follower->leader(), leader);
    // Each step moves the mover and presents in the next buffer of each target: every buffer the
    // follower presents holds the whole of the leader's latest frame, not only its damage.
    for (int step = 1; step <= 6; ++step) {
        const int followerPresents = followed->presents.load();
        {
            Transaction::Scope scope;
            shown.mover->setPosition({7.0 * step, 3.0 + step});
            own.mover->setPosition({50, 20});
        }
        ASSERT_TRUE(settled()) << "step " << step;
        ASSERT_TRUE(MainQueue::shared().runUntil([&] { return followed->presents.load() > followerPresents; }, 5))
            << "step " << step;
        EXPECT_TRUE(followed->pixels(followed->lastPresented.load()) == led->pixels(led->lastPresented.load()))
            << "step " << step;
    }
    EXPECT_EQ(follower->framesDrawn(), ownDrawn) << "the follower composed nothing of its own";
    EXPECT_EQ(followerCompositor->presents(), leaderCompositor->presents())
        << "its own first frame, then every present its leader sent it";

    // A follower that lost its pixels (an exposure) gets its leader's frame whole, though nothing
    // in the picture changed.
    const int followerPresents = followed->presents.load();
    followed->lose();
    followerCompositor->invalidate();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return followed->presents.load() > followerPresents; }, 5));
    EXPECT_TRUE(followed->pixels(followed->lastPresented.load()) == led->pixels(led->lastPresented.load()));
    EXPECT_EQ(follower->framesDrawn(), ownDrawn);

    // Back to its own frames: a full redraw of its own tree.
    follower->follow(nullptr);
    EXPECT_FALSE(follower->following());
    ASSERT_TRUE(settled());
    EXPECT_GT(follower->framesDrawn(), ownDrawn);
    const int last = followed->lastPresented.load();
    EXPECT_EQ(followed->pixel(last, 2, 30), 0xff990000u) << "its own background, everywhere";
    EXPECT_EQ(followed->pixel(last, 51, 21), 0xffffffffu) << "its own mover";

    EXPECT_THROW(follower->follow(follower), std::invalid_argument);
    auto other = CpuWindowHost::make(std::make_unique<MemoryTarget>(kWidth + 1, kHeight));
    EXPECT_THROW(follower->follow(other), std::invalid_argument) << "another size";
}

// A host that begins to follow a leader whose picture holds still (a paused desktop: nothing
// will change) shows that picture at once, and not what it last drew of its own.
TEST_F(CpuFrameLoopFollowing, AFollowerOfALeaderThatHoldsStillShowsItsPictureAtOnce) {
    ASSERT_TRUE(settled());
    const std::uint64_t ownDrawn = follower->framesDrawn();
    const int followerPresents = followed->presents.load();
    ASSERT_NE(followed->pixels(followed->lastPresented.load()), led->pixels(led->lastPresented.load()));

    follower->follow(leader);
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return followed->presents.load() > followerPresents; }, 5))
        << "the follower got nothing of its leader's picture";
    ASSERT_TRUE(settled());
    EXPECT_TRUE(followed->pixels(followed->lastPresented.load()) == led->pixels(led->lastPresented.load()));
    EXPECT_EQ(follower->framesDrawn(), ownDrawn) << "the follower composed nothing of its own";
}

// With two buffers each frame is drawn into a buffer that missed the frame before: what it missed
// is copied from the buffer drawn last, and counted (a surface whose compositor keeps the shown
// buffer pays this where an X window's single image does not). One buffer never copies.
TEST(CpuFrameLoop, CountsWhatEachBufferCopiedOfTheFramesItMissed) {
    MainQueue::shared().adoptCurrentThread();
    constexpr int kWidth = 64, kHeight = 32;
    const auto play = [&](std::unique_ptr<PresentTarget> target) {
        auto host = CpuWindowHost::make(std::move(target));
        auto compositor = WindowCompositor::make(host, 60);
        MovingPicture picture(kWidth, kHeight, Color{0.1, 0.2, 0.3, 1});
        compositor->setRoot(picture.root);
        std::vector<long long> copied;
        for (int step = 0; step < 3; ++step) {
            {
                Transaction::Scope scope;
                picture.mover->setPosition({10.0 * step, 4});
            }
            EXPECT_TRUE(MainQueue::shared().runUntil(
                [&] { return !host->rendering() && !host->needsFrame(hostTime()); }, 5));
            copied.push_back(host->pixelsCopied());
        }
        return copied;
    };
    const std::vector<long long> doubled = play(std::make_unique<MemoryTarget>(kWidth, kHeight));
    EXPECT_EQ(doubled[0], 0) << "the first frame is drawn whole";
    EXPECT_EQ(doubled[1], kWidth * kHeight) << "the second buffer gets the first frame whole, by copy";
    // The third frame's buffer missed the second frame's change: the mover at 0 and at 10, where
    // it is not now.
    EXPECT_GT(doubled[2] - doubled[1], 0);
    EXPECT_LE(doubled[2] - doubled[1], 2 * 6 * 6);
    EXPECT_EQ(play(std::make_unique<CpuMemoryTarget>(kWidth, kHeight)), (std::vector<long long>{0, 0, 0}));
}

// A follower may go while its leader draws, and a leader while it is followed: the follower then
// draws its own frames again.
TEST(CpuFrameLoop, EitherSideOfAFollowingMayGoFirst) {
    MainQueue::shared().adoptCurrentThread();
    constexpr int kWidth = 48, kHeight = 24;
    auto target = std::make_unique<MemoryTarget>(kWidth, kHeight);
    MemoryTarget* followed = target.get();
    auto leader = CpuWindowHost::make(std::make_unique<MemoryTarget>(kWidth, kHeight));
    auto follower = CpuWindowHost::make(std::move(target));
    auto leaderCompositor = WindowCompositor::make(leader, 120);
    auto followerCompositor = WindowCompositor::make(follower, 120);
    MovingPicture shown(kWidth, kHeight, Color{0, 0, 0.5, 1});
    MovingPicture own(kWidth, kHeight, Color{0, 0.6, 0, 1});
    leaderCompositor->setRoot(shown.root);
    followerCompositor->setRoot(own.root);
    auto gone = CpuWindowHost::make(std::make_unique<MemoryTarget>(kWidth, kHeight));
    gone->follow(leader);
    follower->follow(leader);
    EXPECT_THROW(leader->follow(follower), std::invalid_argument) << "a leader does not follow";
    EXPECT_THROW(gone->follow(follower), std::invalid_argument) << "nor does anyone follow a follower";

    // The leader keeps drawing while one follower goes, frames in flight or not.
    for (int step = 0; step < 20; ++step) {
        {
            Transaction::Scope scope;
            shown.mover->setPosition({2.0 * step, 4});
        }
        if (step == 5) gone.reset();
        MainQueue::shared().runUntil([] { return false; }, 0.01);
    }
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return !leader->rendering() && !leader->needsFrame(hostTime()); }, 5));
    EXPECT_GT(followed->presents.load(), 0);

    leaderCompositor.reset();
    leader.reset();
    EXPECT_FALSE(follower->following());
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return !follower->rendering() && !follower->needsFrame(hostTime()); }, 5));
    EXPECT_EQ(followed->pixel(followed->lastPresented.load(), 1, 22), 0xff009900u) << "its own frames again";
}

}  // namespace
}  // namespace zorvik
