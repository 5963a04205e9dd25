#include "platform/layers/layer_walk.h"

#include <algorithm>

namespace zorvik {

void LayerWalk::paint(const RenderTree& tree, const OpaqueCulling& culling, LayerPainter& painter,
                      const std::vector<PixelRect>& rects, bool hideCovered) {
    tree_ = &tree;
    culling_ = &culling;
    painter_ = &painter;
    offscreenPasses_ = 0;
    covers_.clear();
    if (hideCovered && painter.paintsFromCovers()) findCovers(rects);
    for (const PixelRect& rect : rects) paintRect(rect, 0);
    covers_.clear();
    scissors_.clear();
    tree_ = nullptr;
    culling_ = nullptr;
    painter_ = nullptr;
}

void LayerWalk::findCovers(const std::vector<PixelRect>& rects) {
    // Small drawings are not worth splitting a rectangle for.
    constexpr long long smallestCover = 16 * 16;
    const auto& nodes = tree_->nodes;
    PixelRect reach;
    for (const PixelRect& r : rects) reach = reach.united(r);
    inGroup_.assign(nodes.size(), 0);
    int groupUntil = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const RenderNode& n = nodes[i];
        inGroup_[i] = static_cast<int>(i) < groupUntil;
        if (n.group != GroupKind::none) groupUntil = std::max(groupUntil, n.end);
        if (inGroup_[i] || n.inMask || n.group != GroupKind::none) continue;
        if (culling_->at(static_cast<int>(i)) != OpaqueCulling::Cull::none) continue;
        const LayerState& s = n.state;
        if (n.alpha != 1 || s.compositingFilter != CompositingFilter::none) continue;
        if (n.own.area() < smallestCover || !n.own.intersects(reach)) continue;
        PixelRect box;
        if (s.backgroundColor.alpha >= 1) box = interiorBox(s.bounds, n.toPixels);
        bool opaqueContents = contentsOpaque(s);
        if (!opaqueContents) {
            // Pixels stored with alpha that turn out opaque everywhere.
            if (const auto* image = s.contents.image()) opaqueContents = painter_->opaquePixels(*image);
        }
        if (opaqueContents) {
            int w, h;
            contentsPixelSize(s.contents, w, h);
            const PixelRect contents = interiorBox(contentsRect(s, w, h), n.toPixels);
            if (contents.area() > box.area()) box = contents;
        }
        if (box.area() < smallestCover) continue;
        const auto clip = clipInterior(tree_->clips[static_cast<std::size_t>(n.clipIndex)]);
        if (!clip) continue;
        box = box.intersected(*clip).intersected({0, 0, tree_->width, tree_->height});
        if (box.area() >= smallestCover) covers_.push_back({static_cast<int>(i), box});
    }
}

// The topmost cover over at least a quarter of the rectangle paints its part from its own node
// on; the rest of the rectangle (up to four bands around the cover) goes the same way, a few
// levels deep. Without covers every rectangle is painted from the root.
void LayerWalk::paintRect(const PixelRect& rect, int depth) {
    constexpr int deepest = 3;
    const bool fromCovers = painter_->paintsFromCovers();
    for (auto c = covers_.rbegin(); c != covers_.rend(); ++c) {
        const PixelRect part = c->box.intersected(rect);
        if (part.area() * 4 < rect.area()) continue;
        paintFrom(part, c->node, false);
        const PixelRect& b = c->box;
        const PixelRect rest[4] = {{rect.x0, rect.y0, rect.x1, std::min(rect.y1, b.y0)},
                                   {rect.x0, std::max(rect.y0, b.y1), rect.x1, rect.y1},
                                   {rect.x0, part.y0, std::min(rect.x1, b.x0), part.y1},
                                   {std::max(rect.x0, b.x1), part.y0, rect.x1, part.y1}};
        for (const PixelRect& r : rest) {
            if (r.isEmpty()) continue;
            if (depth + 1 < deepest) paintRect(r, depth + 1);
            else paintFrom(r, 0, !culling_->covered(r));
        }
        return;
    }
    // Where an opaque drawing will cover every pixel, the clear would be painted over.
    paintFrom(rect, 0, !(fromCovers && culling_->covered(rect)));
}

void LayerWalk::paintFrom(const PixelRect& rect, int firstNode, bool clear) {
    scissors_.assign(1, rect);
    painter_->beginRect(rect, clear);
    firstNode_ = firstNode;
    if (!tree_->nodes.empty()) paintSubtree(0);
    firstNode_ = 0;
}

void LayerWalk::paintSubtree(int index) {
    const RenderNode& n = node(index);
    // Wholly beneath the cover this rectangle is painted from (never a group holding it).
    if (n.end <= firstNode_) return;
    if (!n.subtree.intersects(scissors_.back())) return;
    const OpaqueCulling::Cull cull = culling_->at(index);
    if (cull == OpaqueCulling::Cull::subtree) return;
    if (n.group != GroupKind::none) {
        paintGroup(index);
        return;
    }
    if (cull == OpaqueCulling::Cull::none && index >= firstNode_) paintOwn(n, n.state.compositingFilter);
    for (int child = n.maskEnd; child < n.end; child = node(child).end) paintSubtree(child);
}

// An offscreen pass covers the group's whole pixel box, whatever part of it is painted: it starts
// at the box's corner in every frame, so each drawing meets the same pixel grid with the same
// offset and a repaint of a damaged rectangle gives the same bytes as a full redraw.
void LayerWalk::paintGroup(int index) {
    const RenderNode& n = node(index);
    const PixelRect area = n.subtree.intersected(scissors_.back());
    if (area.isEmpty()) return;
    const PixelRect& box = n.subtree;
    painter_->beginOffscreen(box, area);
    ++offscreenPasses_;
    scissors_.push_back(area);
    paintOwn(n, CompositingFilter::none);
    for (int child = n.maskEnd; child < n.end; child = node(child).end) paintSubtree(child);
    painter_->endOffscreen();
    const bool masked = n.group == GroupKind::mask && n.maskBegin < n.maskEnd;
    if (masked) {
        painter_->beginOffscreen(box, area);
        ++offscreenPasses_;
        paintSubtree(n.maskBegin);
        painter_->endOffscreen();
    }
    scissors_.pop_back();
    painter_->drawGroup(n, area, masked);
}

void LayerWalk::paintOwn(const RenderNode& n, CompositingFilter blend) {
    if (!n.own.intersects(scissors_.back())) return;
    const LayerState& s = n.state;
    if (s.backgroundColor.alpha > 0) painter_->fill(n, blend);
    if (s.kind == LayerKind::gradient && (s.gradientColors[0].alpha > 0 || s.gradientColors[1].alpha > 0))
        painter_->gradient(n, blend);
    if (!s.contents.empty()) painter_->contents(n, blend);
    if (s.kind == LayerKind::shape) painter_->shape(n, blend);
}

}  // namespace zorvik
