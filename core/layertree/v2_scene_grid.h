#pragma once

#include <cstdint>
#include <optional>

namespace zorvik {

// Quantises scene time onto a grid of frame slots and reports when a new slot begins; the one
// rule by which keyframed effects, flipbooks and the scene clock agree on a frame.
struct V2SceneGrid {
    double fps = 30;
    std::optional<std::int64_t> lastSlot;

    explicit V2SceneGrid(double fps) : fps(fps) {}

    // The start time of t's slot when it differs from the last one reported, else nothing.
    std::optional<double> next(double time);
    void reset() { lastSlot.reset(); }

    // floor(time × fps + 1e-7): the small addend keeps k / fps, which may multiply back to a
    // rounding error below k, in slot k.
    static std::int64_t slot(double time, double fps);
    // The slot's position in a table of `count` per-slot entries, 0...count-1 also for
    // negative times.
    static std::int64_t frameIndex(std::int64_t count, double time, double fps);
};

}  // namespace zorvik
