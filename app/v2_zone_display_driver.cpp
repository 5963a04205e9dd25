#include "app/v2_zone_display_driver.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "core/base/host_time.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/zones/v2_frame_batch.h"
#include "platform/layers/transaction.h"

namespace zorvik {

V2ZoneDisplayDriver& V2ZoneDisplayDriver::shared() {
    // Kept until exit, like the frame batch whose command buffers may still be in flight.
    static V2ZoneDisplayDriver* const driver = new V2ZoneDisplayDriver;
    return *driver;
}

V2ZoneDisplayDriver::V2ZoneDisplayDriver() : batch_(V2FrameBatch::make()) {}

V2ZoneDisplayDriver::~V2ZoneDisplayDriver() = default;

void V2ZoneDisplayDriver::attach(const std::shared_ptr<V2DrivenView>& view, float fps) {
    entries_[view.get()] = Entry{view, fps};
    if (!displayLink_)
        displayLink_ = std::make_unique<desktop::DisplayLink>(view->screenRefreshRate(), [this] { tick(); });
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
    const double start = hostTime();
    std::vector<std::shared_ptr<V2DrivenView>> views;
    views.reserve(entries_.size());
    for (const auto& [key, entry] : entries_)
        if (auto view = entry.view.lock()) views.push_back(std::move(view));
    renderBatch(views, false, start);
    ++callbacks_;
    callbackSeconds_ += hostTime() - start;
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
        const auto t = tree->gridTime(time, forced);
        if (!t) continue;  // the grid slot has not moved since the last tick
        advanced = true;
        if (probe != V2Diagnostics::Probe::off) {
            if (probe != V2Diagnostics::Probe::null) probeTrees.push_back(tree);
            continue;
        }
        std::size_t due = 0;
        if (!suppressZones)
            for (const auto& zone : tree->zones())
                if (forced || zone->isDue(*t)) {
                    zoneItems.emplace_back(zone, *t);
                    ++due;
                }
        if (!forced && due == 0 && !tree->zones().empty() && !tree->needsTicks()) continue;
        if (auto update = tree->livingUpdate(forced, *t)) updates.push_back(*update);
    }
    if (!forced && advanced) ++gridTicks_;
    if (!probeTrees.empty()) {
        Transaction::Scope scope;
        for (const auto& tree : probeTrees) tree->updateProbe(probe);
    }
    const bool allowRetry =
        std::none_of(views.begin(), views.end(), [](const auto& view) { return view->tree()->hasFieldZone(); });
    std::function<void()> update;
    if (!updates.empty())
        update = [updates = std::move(updates)] {
            for (const auto& u : updates) u();
        };
    batch_->submit(zoneItems, forced, allowRetry, std::move(update));
    for (const auto& view : views)
        if (view->tree()->zones().empty()) view->presentedFrame();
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
    out["batch"] = batch_->diagnostics();
    return out;
}

}  // namespace zorvik
