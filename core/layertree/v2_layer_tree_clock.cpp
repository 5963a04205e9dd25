// The scene clock (pause, resume, static mode) and the per-tick living updates. The clock is
// the animationClock layer: its speed, time offset and begin time are the whole state, so
// stopping or moving every keyframed effect is one write. The per-tick writers follow the same
// clock through the generation counter, which drops updates made before a pause or resume.

#include <cmath>
#include <limits>

#include "base/host_time.h"
#include "core/layertree/v2_layer_tree.h"
#include "platform/layers/transaction.h"

namespace zorvik {

V2LayerTree::SceneTime V2LayerTree::sceneTime() const { return sceneTime(hostTime()); }

V2LayerTree::SceneTime V2LayerTree::sceneTime(double host) const {
    const double local = paused_ ? animationClock_->timeOffset() : animationClock_->convertTime(host, nullptr);
    return {local - epoch_, epoch_};
}

std::optional<double> V2LayerTree::gridTime(double host, bool exact) {
    const double s = sceneTime(host).time;
    if (exact || gridFPS_ == 0) return s;
    return sceneGrid_.next(s);
}

void V2LayerTree::pause(double t) {
    ++publicationGeneration_;
    sceneGrid_.reset();
    writerSlot_.reset();
    Transaction::Scope transaction;
    animationClock_->setSpeed(0);
    animationClock_->setTimeOffset(t + epoch_);
    paused_ = true;
    // The paused frame shows every per-tick layer exactly at t, not at the last slot before it.
    if (gridFPS_ > 0 || detachedBlinks_ || livingUpdates_ || manualLight_)
        applyLivingUpdates(weak_from_this(), publicationGeneration_, true, t);
    updateLight(true, t);
}

void V2LayerTree::pause() {
    if (!paused_) pause(sceneTime().time);
}

void V2LayerTree::resume(double host) {
    if (!paused_ || staticMode_) return;
    ++publicationGeneration_;
    sceneGrid_.reset();
    writerSlot_.reset();
    // The paused slot counts as shown: the first tick after resuming waits for the next slot.
    if (gridFPS_ > 0) sceneGrid_.next(animationClock_->timeOffset() - epoch_);
    Transaction::Scope transaction;
    const double offset = animationClock_->timeOffset();
    animationClock_->setSpeed(1);
    animationClock_->setTimeOffset(0);
    animationClock_->setBeginTime(host - offset);
    paused_ = false;
}

void V2LayerTree::setStaticMode(bool on) {
    staticMode_ = on;
    if (!paused_) pause(sceneTime().time);
    const bool fields = hasFieldZone();
    {
        Transaction::Scope transaction;
        for (const LayerRef& layer : {effects_, metalContainer_, midground_}) layer->setHidden(on && !fields);
        for (const LayerRef& layer : lightLayers_) layer->setHidden(on);
        if (fields)
            for (const V2ZoneRef& zone : zones_) {
                zone->layer->setHidden(on && !zone->hasFieldPass());
                if (zone->hasFieldPass()) zone->frozenFrame = on;
            }
    }
    if (!on || !fields) return;
    std::vector<V2ZoneServices::ZoneRender> posters;
    for (const V2ZoneRef& zone : zones_)
        if (zone->hasFieldPass() && !zone->showsPoster()) posters.emplace_back(zone, zone->posterTime());
    if (posters.empty()) return;
    for (const auto& poster : posters) ++poster.first->generation;
    if (!fieldPosterBatch_) fieldPosterBatch_ = services_.makeFrameBatch();
    fieldPosterBatch_(posters, true, true, nullptr);
}

// ---- Living updates ----

void V2LivingUpdate::operator()() const { V2LayerTree::applyLivingUpdates(tree, generation, forced, time); }

std::optional<V2LivingUpdate> V2LayerTree::livingUpdate(bool exact, double time) {
    if (!(gridFPS_ > 0) && !detachedBlinks_ && !livingUpdates_ && !lightNeedsUpdate(exact, time)) return std::nullopt;
    if (!exact && writerRate_ > 0) {
        const auto slot = static_cast<std::int64_t>(std::floor(time * writerRate_ + 1e-7));
        if (writerSlot_ == slot) return std::nullopt;
        writerSlot_ = slot;
    }
    if (!exact) ++livingUpdateCount_;
    return V2LivingUpdate{weak_from_this(), publicationGeneration_, exact, time};
}

std::optional<double> V2LayerTree::nextWriterTime() const {
    if (!(writerRate_ > 0) || !writerSlot_) return std::nullopt;
    return static_cast<double>(*writerSlot_ + 1) / writerRate_;
}

void V2LayerTree::applyLivingUpdates(const std::weak_ptr<V2LayerTree>& weak, std::int64_t generation, bool forced,
                                     double time) {
    const std::shared_ptr<V2LayerTree> tree = weak.lock();
    if (!tree || generation != tree->publicationGeneration_) return;
    if (V2Diagnostics::freezeLayers() && !forced) return;
    for (const AttachmentWriter& writer : tree->attachmentUpdates_) writer(time);
    for (const GridWriter& writer : tree->gridUpdates_) writer(time, forced);
    tree->updateLight(forced, time);
    if (!V2Diagnostics::hiddenClasses().empty()) tree->hideClasses(V2Diagnostics::hiddenClasses());
}

namespace {

std::int64_t lightSlotOf(double time) { return static_cast<std::int64_t>(std::floor(time * 5 + 1e-9)); }

}  // namespace

bool V2LayerTree::lightNeedsUpdate(bool forced, double time) const {
    if (!manualLight_) return false;
    if (forced) return true;
    return lightSlot_ != lightSlotOf(lightRuns_ ? time : 0);
}

std::optional<double> V2LayerTree::nextLightTime() const {
    if (!manualLight_ || !lightFormula_) return std::numeric_limits<double>::infinity();
    if (!lightSlot_) return std::nullopt;
    // A light that does not run stays on slot 0 once written.
    if (!lightRuns_) return std::numeric_limits<double>::infinity();
    return static_cast<double>(*lightSlot_ + 1) / 5;
}

void V2LayerTree::updateLight(bool forced, double time) {
    if (!manualLight_ || !lightFormula_) return;
    double s = lightRuns_ ? time : 0;
    const std::int64_t slot = lightSlotOf(s);
    if (!forced) {
        if (lightSlot_ == slot) return;
        s = static_cast<double>(slot) / 5;
    }
    lightSlot_ = slot;
    const V2Motion::LightAmounts light = lightFormula_(s);
    for (std::size_t i = 0; i < lightLayers_.size(); ++i)
        lightLayers_[i]->setOpacity(static_cast<float>(i == 0 ? light.warm : light.cool));
}

}  // namespace zorvik
