#pragma once

// A zone's frame scheduler: scene time is cut into slots of 1/fps seconds, counted from scene
// time 0 (epoch aligned) or from the first time asked; a zone renders at most once per slot and
// skips a slot whose content would move by 0.02 backing pixels or less. Time running backwards
// (a seek, a new clock) restarts the counting. Plain value, main thread.

#include <cmath>
#include <cstdint>
#include <optional>

namespace zorvik {

struct V2ZoneCadence {
    double fps = 30;
    bool epochAligned = false;
    std::optional<double> origin;
    std::int64_t slot = -1;
    std::optional<double> lastTime;  // of the last frame scheduled or recorded
    std::int64_t scheduled = 0;
    std::int64_t notDue = 0;
    std::int64_t unchanged = 0;

    // Content that moves this far or less between two frames counts as unchanged.
    static constexpr double unchangedDistance = 0.02;

    V2ZoneCadence() = default;
    V2ZoneCadence(double fps, bool epochAligned) : fps(fps), epochAligned(epochAligned) {}

    double quantize(double t) const { return std::floor(t * fps + 1e-7) / fps; }

    // Whether to render at t; `change(from, to)` measures the content's movement in backing pixels.
    template <typename Change>
    bool shouldRender(double t, const Change& change) {
        if (!origin || (lastTime && t < *lastTime)) {
            origin = t;
            slot = -1;
            lastTime.reset();
        }
        const std::int64_t s = slotAt(t);
        if (s <= slot) {
            ++notDue;
            return false;
        }
        slot = s;
        if (lastTime && change(*lastTime, t) <= unchangedDistance) {
            ++unchanged;
            return false;
        }
        lastTime = t;
        ++scheduled;
        return true;
    }

    // Records t as rendered.
    void note(double t) {
        if (!origin || (lastTime && t < *lastTime)) origin = t;
        slot = slotAt(t);
        lastTime = t;
    }

    // Restarts the counting; the counters keep their values.
    void reset() {
        origin.reset();
        lastTime.reset();
        slot = -1;
    }

private:
    std::int64_t slotAt(double t) const {
        const double base = epochAligned ? 0 : origin.value_or(t);
        return static_cast<std::int64_t>(std::floor(fps * (t - base) + 1e-7));
    }
};

}  // namespace zorvik
