#include "platform/layers/damage_tracker.h"

#include <algorithm>

namespace zorvik {

namespace {

// Merges rectangles whose union adds few pixels to what they cover (a quarter of it, at most
// 32 x 32), sweeping until nothing merges (few sweeps in practice). The allowance is judged
// against the pixels the merged rectangles really cover, not their unions, so a cluster of
// small changes (glints along a path) does not chain into one box many times their size, and
// overlapping rectangles count their overlap once: two overlapping glows at an angle stay two
// rectangles (a pixel they share is painted twice, each time from the layers beneath). Two
// that overlap so much that their union is no larger than both painted apart are merged: the
// old and new boxes of a large turned sprite moving a little, or of neighbouring puffs of mist,
// would otherwise paint their shared pixels twice or more.
void mergeNearby(std::vector<PixelRect>& rects, std::vector<long long>& covered) {
    covered.clear();
    for (const PixelRect& r : rects) covered.push_back(r.area());
    auto coveredTogether = [](const PixelRect& a, long long coveredA, const PixelRect& b, long long coveredB) {
        const long long overlap = a.intersected(b).area();
        return std::max(coveredA + coveredB - overlap, std::max(coveredA, coveredB));
    };
    for (bool merged = true; merged && rects.size() > 1;) {
        merged = false;
        for (std::size_t i = 0; i < rects.size(); ++i)
            for (std::size_t j = i + 1; j < rects.size();) {
                const long long parts = coveredTogether(rects[i], covered[i], rects[j], covered[j]);
                const PixelRect united = rects[i].united(rects[j]);
                const long long apart = rects[i].area() + rects[j].area();
                if (united.area() <= std::max(parts + std::min(parts / 4, 32ll * 32), apart)) {
                    covered[i] = std::min(parts, united.area());
                    rects[i] = united;
                    rects[j] = rects.back();
                    covered[j] = covered.back();
                    rects.pop_back();
                    covered.pop_back();
                    merged = true;
                } else {
                    ++j;
                }
            }
    }
}

}  // namespace

void mergeRectangles(std::vector<PixelRect>& rects, std::size_t limit) {
    std::erase_if(rects, [](const PixelRect& r) { return r.isEmpty(); });
    std::vector<long long> covered;
    mergeNearby(rects, covered);
    while (rects.size() > limit) {
        std::size_t bestI = 0, bestJ = 1;
        long long bestCost = -1;
        for (std::size_t i = 0; i < rects.size(); ++i)
            for (std::size_t j = i + 1; j < rects.size(); ++j) {
                long long cost = rects[i].united(rects[j]).area() - rects[i].area() - rects[j].area();
                if (bestCost < 0 || cost < bestCost) bestCost = cost, bestI = i, bestJ = j;
            }
        rects[bestI] = rects[bestI].united(rects[bestJ]);
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(bestJ));
    }
}

void DamageTracker::reset() {
    previous_.clear();
    hasPrevious_ = false;
}

void DamageTracker::addDamage(const PixelRect& rect) {
    PixelRect clipped = rect.intersected({0, 0, width_, height_});
    if (!clipped.isEmpty()) damage_.push_back(clipped);
}

void DamageTracker::mergeDamage(int maxRects) {
    // Distant small rectangles stay apart: each is drawn in its own scissor.
    mergeNearby(damage_, covered_);
    std::size_t limit = static_cast<std::size_t>(std::max(1, maxRects));
    if (damage_.size() > 4 * limit) {
        // Many scattered rectangles (particles all over the screen): group them into bands
        // along x, one union per band, instead of a cubic search for the cheapest merges.
        std::sort(damage_.begin(), damage_.end(),
                  [](const PixelRect& a, const PixelRect& b) { return a.x0 + a.x1 < b.x0 + b.x1; });
        std::size_t per = (damage_.size() + limit - 1) / limit;
        std::vector<PixelRect> bands;
        for (std::size_t i = 0; i < damage_.size(); i += per) {
            PixelRect band;
            for (std::size_t j = i; j < std::min(damage_.size(), i + per); ++j) band = band.united(damage_[j]);
            bands.push_back(band);
        }
        damage_ = std::move(bands);
    }
    while (damage_.size() > limit) {
        std::size_t bestI = 0, bestJ = 1;
        long long bestCost = -1;
        for (std::size_t i = 0; i < damage_.size(); ++i)
            for (std::size_t j = i + 1; j < damage_.size(); ++j) {
                long long cost = damage_[i].united(damage_[j]).area() - damage_[i].area() - damage_[j].area();
                if (bestCost < 0 || cost < bestCost) bestCost = cost, bestI = i, bestJ = j;
            }
        damage_[bestI] = damage_[bestI].united(damage_[bestJ]);
        damage_.erase(damage_.begin() + static_cast<std::ptrdiff_t>(bestJ));
    }
}

const std::vector<PixelRect>& DamageTracker::update(const RenderTree& frame, int maxRects) {
    damage_.clear();
    bool sizeChanged = frame.width != width_ || frame.height != height_;
    width_ = frame.width;
    height_ = frame.height;

    current_.clear();
    for (std::size_t i = 0; i < frame.nodes.size(); ++i) {
        const RenderNode& n = frame.nodes[i];
        current_.push_back({n.layerId, n.signature, frame.damageArea(n), n.subtree, n.contentsSignature, n.varying,
                            static_cast<int>(i), n.group != GroupKind::none});
    }

    if (!hasPrevious_ || sizeChanged) {
        addDamage({0, 0, width_, height_});
    } else {
        // Match every current layer with its previous record (both keyed by layer id).
        matchedPrevious_.assign(current_.size(), -1);
        previousSeen_.assign(previous_.size(), 0);
        for (const Record& c : current_) {
            auto it = std::lower_bound(previous_.begin(), previous_.end(), c.layerId,
                                       [](const Record& r, std::uint64_t id) { return r.layerId < id; });
            if (it == previous_.end() || it->layerId != c.layerId) {
                addDamage(c.area);  // appeared
                continue;
            }
            previousSeen_[static_cast<std::size_t>(it - previous_.begin())] = 1;
            matchedPrevious_[static_cast<std::size_t>(c.order)] = it->order;
            if (c.group || it->group) {
                // A group (or a layer that was one) repaints its whole subtree when it changes:
                // its descendants can look different without changing themselves (a mask
                // appearing hides them). Its area follows its subtree, whose members report
                // their own moves.
                if (c.signature != it->signature) {
                    addDamage(c.subtree);
                    addDamage(it->subtree);
                }
            } else if (c.signature != it->signature || !(c.area == it->area)) {
                addDamage(c.area);
                addDamage(it->area);
            } else if (c.contentsSignature != it->contentsSignature) {
                // New contents that agree with the old outside their varying part.
                addDamage(c.varying);
            }
        }
        for (std::size_t i = 0; i < previous_.size(); ++i)
            if (!previousSeen_[i]) addDamage(previous_[i].area);  // disappeared

        // Painting order: the layers that kept their relative order form the longest increasing
        // run of previous orders; every other matched layer moved past some other layer.
        lisTails_.clear();
        lisIndex_.clear();
        lisParent_.assign(current_.size(), -1);
        for (std::size_t i = 0; i < current_.size(); ++i) {
            int value = matchedPrevious_[i];
            if (value < 0) continue;
            auto pos = std::lower_bound(lisTails_.begin(), lisTails_.end(), value);
            std::size_t k = static_cast<std::size_t>(pos - lisTails_.begin());
            if (pos == lisTails_.end()) {
                lisTails_.push_back(value);
                lisIndex_.push_back(static_cast<int>(i));
            } else {
                *pos = value;
                lisIndex_[k] = static_cast<int>(i);
            }
            lisParent_[i] = k > 0 ? lisIndex_[k - 1] : -1;
        }
        inLis_.assign(current_.size(), 0);
        for (int i = lisIndex_.empty() ? -1 : lisIndex_.back(); i >= 0; i = lisParent_[static_cast<std::size_t>(i)])
            inLis_[static_cast<std::size_t>(i)] = 1;
        for (std::size_t i = 0; i < current_.size(); ++i) {
            if (matchedPrevious_[i] < 0 || inLis_[i]) continue;
            addDamage(current_[i].area);
            auto it = std::lower_bound(previous_.begin(), previous_.end(), current_[i].layerId,
                                       [](const Record& r, std::uint64_t id) { return r.layerId < id; });
            addDamage(it->area);
        }
        mergeDamage(maxRects);
    }

    previous_ = current_;
    std::sort(previous_.begin(), previous_.end(), [](const Record& a, const Record& b) { return a.layerId < b.layerId; });
    hasPrevious_ = true;
    return damage_;
}

}  // namespace zorvik
