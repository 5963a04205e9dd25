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
#include "core/base/dispatch.h"
#include "core/base/host_time.h"
#include "platform/layers/transaction.h"

namespace zorvik {
namespace {

// Two buffers in memory, always free.
class MemoryTarget : public CpuPresentTarget {
public:
    MemoryTarget(int width, int height) : width_(width), height_(height) {
        for (auto& b : buffers_) b.assign(static_cast<std::size_t>(width * height), 0);
    }
    int width() const override { return width_; }
    int height() const override { return height_; }
    int bufferCount() const override { return 2; }
    int acquire() override { return next_ = 1 - next_; }
    Buffer buffer(int index) override { return {buffers_[static_cast<std::size_t>(index)], width_}; }
    void present(int, const std::vector<PixelRect>&) override { ++presents; }
    std::atomic<int> presents{0};

private:
    int width_, height_;
    std::vector<std::uint32_t> buffers_[2];
    int next_ = 1;
};

// Takes `delay` per frame (the test hook of a slow render) and remembers what it was given.
class SlowPainter : public CpuFramePainter {
public:
    explicit SlowPainter(std::chrono::milliseconds delay) : delay_(delay) {}
    std::vector<PixelRect> paint(const RenderTree& tree, CpuPresentTarget::Buffer, int) override {
        const int running = ++running_;
        maxRunning = std::max(maxRunning.load(), running);
        std::this_thread::sleep_for(delay_);
        {
            std::lock_guard lock(mutex);
            lastX = tree.nodes.size() > 1 ? tree.nodes[1].state.position.x : -1;
        }
        ++painted;
        --running_;
        return {{0, 0, tree.width, tree.height}};
    }
    void invalidate() override {}
    std::atomic<int> painted{0};
    std::atomic<int> maxRunning{0};
    std::mutex mutex;
    double lastX = -1;

private:
    std::chrono::milliseconds delay_;
    std::atomic<int> running_{0};
};

TEST(CpuFrameLoop, ASlowRenderNeverHoldsTheMainThreadAndDropsFrames) {
    MainQueue::shared().adoptCurrentThread();
    auto target = std::make_unique<MemoryTarget>(32, 32);
    MemoryTarget* targetView = target.get();
    auto painter = std::make_unique<SlowPainter>(std::chrono::milliseconds(500));
    SlowPainter* painterView = painter.get();
    auto host = CpuWindowHost::make(std::move(target), std::move(painter));
    auto compositor = WindowCompositor::make(host, 60);
    auto root = Layer::make();
    root->setBounds({0, 0, 32, 32});
    auto mover = Layer::make();
    mover->setBounds({0, 0, 4, 4});
    root->addSublayer(mover);
    compositor->setRoot(root);

    // Every 10 ms a main-queue task moves the layer and notes how late it ran.
    const double start = hostTime();
    double due = start;
    std::vector<double> lateness;
    int moves = 0;
    bool stopped = false;
    std::function<void()> step = [&] {
        if (stopped) return;
        lateness.push_back(hostTime() - due);
        Transaction::Scope scope;
        mover->setPosition({static_cast<double>(++moves), 2});
        due += 0.010;
        MainQueue::shared().postAfter(due - hostTime(), step);
    };
    MainQueue::shared().postAfter(0, step);
    MainQueue::shared().runUntil([&] { return hostTime() - start > 1.6; }, 5);
    const int finalMoves = moves;
    stopped = true;

    // The tasks run on time. A task that waited for a frame would be about 500 ms late; the
    // machine's own scheduling (other processes, the sanitizers) may delay some by tens of
    // milliseconds, so every one must be far below a frame and the typical one within 20 ms.
    std::sort(lateness.begin(), lateness.end());
    ASSERT_FALSE(lateness.empty());
    const double median = lateness[lateness.size() / 2];
    EXPECT_LE(median, 0.020) << "half the tasks ran more than " << median * 1000 << " ms late";
    EXPECT_LT(lateness.back(), 0.250) << "a task ran " << lateness.back() * 1000 << " ms late";
    EXPECT_GE(finalMoves, 100);
    // About three frames fit in the time at 500 ms each; the other changes were dropped, not
    // queued: never more than one frame in the render thread's hands.
    EXPECT_LE(host->framesHandedOver(), 5u);
    EXPECT_GE(host->framesHandedOver(), 2u);
    EXPECT_GT(host->framesDropped(), 50u);
    EXPECT_EQ(painterView->maxRunning.load(), 1);
    EXPECT_LE(host->framesHandedOver() - host->framesPresented(), 1u);

    // With the writes over, the render thread catches up with the last state and stops.
    ASSERT_TRUE(MainQueue::shared().runUntil(
        [&] {
            std::lock_guard lock(painterView->mutex);
            return !host->rendering() && painterView->lastX == finalMoves;
        },
        5));
    EXPECT_EQ(targetView->presents.load(), painterView->painted.load());
    EXPECT_EQ(compositor->presents(), static_cast<std::uint64_t>(painterView->painted.load()));
}

}  // namespace
}  // namespace zorvik
