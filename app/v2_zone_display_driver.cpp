#include "app/v2_zone_display_driver.h"

#include <algorithm>
#include <functional>
#include <cmath>
#include <limits>

#include "base/host_time.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/zones/v2_frame_batch.h"
#include "platform/gpu/render_backend.h"
#include "platform/layers/transaction.h"

namespace zorvik {

V2ZoneDisplayDriver& V2ZoneDisplayDriver::shared() {
    // Kept until exit, like the frame batch whose command buffers may still be in flight.
    static V2ZoneDisplayDriver* const driver = new V2ZoneDisplayDriver;
    return *driver;
}

V2ZoneDisplayDriver::V2ZoneDisplayDriver() : batch_(V2FrameBatch::make()), clock_(hostTime) {}

void V2ZoneDisplayDriver::setClock(std::function<double()> clock) {
    clock_ = clock ? std::move(clock) : hostTime;
    batch_->setClock(clock_);
}

V2ZoneDisplayDriver::~V2ZoneDisplayDriver() = default;

void V2ZoneDisplayDriver::attach(const std::shared_ptr<V2DrivenView>& view, float fps) {
    Entry& entry = entries_[view.get()];
    if (entry.view.lock() != view) entry = Entry{};  // a new view, or a dead one's address reused
    entry.view = view;
    entry.fps = fps;
    if (!displayLink_)
        displayLink_ = std::make_unique<desktop::DisplayLink>(view->screenRefreshRate(), [this] { tick(); });
    else
        displayLink_->skipUntil(0);  // the view's first slot is due at the next tick
    updateFrameRate();
}

void V2ZoneDisplayDriver::detach(const V2DrivenView* view) {
    entries_.erase(view);
    updateFrameRate();
}

void V2ZoneDisplayDriver::updateFrameRate() {
    std::erase_if(entries_, [](const auto& entry) { return entry.second.view.expired(); });
    if (entries_.empty()) {
        if (displayLink_) displayLink_->invalidate();
        displayLink_.reset();
        return;
    }
    float slowest = std::numeric_limits<float>::max();
    for (const auto& [key, entry] : entries_) slowest = std::min(slowest, entry.fps);
    const float switchRate = V2Diagnostics::linkRate();
    const double rate = switchRate > 0 ? switchRate : slowest <= 15 ? 30 : 60;
    if (displayLink_) displayLink_->setPreferredRate(rate);
}

const desktop::DisplayLink* V2ZoneDisplayDriver::displayLink(const V2DrivenView* view) const {
    return entries_.count(view) ? displayLink_.get() : nullptr;
}

void V2ZoneDisplayDriver::tick() {
    const double start = clock_();
    std::vector<std::shared_ptr<V2DrivenView>> views;
    views.reserve(entries_.size());
    for (const auto& [key, entry] : entries_)
        if (auto view = entry.view.lock()) views.push_back(std::move(view));
    renderBatch(views, false, start);
    // Until the next slot of a writer, a zone or a grid, a tick would find nothing to do.
    if (displayLink_)
        if (const auto next = nextWorkTime(views, start)) displayLink_->skipUntil(hostTime() + (*next - clock_()));
    ++callbacks_;
    callbackSeconds_ += clock_() - start;
}

void V2ZoneDisplayDriver::renderBatch(const std::vector<std::shared_ptr<V2DrivenView>>& views, bool forced,
                                      double time) {
    const V2Diagnostics::Probe probe = forced ? V2Diagnostics::Probe::off : V2Diagnostics::probe();
    const bool suppressZones = !forced && V2Diagnostics::suppressZones();
    std::vector<std::shared_ptr<V2LayerTree>> probeTrees;
    std::vector<V2LivingUpdate> updates;
    std::vector<V2FrameBatch::ZoneRender> zoneItems;
    bool advanced = false;
    for (const auto& view : views) {
        const auto& tree = view->tree();
        // What reached the display since the last tick (zone frames land between ticks).
        if (!forced) noteChanges(*view, time);
        const auto t = tree->gridTime(time, forced);
        if (t) advanced = true;
        if (probe != V2Diagnostics::Probe::off) {
            if (t && probe != V2Diagnostics::Probe::null) probeTrees.push_back(tree);
            continue;
        }
        // On a grid, each zone keeps its own slots, asked at every tick and drawn at its slot's
        // start: a 20 fps zone on a 24 fps grid seen through a 60 Hz link would otherwise show
        // its frames 33, 50 and 83 ms apart instead of every 50 ms.
        const bool ownSlots = !forced && tree->gridFPS() > 0;
        if (!suppressZones && (ownSlots || t)) {
            const double scene = ownSlots ? tree->sceneTime(time).time : *t;
            for (const auto& zone : tree->zones()) {
                // A window composited on the CPU shows its zones' frames from memory.
                if (view->compositesOnCpu() && zone->surfaces && !zone->surfaces->isInMemory())
                    zone->surfaces->moveToMemory();
                const double at = ownSlots && zone->cadence.fps > 0 ? zone->cadence.quantize(scene) : scene;
                if (forced || zone->isDue(at, time)) zoneItems.emplace_back(zone, at);
            }
        }
        if (!t) continue;  // the grid slot has not moved since the last tick: no layer writes
        // The per-tick writers pass their own rate gates whatever the zones do; a tree with
        // zones and nothing written per tick only updates its light, on the light's own slots.
        const bool writes = forced || tree->zones().empty() || tree->needsTicks() || tree->lightNeedsUpdate(false, *t);
        if (!writes) continue;
        if (auto update = tree->livingUpdate(forced, *t)) updates.push_back(*update);
    }
    if (!forced && advanced) ++gridTicks_;
    if (!probeTrees.empty()) {
        Transaction::Scope scope;
        for (const auto& tree : probeTrees) tree->updateProbe(probe);
    }
    const bool allowRetry =
        std::none_of(views.begin(), views.end(), [](const auto& view) { return view->tree()->hasFieldZone(); });
    if (!updates.empty())
        batch_->submit({}, forced, allowRetry, [&updates] {
            for (const auto& u : updates) u();
        });
    if (!zoneItems.empty()) batch_->submit(zoneItems, forced, allowRetry, {});
    for (const auto& view : views)
        if (view->tree()->zones().empty()) view->presentedFrame();
}

std::optional<double> V2ZoneDisplayDriver::nextWorkTime(const std::vector<std::shared_ptr<V2DrivenView>>& views,
                                                         double time) const {
    if (V2Diagnostics::probe() != V2Diagnostics::Probe::off) return std::nullopt;
    const bool suppressZones = V2Diagnostics::suppressZones();
    // Host seconds; nothing as soon as one part may have work at any tick.
    double earliest = time + maxSkip;
    for (const auto& view : views) {
        const auto& tree = view->tree();
        if (tree->paused()) continue;
        double next = std::numeric_limits<double>::infinity();  // scene time
        const auto consider = [&next](std::optional<double> t) {
            if (!t) return false;
            next = std::min(next, *t);
            return true;
        };
        // The zones' own slots, off the grid (see renderBatch).
        double zones = std::numeric_limits<double>::infinity();
        if (!suppressZones)
            for (const auto& zone : tree->zones()) {
                const auto slot = zone->cadence.nextSlotStart();
                if (!slot) return std::nullopt;
                zones = std::min(zones, *slot);
            }
        if (tree->zones().empty() || tree->needsTicks())
            if (!consider(tree->nextWriterTime())) return std::nullopt;
        if (!consider(tree->nextLightTime())) return std::nullopt;
        const double grid = tree->gridFPS();
        if (grid > 0) {
            // On a grid the writers and the light run at slot starts: the first slot at or after
            // the next piece of their work, and never the slot already run.
            const auto last = tree->sceneGrid().lastSlot;
            if (!last) return std::nullopt;
            if (std::isfinite(next)) next = std::ceil(next * grid - 1e-7) / grid;
            next = std::max(next, static_cast<double>(*last + 1) / grid);
        }
        next = std::min(next, zones);
        if (!std::isfinite(next)) continue;
        const double scene = tree->sceneTime(time).time;
        earliest = std::min(earliest, time + (next - scene));
    }
    return earliest;
}

void V2ZoneDisplayDriver::noteChanges(const V2DrivenView& view, double time) {
    const auto found = entries_.find(&view);
    if (found == entries_.end()) return;
    Entry& entry = found->second;
    const std::uint64_t changes = view.tree()->root()->changeCount();
    if (changes == entry.seenChanges) return;
    entry.seenChanges = changes;
    // One frame per moment: zones landing between two calls at the same time are one change.
    if (entry.reached.frames > 0 && entry.reached.last == time) return;
    entry.reached.record(time);
}

V2ZoneDisplayDriver::DisplayRates V2ZoneDisplayDriver::displayRates(const V2DrivenView* view) const {
    const auto found = entries_.find(view);
    if (found == entries_.end() || found->second.view.expired()) return {};
    const Entry& entry = found->second;
    const auto& tree = view->tree();
    DisplayRates rates;
    for (const auto& zone : tree->zones()) rates.designed = std::max(rates.designed, zone->cadence.fps);
    const bool writes = tree->gridUpdateCount() > 0 || tree->attachmentUpdateCount() > 0;
    if (tree->zones().empty() || writes)
        rates.designed =
            std::max(rates.designed, tree->gridFPS() > 0 ? tree->gridFPS() : static_cast<double>(entry.fps));
    rates.reached = entry.reached.recent(clock_());
    rates.average = entry.reached.average();
    return rates;
}

nlohmann::ordered_json V2ZoneDisplayDriver::frameRates(const V2DrivenView& view) const {
    const DisplayRates display = displayRates(&view);
    const double now = clock_();
    nlohmann::ordered_json out;
    out["designedFPS"] = display.designed;
    out["reachedFPS"] = display.reached;
    out["averageFPS"] = display.average;
    nlohmann::ordered_json zones = nlohmann::ordered_json::array();
    for (const auto& zone : view.tree()->zones()) {
        const V2Zone::Statistics s = zone->statistics();
        nlohmann::ordered_json z;
        z["id"] = zone->id;
        z["designedFPS"] = zone->cadence.fps;
        z["reachedFPS"] = s.reached.recent(now);
        z["averageFPS"] = s.reached.average();
        z["published"] = s.presented;
        z["droppedInFlight"] = s.droppedInFlight;
        z["unchangedSkips"] = zone->cadence.unchanged;
        // Slots kept because the content would not have moved: beside the frames drawn, what
        // makes up the designed rate.
        z["keptFPS"] = s.kept.recent(now);
        z["averageKeptFPS"] = s.kept.average();
        // "gpu", or on the CPU backend "cpu" (its CPU pass) or "gl-readback" (its GL pass read back).
        z["path"] = V2FrameBatch::pathName(*zone);
        zones.push_back(std::move(z));
    }
    out["zones"] = std::move(zones);
    return out;
}

nlohmann::ordered_json V2ZoneDisplayDriver::diagnostics() const {
    std::size_t live = 0;
    for (const auto& [key, entry] : entries_) live += entry.view.expired() ? 0 : 1;
    nlohmann::ordered_json out;
    out["activeDisplayLinks"] = displayLink_ ? 1 : 0;
    out["activeViews"] = live;
    out["preferredFPS"] = displayLink_ ? static_cast<float>(displayLink_->preferredRate()) : 0.0f;
    out["callbacks"] = callbacks_;
    out["callbackWallSeconds"] = callbackSeconds_;
    out["gridTicks"] = gridTicks_;
    // Which backend draws: "CPU", or the GL renderer's name ("" before the first window).
    out["renderer"] = gpu::renderBackendLabel();
    out["batch"] = batch_->diagnostics();
    return out;
}

}  // namespace zorvik
