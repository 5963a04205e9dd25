/*
 * Keeps the state a compositor's frames share from one walk to the next. A change signal uses the
 * root's id, its change count and animation timing to tell whether a frame can differ from the
 * last walked one. The shown-surfaces list holds a show token for each surface the last frame
 * presents. For each target key, TargetDamage keeps the damage that target missed; when full, it
 * evicts the least recently drawn target.
 */
#include "platform/layers/frame_bookkeeping.h"

#include <algorithm>

#include "platform/layers/damage_tracker.h"

namespace zorvik {

bool TreeChangeSignal::unchanged(const Layer& root, double hostTime) const {
    if (!known_ || root.id() != rootId_ || root.changeCount() != changeCount_) return false;
    if (!animated_) return true;
    // An animated tree counts as unchanged only from the noted time up to its next change. When no
    // next change is known, it never counts as unchanged.
    return hostTime >= time_ && nextChange_ && hostTime < *nextChange_;
}

void TreeChangeSignal::note(const Layer& root, double hostTime, bool animated) {
    known_ = true;
    rootId_ = root.id();
    changeCount_ = root.changeCount();
    time_ = hostTime;
    animated_ = animated;
    nextChange_ = animated ? root.nextChangeInTree(hostTime) : std::nullopt;
}

void ShownSurfaces::update(const RenderTree& frame) {
    now_.clear();
    for (const RenderNode& n : frame.nodes)
        if (const auto* surface = n.state.contents.surface()) now_.push_back(surface);
    // Tokens are dropped for surfaces that no node of this frame presents, so those surfaces stop
    // counting as shown. This happens before new tokens are taken.
    std::erase_if(shown_, [&](const auto& item) {
        return std::none_of(now_.begin(), now_.end(), [&](const SurfaceRef* s) { return (*s)->id() == item.first; });
    });
    for (const SurfaceRef* surface : now_)
        if (!shown_.count((*surface)->id())) shown_.emplace((*surface)->id(), (*surface)->markShown());
    now_.clear();
}

const std::vector<PixelRect>& TargetDamage::drawInto(const Key& key, const std::vector<PixelRect>& frameDamage,
                                                     const PixelRect& whole, bool repaintAll) {
    auto drawn = std::find_if(targets_.begin(), targets_.end(), [&](const Target& t) { return t.key == key; });
    if (drawn == targets_.end()) {
        if (targets_.size() >= maxTargets_)
            targets_.erase(std::min_element(targets_.begin(), targets_.end(),
                                            [](const Target& a, const Target& b) { return a.lastDraw < b.lastDraw; }));
        targets_.push_back(Target{key, true, {}, 0});
        drawn = targets_.end() - 1;
    }
    for (Target& other : targets_)
        if (&other != &*drawn) noteMissing(other, frameDamage);
    paint_ = frameDamage;
    if (drawn->full || repaintAll) {
        paint_.assign(1, whole);
    } else if (!drawn->missing.empty()) {
        paint_.insert(paint_.end(), drawn->missing.begin(), drawn->missing.end());
        mergeRectangles(paint_, static_cast<std::size_t>(maxRects_));
    }
    drawn->full = false;
    drawn->missing.clear();
    drawn->lastDraw = ++draws_;
    // Merged damage that grew to cover the whole target collapses to that one rectangle.
    if (std::any_of(paint_.begin(), paint_.end(), [&](const PixelRect& r) { return r == whole; }))
        paint_.assign(1, whole);
    return paint_;
}

void TargetDamage::miss(const std::vector<PixelRect>& frameDamage) {
    for (Target& target : targets_) noteMissing(target, frameDamage);
}

void TargetDamage::noteMissing(Target& target, const std::vector<PixelRect>& frameDamage) const {
    // A target that will be painted in full at its next draw needs no list of missing rectangles.
    if (target.full) return;
    target.missing.insert(target.missing.end(), frameDamage.begin(), frameDamage.end());
    mergeRectangles(target.missing, static_cast<std::size_t>(maxRects_));
}

void TargetDamage::invalidate() {
    for (Target& t : targets_) t.full = true, t.missing.clear();
}

void TargetDamage::forget(const Key& key) {
    std::erase_if(targets_, [&](const Target& t) { return t.key == key; });
}

}  // namespace zorvik
