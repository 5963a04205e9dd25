// The frame batch on the CPU backend (zones on memory surfaces): a zone whose kind has a CPU pass
// is drawn by the render threads in row bands straight into the surface its layer then shows;
// one without is drawn by its GL pass and read back; a frame that cannot start in time is
// dropped, not queued; and a theme whose zones all have CPU passes never opens the GL device.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/host_time.h"
#include "core/zones/v2_pass_cpu.h"
#include "core/zones/v2_frame_batch.h"
#include "core/zones/v2_zone_render_pool.h"
#include "tests/core/zones/zone_test_support.h"

namespace zorvik {
namespace {

using testing::drainUntil;
using testing::shownSurface;
using testing::timeCode;
using testing::timeColorPass;

// What the fake passes draw at a zone pixel: its place and the frame's time, opaque.
std::uint32_t patternAt(int x, int y, double time) {
    return 0xff000000u | static_cast<std::uint32_t>(timeCode(time)) << 16 | static_cast<std::uint32_t>(x & 0xff) << 8 |
           static_cast<std::uint32_t>(y & 0xff);
}

// Draws the pattern and notes each call's rectangle and thread; `delay` makes it slow, and a
// gate (while closed) holds every call until opened.
class PatternPass : public V2CpuPass {
public:
    struct Log {
        std::mutex mutex;
        std::condition_variable opened;
        bool gateClosed = false;
        std::chrono::milliseconds delay{0};
        std::vector<PixelRect> rects;
        std::set<std::thread::id> threads;
        std::vector<std::pair<std::thread::id, double>> prepared;  // thread and frame time
        std::atomic<int> made{0};
        void open() {
            {
                std::lock_guard lock(mutex);
                gateClosed = false;
            }
            opened.notify_all();
        }
    };
    explicit PatternPass(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    void prepareFrame(const V2ZoneFrameInputs& inputs) override {
        std::lock_guard lock(log_->mutex);
        log_->prepared.emplace_back(std::this_thread::get_id(), inputs.time);
    }
    void render(const V2ZoneFrameInputs& inputs, std::span<std::uint32_t> out, int stride, PixelRect rect) override {
        {
            std::unique_lock lock(log_->mutex);
            log_->opened.wait(lock, [&] { return !log_->gateClosed; });
            log_->rects.push_back(rect);
            log_->threads.insert(std::this_thread::get_id());
        }
        if (log_->delay.count() > 0) std::this_thread::sleep_for(log_->delay);
        for (int y = rect.y0; y < rect.y1; ++y)
            for (int x = rect.x0; x < rect.x1; ++x)
                out[static_cast<std::size_t>(y * stride + x)] = patternAt(x, y, inputs.time);
    }

private:
    std::shared_ptr<Log> log_;
};

class CpuFrameBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::shared().adoptCurrentThread();
        MainQueue::shared().runPending();
        batch = V2FrameBatch::make();
        log = std::make_shared<PatternPass::Log>();
        V2CpuPasses::add(mode, [log = log](const V2Zone& zone) -> std::unique_ptr<V2CpuPass> {
            ++log->made;
            if (zone.id == "declined") return nullptr;
            return std::make_unique<PatternPass>(log);
        });
    }
    void TearDown() override {
        log->open();
        EXPECT_TRUE(drainUntil([&] { return batch->inFlight() == 0 && batch->pendingCount() == 0; }));
        V2CpuPasses::remove(mode);
    }
    // A zone on memory surfaces; of the test's CPU-pass mode unless another is given.
    V2ZoneRef zone(const std::string& id, int width, int height, double fps = 30, std::string zoneMode = "") {
        V2Zone::Setup setup;
        setup.id = id;
        setup.mode = zoneMode.empty() ? mode : zoneMode;
        setup.pixelSize = {static_cast<double>(width), static_cast<double>(height)};
        setup.fps = fps;
        setup.inMemory = true;
        setup.glPass = timeColorPass();
        return V2Zone::make(std::move(setup));
    }
    std::int64_t counter(const char* key) const { return batch->diagnostics()[key].get<std::int64_t>(); }

    const std::string mode = "cpu-batch-test";
    std::shared_ptr<V2FrameBatch> batch;
    std::shared_ptr<PatternPass::Log> log;
};

// The frame is drawn in row bands on the render threads, never on the main thread, into the
// memory surface the layer then shows; the pass is made once for the zone.
TEST_F(CpuFrameBatchTest, ACpuPassDrawsItsZoneInBandsOnTheRenderThreads) {
    batch->setRenderThreadCount(3);
    auto z = zone("z", 40, 48);
    for (const double time : {0.25, 0.5, 0.75}) {
        ASSERT_TRUE(batch->submit({{z, time}}, false, false, {}));
        ASSERT_TRUE(drainUntil([&] { return z->publishedTime == time; }));
    }
    EXPECT_EQ(log->made, 1) << "one pass per zone, kept";
    EXPECT_EQ(batch->renderThreads(), 3);
    EXPECT_FALSE(log->threads.count(std::this_thread::get_id())) << "drawn on the main thread";
    // Each frame is prepared on the main thread as it is handed over.
    using Prepared = std::pair<std::thread::id, double>;
    const auto main = std::this_thread::get_id();
    EXPECT_EQ(log->prepared, (std::vector<Prepared>{{main, 0.25}, {main, 0.5}, {main, 0.75}}));

    // The first frame, its cost unknown: 48 rows over three threads, three bands of 16 rows,
    // together the zone. The pass then proved cheap: each later frame is one band, one thread.
    ASSERT_EQ(log->rects.size(), 5u);
    std::vector<PixelRect> firstFrame(log->rects.begin(), log->rects.begin() + 3);
    std::sort(firstFrame.begin(), firstFrame.end(), [](const PixelRect& a, const PixelRect& b) { return a.y0 < b.y0; });
    EXPECT_EQ(firstFrame, (std::vector<PixelRect>{{0, 0, 40, 16}, {0, 16, 40, 32}, {0, 32, 40, 48}}));
    EXPECT_EQ(log->rects[3], (PixelRect{0, 0, 40, 48}));
    EXPECT_EQ(log->rects[4], (PixelRect{0, 0, 40, 48}));

    const auto surface = shownSurface(*z);
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->isInMemory());
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(surface->baseAddress());
    const std::size_t stride = surface->bytesPerRow() / 4;
    int wrong = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 40; ++x) wrong += pixels[static_cast<std::size_t>(y) * stride + x] != patternAt(x, y, 0.75);
    EXPECT_EQ(wrong, 0);

    EXPECT_EQ(counter("cpuPassFrames"), 3);
    EXPECT_EQ(counter("readBackFrames"), 0);
    EXPECT_STREQ(V2FrameBatch::pathName(*z), "cpu");
    EXPECT_EQ(z->statistics().presented, 3);
    EXPECT_GT(z->statistics().totalGPU, 0) << "the pass's CPU time stands for its GPU time";
}

// A frame is split by rows while its cost is unknown, and by its cost once known: about one band
// per few milliseconds of its CPU time, never more bands than threads or 16-row strips.
TEST(V2ZoneRenderPoolBands, AFrameGetsABandForEachFewMillisecondsOfItsCost) {
    struct Case {
        int rows;
        double expectedSeconds;
        int threads;
        int bands;
    };
    for (const Case& c : {Case{370, 0, 5, 5}, Case{370, 0.0005, 5, 1}, Case{370, 0.0035, 5, 2},
                          Case{370, 0.0140, 5, 5}, Case{370, 0.5, 5, 5}, Case{40, 0.5, 5, 2}, Case{8, 0, 5, 1},
                          Case{0, 0, 5, 1}, Case{2160, 0.009, 7, 3}, Case{2160, 0.009, 1, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.rows << " rows, " << c.expectedSeconds << " s, " << c.threads << " threads");
        EXPECT_EQ(V2ZoneRenderPool::bandCount(c.rows, c.expectedSeconds, c.threads), c.bands);
    }
}

// A live frame drawn before its phase does not wake the main thread when it is drawn: the timer
// of its phase, set at the hand-over, publishes it. One still drawing at its phase is brought by
// its render thread as soon as it is drawn.
TEST_F(CpuFrameBatchTest, AnEarlyFrameWakesTheMainThreadOnlyAtItsPhase) {
    std::atomic<int> renderThreadWakes{0};
    const auto main = std::this_thread::get_id();
    MainQueue::shared().setWaker([&] {
        if (std::this_thread::get_id() != main) ++renderThreadWakes;
    });
    auto z = zone("z", 16, 8, 4);  // 4 fps: shown 125 ms after its hand-over
    const auto drawn = [&](std::size_t frames) {
        std::lock_guard lock(log->mutex);
        return log->rects.size() >= frames;
    };

    double handedOver = hostTime();
    ASSERT_TRUE(batch->submit({{z, 0.5}}, false, false, {}));
    while (!drawn(1)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(renderThreadWakes, 0) << "the drawn frame posted itself to the main thread";
    ASSERT_TRUE(drainUntil([&] { return z->publishedTime == 0.5; }));
    EXPECT_GE(z->statistics().last - handedOver, 0.125 - 1e-3);

    // Past its phase before it is drawn: shown once drawn.
    {
        std::lock_guard lock(log->mutex);
        log->gateClosed = true;
    }
    handedOver = hostTime();
    ASSERT_TRUE(batch->submit({{z, 0.75}}, false, false, {}));
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(150));
    MainQueue::shared().runPending();  // its phase has come
    EXPECT_NE(z->publishedTime, 0.75) << "shown before it was drawn";
    log->open();
    ASSERT_TRUE(drainUntil([&] { return z->publishedTime == 0.75; }));
    // The render thread wakes the loop just after posting, which the drain may already have run.
    for (int i = 0; i < 1000 && renderThreadWakes == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(renderThreadWakes, 1);
    EXPECT_EQ(z->statistics().presented, 2);
    MainQueue::shared().setWaker(nullptr);
}

// A zone whose kind has no CPU pass, or whose kind's factory declines it, draws its GL pass into
// a texture of the slot and is read back into the memory surface its layer shows.
TEST_F(CpuFrameBatchTest, ZonesWithoutACpuPassAreDrawnByTheirGLPassAndReadBack) {
    struct Case {
        const char* id;
        std::string mode;
    };
    for (const Case& c : {Case{"no-kind", "cpu-batch-test-unregistered"}, Case{"declined", mode}}) {
        SCOPED_TRACE(c.id);
        auto z = zone(c.id, 16, 8, 30, c.mode);
        ASSERT_TRUE(batch->submit({{z, 0.42}}, false, false, {}));
        ASSERT_TRUE(drainUntil([&] { return z->publishedTime.has_value(); }));
        const auto surface = shownSurface(*z);
        ASSERT_NE(surface, nullptr);
        EXPECT_TRUE(surface->isInMemory());
        const std::uint8_t* bytes = surface->baseAddress();
        EXPECT_EQ(bytes[2], timeCode(0.42)) << "red carries the time";
        EXPECT_EQ(bytes[3], 255);
        const std::uint8_t* last = bytes + 7 * surface->bytesPerRow() + 15 * 4;
        EXPECT_EQ(last[2], timeCode(0.42));
        EXPECT_STREQ(V2FrameBatch::pathName(*z), "gl-readback");
    }
    EXPECT_EQ(counter("readBackFrames"), 2);
    EXPECT_EQ(counter("cpuPassFrames"), 0);
    EXPECT_TRUE(batch->hasDevice());
}

// GL frames read back go one at a time (a second would wait on the software rasteriser, and the
// main thread with it): a zone due meanwhile drops its frame, and the one whose frame is oldest
// goes first at the next chance.
TEST_F(CpuFrameBatchTest, GLFramesReadBackTakeTurns) {
    const std::string glOnly = "cpu-batch-test-unregistered";
    auto a = zone("a", 16, 8, 30, glOnly), b = zone("b", 16, 8, 30, glOnly);
    auto c = zone("c", 16, 8);  // has a CPU pass: never waits for the GL frames
    ASSERT_TRUE(batch->submit({{a, 0.0}, {b, 0.0}, {c, 0.0}}, false, false, {}));
    EXPECT_EQ(a->framesInFlight + b->framesInFlight, 1);
    EXPECT_EQ(c->framesInFlight, 1);
    EXPECT_EQ(a->statistics().droppedInFlight + b->statistics().droppedInFlight, 1);
    ASSERT_TRUE(drainUntil([&] { return batch->inFlight() == 0; }));
    const V2ZoneRef first = a->publishedTime ? a : b, second = a->publishedTime ? b : a;
    EXPECT_FALSE(second->publishedTime);

    ASSERT_TRUE(batch->submit({{first, 0.1}, {second, 0.1}}, false, false, {}));
    ASSERT_TRUE(drainUntil([&] { return batch->inFlight() == 0; }));
    EXPECT_EQ(second->publishedTime, 0.1) << "the zone that waited goes first";
    EXPECT_EQ(first->publishedTime, 0.0);
}

// A slow pass keeps one frame of its zone in flight: the zone's due frames meanwhile are dropped
// (nothing waits for a retry or in the render queue), and the zone goes on once it lands.
TEST_F(CpuFrameBatchTest, ASlowPassDropsItsZonesLateFramesInsteadOfQueueingThem) {
    log->delay = std::chrono::milliseconds(300);
    auto z = zone("z", 16, 8);
    ASSERT_TRUE(batch->submit({{z, 0.0}}, false, true, {}));
    for (int i = 1; i <= 10; ++i) {
        EXPECT_FALSE(batch->submit({{z, i / 30.0}}, false, true, {}));
        EXPECT_EQ(z->framesInFlight, 1);
    }
    EXPECT_EQ(z->statistics().droppedInFlight, 10);
    EXPECT_EQ(batch->pendingCount(), 0u) << "dropped, not kept for a retry";
    ASSERT_TRUE(drainUntil([&] { return z->publishedTime.has_value(); }));
    EXPECT_EQ(*z->publishedTime, 0.0);
    EXPECT_EQ(log->rects.size(), 1u) << "only the frame that was in flight was drawn";
    ASSERT_TRUE(batch->submit({{z, 11 / 30.0}}, false, true, {}));
    ASSERT_TRUE(drainUntil([&] { return z->publishedTime == 11 / 30.0; }));
}

// With the one render thread held, a frame of another zone waits in the queue past its deadline
// (one frame period of its zone): it is dropped when its turn comes, counted on its zone, and
// its slot goes back. An exact frame (a first or still frame) waits however long it takes.
TEST_F(CpuFrameBatchTest, AFrameThatCannotStartByItsDeadlineIsDropped) {
    batch->setRenderThreadCount(1);
    auto holder = zone("holder", 16, 8);
    auto late = zone("late", 16, 8, 30);
    auto exact = zone("exact", 16, 8, 30);
    log->gateClosed = true;
    ASSERT_TRUE(batch->submit({{holder, 0.0}}, false, false, {}));
    ASSERT_TRUE(batch->submit({{late, 0.0}}, false, false, {}));
    ASSERT_TRUE(batch->submit({{exact, 0.0}}, true, false, {}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // three periods of 1/30 s
    log->open();
    ASSERT_TRUE(drainUntil([&] { return batch->inFlight() == 0; }));

    EXPECT_EQ(holder->statistics().presented, 1);
    EXPECT_EQ(exact->statistics().presented, 1);
    EXPECT_EQ(late->statistics().presented, 0);
    EXPECT_EQ(late->statistics().droppedInFlight, 1);
    EXPECT_EQ(late->framesInFlight, 0);
    EXPECT_EQ(counter("lateCPUFramesDropped"), 1);
    EXPECT_EQ(late->surfaces->reserved().size(), 0u) << "its slot went back";

    // Its next frame, in time, is drawn.
    ASSERT_TRUE(batch->submit({{late, 1 / 30.0}}, false, false, {}));
    ASSERT_TRUE(drainUntil([&] { return late->publishedTime.has_value(); }));
}

// When the render threads cannot draw every zone's frame before its deadline (here one thread and
// passes longer than a period), the zones take turns at being dropped: the frame of the zone
// shown longest ago goes first, so no zone stands still because it is handed over after another.
TEST_F(CpuFrameBatchTest, ZonesTakeTurnsWhenTheRenderThreadsCannotDrawThemAllInTime) {
    batch->setRenderThreadCount(1);
    log->delay = std::chrono::milliseconds(150);
    auto first = zone("first", 16, 8, 10), second = zone("second", 16, 8, 10);  // deadlines of 100 ms
    for (int tick = 0; tick < 20; ++tick) {
        batch->submit({{first, tick / 10.0}, {second, tick / 10.0}}, false, false, {});
        ASSERT_TRUE(drainUntil([&] { return batch->inFlight() == 0; })) << "tick " << tick;
    }
    EXPECT_GE(first->statistics().presented, 3);
    EXPECT_GE(second->statistics().presented, 3) << "always handed over after the other, it never made its deadline";
    EXPECT_EQ(first->statistics().presented + first->statistics().droppedInFlight, 20);
    EXPECT_EQ(second->statistics().presented + second->statistics().droppedInFlight, 20);
}

// A theme whose every zone has a CPU pass never opens the GL device: checked in a process of its
// own, since any other test of this program may have opened it.
TEST_F(CpuFrameBatchTest, NoGLDeviceIsMadeWhenEveryZoneHasACpuPass) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto a = zone("a", 32, 32, 20);
            auto b = zone("b", 16, 40, 10);
            bool landed = true;
            for (const double time : {0.0, 0.1, 0.2}) {
                batch->submit({{a, time}, {b, time}}, false, false, {});
                landed = landed && drainUntil([&] { return a->publishedTime == time && b->publishedTime == time; });
            }
            std::_Exit(!landed ? 2 : gpu::sharedDeviceExists() || batch->hasDevice() ? 3 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A live frame drawn early waits until half its zone's period after it was handed over, so it
// shows at the same phase of every slot however long the drawing took; an exact frame (a first
// frame, a still) is shown as soon as it is drawn, and so is every frame of a batch that does not
// pace them.
TEST_F(CpuFrameBatchTest, AnEarlyLiveFrameIsPublishedHalfItsPeriodAfterItsHandOver) {
    struct Case {
        const char* name;
        bool exact, paced;
        double earliest;  // seconds after the hand-over
    };
    for (const Case& c : {Case{"live", false, true, 0.125}, Case{"exact", true, true, 0},
                          Case{"not paced", false, false, 0}}) {
        SCOPED_TRACE(c.name);
        batch->setPacesFrames(c.paced);
        auto z = zone("z", 16, 8, 4);  // 4 fps: a period of 250 ms
        const double handedOver = hostTime();
        ASSERT_TRUE(batch->submit({{z, 0.5}}, c.exact, false, {}));
        ASSERT_TRUE(drainUntil([&] { return z->publishedTime.has_value(); }));
        EXPECT_GE(z->statistics().last - handedOver, c.earliest - 1e-3);
        EXPECT_EQ(z->statistics().presented, 1);
    }
}

}  // namespace
}  // namespace zorvik
