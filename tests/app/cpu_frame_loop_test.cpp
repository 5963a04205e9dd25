// The CPU backend's frame loop: the main thread hands frames to the window's render thread and
// never waits for it; a frame due while the thread is busy is dropped, not queued, and the last
// state still reaches the window.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "app/window_compositor.h"
#include "base/dispatch.h"
#include "base/host_time.h"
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

}  // namespace
}  // namespace zorvik
