#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/layers/render_tree.h"

namespace zorvik {

// Remembers what each layer of the previous frame drew (its signature, the pixels it could
// touch and its place in the painting order) and finds the pixels a new frame must repaint:
// where a layer appeared, disappeared, drew differently or changed its order relative to others.
// Merges rectangles whose union adds few pixels to what they cover, or is no larger than both
// apart (overlapping ones included: a rectangle inside another goes; two that share a corner
// may both stay, and the pixels they share are painted twice), then the pair whose union adds
// the fewest pixels until at most `limit` remain; drops empty ones.
void mergeRectangles(std::vector<PixelRect>& rects, std::size_t limit);

class DamageTracker {
public:
    // The rectangles to repaint for `frame` (at most `maxRects`, possibly overlapping), and
    // records the frame as the previous one. After reset() the whole target is damaged.
    const std::vector<PixelRect>& update(const RenderTree& frame, int maxRects = 32);
    void reset();
    bool hasPrevious() const { return hasPrevious_; }

private:
    struct Record {
        std::uint64_t layerId;
        std::uint64_t signature;
        PixelRect area;     // what a change of the node alone repaints (RenderTree::damageArea)
        PixelRect subtree;  // the node and everything below it
        std::uint64_t contentsSignature;  // RenderNode::contentsSignature
        PixelRect varying;                // what a change of that alone repaints
        int order;
        bool group;
    };
    void addDamage(const PixelRect& rect);
    void mergeDamage(int maxRects);

    std::vector<Record> previous_;  // sorted by layer id
    std::vector<Record> current_;
    std::vector<int> matchedPrevious_;  // per current record in painting order: previous order or -1
    std::vector<char> previousSeen_;
    std::vector<int> lisTails_, lisParent_, lisIndex_;
    std::vector<char> inLis_;
    std::vector<PixelRect> damage_;
    std::vector<long long> covered_;  // pixels each damage rectangle stands for, while merging
    bool hasPrevious_ = false;
    int width_ = 0, height_ = 0;
};

}  // namespace zorvik
