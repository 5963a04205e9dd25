#pragma once

// Counts the frames something actually reached (a zone's publications, a display's changed
// ticks) by host time, and answers the rate over the last few seconds beside the whole run's
// average, so a rate that dropped a moment ago shows even after an hour of playback. A plain
// value without allocation: the last `capacity` frame times sit in a ring. Not locked; its owner
// guards it.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zorvik {

struct V2FrameRateMeter {
    // The recent rate looks back this far (seconds).
    static constexpr double window = 4;
    // Enough frame times for the window at 128 frames per second.
    static constexpr std::size_t capacity = 512;

    void record(double hostTime);
    void reset() { *this = {}; }

    // Frames per second over the window ending at `now` (or since the first frame, when that is
    // more recent); 0 before two frames or when `now` is not after the first frame.
    double recent(double now) const;
    // Frames per second from the first frame to the last; 0 before two frames.
    double average() const;

    std::int64_t frames = 0;
    double first = 0;
    double last = 0;

private:
    std::array<double, capacity> times_{};
    std::size_t next_ = 0;  // where the next time goes; the oldest kept time once the ring is full
};

}  // namespace zorvik
