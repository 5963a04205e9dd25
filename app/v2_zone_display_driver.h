#pragma once

// The frame loop of the whole application: one display link ticks every driven view of every
// display. On each tick every view's tree is asked for its scene time on its frame grid; trees
// whose slot has not advanced cost nothing more. The trees' per-tick layer writes run at once, in
// one transaction, each writer on its own rate; the due zones go to the one frame batch, which
// renders and publishes each zone on its own, so every zone keeps its own cadence and a late one
// drops only its own frames. The link runs at 60 Hz, or at 30 Hz when the slowest attached view
// wants 15 frames per second or less; after each tick it passes over the deadlines before the
// next grid, writer, light or zone slot of any tree, so the main thread wakes only when a tick
// can have work. It counts, per zone and per display, the frame rate reached
// beside the one designed. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/v2_driven_view.h"
#include "core/zones/v2_frame_rate_meter.h"
#include "platform/desktop/display_link.h"

namespace zorvik {

class V2FrameBatch;

class V2ZoneDisplayDriver {
public:
    static V2ZoneDisplayDriver& shared();
    V2ZoneDisplayDriver();
    ~V2ZoneDisplayDriver();
    V2ZoneDisplayDriver(const V2ZoneDisplayDriver&) = delete;
    V2ZoneDisplayDriver& operator=(const V2ZoneDisplayDriver&) = delete;

    // Stores (or replaces) the view's entry; the first entry starts the display link from the
    // view's screen. The driver never keeps a view alive.
    void attach(const std::shared_ptr<V2DrivenView>& view, float fps);
    // Removes the entry stored for the view (by identity; the view may be dying).
    void detach(const V2DrivenView* view);
    // Prunes dead entries, then sets the link's rate or stops it.
    void updateFrameRate();
    // Renders and publishes one frame of the views: forced renders every zone at the exact scene
    // time (first frames, still frames); unforced is the tick's grid-paced frame.
    void renderBatch(const std::vector<std::shared_ptr<V2DrivenView>>& views, bool forced, double time);
    // One frame of the loop (the display link's callback).
    void tick();

    bool hasEntry(const V2DrivenView* view) const { return entries_.count(view) != 0; }
    const desktop::DisplayLink* displayLink(const V2DrivenView* view) const;
    const desktop::DisplayLink* displayLink() const { return displayLink_.get(); }
    std::size_t entryCount() const { return entries_.size(); }
    const std::shared_ptr<V2FrameBatch>& batch() const { return batch_; }
    std::int64_t callbacks() const { return callbacks_; }
    std::int64_t gridTicks() const { return gridTicks_; }
    nlohmann::ordered_json diagnostics() const;

    // A display's rates: designed, the fastest anything in its tree is meant to move (its zones'
    // cadences, its per-tick writers' grid), whatever the link's rate; reached, ticks per second
    // at which its tree changed, over the recent window. Zero for a view that is not attached.
    struct DisplayRates {
        double designed = 0;
        double reached = 0;
        double average = 0;
    };
    DisplayRates displayRates(const V2DrivenView* view) const;
    // Per display and per zone, designed beside reached: what the diagnostics, the metrics file
    // and the benchmarks report.
    nlohmann::ordered_json frameRates(const V2DrivenView& view) const;

    // The host clock of ticks, publications and rates; hostTime unless a test simulates one.
    void setClock(std::function<double()> clock);
    double now() const { return clock_(); }

private:
    struct Entry {
        std::weak_ptr<V2DrivenView> view;
        float fps = 0;
        V2FrameRateMeter reached;        // ticks at which the tree had changed
        std::uint64_t seenChanges = 0;   // the tree root's change count at the last tick
    };
    // The host time at which the next tick can first find work for the views (a writer's, a
    // zone's, the light's or the grid's next slot), at most maxSkip ahead; nothing when some
    // part may have work at any tick.
    std::optional<double> nextWorkTime(const std::vector<std::shared_ptr<V2DrivenView>>& views, double time) const;
    static constexpr double maxSkip = 0.5;
    // Counts a tick at which the view's tree changed since the last one.
    void noteChanges(const V2DrivenView& view, double time);
    std::map<const V2DrivenView*, Entry> entries_;
    std::unique_ptr<desktop::DisplayLink> displayLink_;
    std::shared_ptr<V2FrameBatch> batch_;
    std::int64_t callbacks_ = 0;
    double callbackSeconds_ = 0;
    std::int64_t gridTicks_ = 0;
    std::function<double()> clock_;
};

}  // namespace zorvik
