// The reached-rate counter: the recent window follows a rate that changed, the average keeps the
// whole run, and neither is fooled by too few frames or by more frames than its ring holds.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/zones/v2_frame_rate_meter.h"

namespace zorvik {
namespace {

// Frames at `fps` from `from` up to (not including) `to`.
void play(V2FrameRateMeter& meter, double fps, double from, double to) {
    for (int i = 0;; ++i) {
        const double t = from + i / fps;
        if (t >= to - 1e-9) return;
        meter.record(t);
    }
}

TEST(V2FrameRateMeter, RecentAndAverageRates) {
    struct Case {
        std::string name;
        std::function<void(V2FrameRateMeter&)> frames;
        double now;
        double recent;
        double average;
    };
    const std::vector<Case> cases = {
        {"no frame", [](V2FrameRateMeter&) {}, 5, 0, 0},
        {"one frame", [](V2FrameRateMeter& m) { m.record(1); }, 5, 0, 0},
        {"20 fps for 2 s, asked at the next frame", [](V2FrameRateMeter& m) { play(m, 20, 10, 12.01); }, 12, 20, 20},
        {"10 fps for a minute, window full", [](V2FrameRateMeter& m) { play(m, 10, 0, 60); }, 60, 10, 10},
        {"30 fps then 10 fps for the last 5 s",
         [](V2FrameRateMeter& m) {
             play(m, 30, 0, 20);
             play(m, 10, 20, 25);
         },
         25, 10, (600 + 50 - 1) / 24.9},
        {"stopped for 2 s of the window",
         [](V2FrameRateMeter& m) { play(m, 20, 0, 8); }, 10, 40.0 / 4, 20},
        {"120 fps, more than the ring holds in the window", [](V2FrameRateMeter& m) { play(m, 120, 0, 10); }, 10,
         120, 120},
    };
    for (const Case& c : cases) {
        V2FrameRateMeter meter;
        c.frames(meter);
        EXPECT_NEAR(meter.recent(c.now), c.recent, 0.3) << c.name;
        EXPECT_NEAR(meter.average(), c.average, 0.05) << c.name;
    }
}

TEST(V2FrameRateMeter, ResetForgetsEverything) {
    V2FrameRateMeter meter;
    play(meter, 20, 0, 3);
    meter.reset();
    EXPECT_EQ(meter.frames, 0);
    EXPECT_EQ(meter.recent(3), 0);
    meter.record(4);
    meter.record(4.5);
    EXPECT_NEAR(meter.recent(4.5), 2, 1e-9);
}

}  // namespace
}  // namespace zorvik
