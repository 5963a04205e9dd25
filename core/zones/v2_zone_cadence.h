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
        switch (enterSlot(t)) {
            case Entry::sameSlot:
                return false;
            case Entry::firstFrame:
                return schedule(t);
            case Entry::newSlot:
                break;
        }
        return change(lastRendered(), t) <= unchangedDistance ? skipUnchanged() : schedule(t);
    }

    // Records t as rendered.
    void note(double t);
    // The scene time at which the next slot begins, the earliest the zone can be due again;
    // nothing before the counting has started (due at once).
    std::optional<double> nextSlotStart() const;
    // Restarts the counting; the counters keep their values.
    void reset();

private:
    enum class Entry { sameSlot, firstFrame, newSlot };
    // Restarts when needed and moves to t's slot; counts a check that stays in its slot.
    Entry enterSlot(double t);
    double lastRendered() const;
    bool schedule(double t);
    bool skipUnchanged();
    std::int64_t slotAt(double t) const;
};

}  // namespace zorvik
