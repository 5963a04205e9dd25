#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/gpu/surface.h"
#include "platform/layers/layer.h"
#include "platform/layers/render_tree.h"

namespace zorvik {

// What a compositor's frame did, whichever backend drew it.
struct FrameStats {
    bool drew = false;           // false: nothing changed (in this target), nothing was drawn
    bool full = false;           // the whole target was repainted
    int damageRects = 0;         // rectangles repainted in the target
    long long damagedPixels = 0;
    long long copiedPixels = 0;  // of those, copied from the buffer drawn before (CPU renderer)
    int drawCalls = 0;           // GL draws, or pixman composites
    int offscreenPasses = 0;
    int layers = 0;              // visible layers in the frame
    bool treeWalked = false;     // the tree was presented and compared (else known unchanged)
    int culledLayers = 0;        // layers (or whole groups) hidden under opaque ones, not drawn
    int unreadableSurfaces = 0;  // surface contents without a CPU copy, not drawn (CPU painter)
};

// The change signal of the last walked frame: its root, the root's change count, its time and
// when an animation next changes what it shows. Knowing that a frame cannot differ from it costs
// no walk of the tree.
class TreeChangeSignal {
public:
    // Whether the root at hostTime shows what the noted frame showed: the same root with the same
    // change count, and no animation that can have moved since (without animations time changes
    // nothing). False before a frame was noted.
    bool unchanged(const Layer& root, double hostTime) const;
    // Notes the frame just walked; `animated`: the tree holds animations.
    void note(const Layer& root, double hostTime, bool animated);
    void forget() { known_ = false; }

private:
    bool known_ = false;
    std::uint64_t rootId_ = 0;
    std::uint64_t changeCount_ = 0;
    double time_ = 0;
    bool animated_ = false;
    std::optional<double> nextChange_;
};

// The surfaces a compositor shows: a surface counts as shown while a visible layer of the last
// frame presents it, so the zones' pools leave it alone. Holds each one's show token.
class ShownSurfaces {
public:
    void update(const RenderTree& frame);
    // No frame of this compositor shows a surface any more.
    void clear() { shown_.clear(); }

private:
    std::map<std::uint64_t, gpu::Surface::ShowToken> shown_;  // by surface id
    std::vector<const SurfaceRef*> now_;
};

// What each target of a compositor lacks of the latest frame. A compositor may draw its frames
// into several targets in turn (a window's double buffers): each one remembers the damage of the
// frames drawn since it last received one and has that repainted too, so whichever target is
// drawn holds the latest frame. A target never drawn into is painted in full.
class TargetDamage {
public:
    // Identifies a target: its memory (a texture, a pixel buffer) and row length.
    struct Key {
        const void* memory = nullptr;
        int stride = 0;
        bool operator==(const Key&) const = default;
    };

    // Keeps at most `maxTargets` (the least recently drawn go first) and `maxRects` rectangles
    // of missing damage per target.
    TargetDamage(std::size_t maxTargets, int maxRects) : maxTargets_(maxTargets), maxRects_(maxRects) {}

    // A frame that changed `frameDamage` is drawn into target `key`: the rectangles to paint
    // there (the frame's damage and what the target missed; the whole target alone when it is
    // among them, when the target lacks everything or with `repaintAll`). The other targets note
    // the frame's damage as missing.
    const std::vector<PixelRect>& drawInto(const Key& key, const std::vector<PixelRect>& frameDamage,
                                           const PixelRect& whole, bool repaintAll = false);
    // A frame that changed `frameDamage` reached none of the targets: each notes it as missing.
    void miss(const std::vector<PixelRect>& frameDamage);
    // Every target lacks everything.
    void invalidate();
    void forget(const Key& key);

private:
    struct Target {
        Key key;
        bool full = true;                // lacks everything: painted in full at its next frame
        std::vector<PixelRect> missing;  // damage of the frames drawn since its own last frame
        std::uint64_t lastDraw = 0;
    };
    void noteMissing(Target& target, const std::vector<PixelRect>& frameDamage) const;
    std::size_t maxTargets_;
    int maxRects_;
    std::vector<Target> targets_;
    std::uint64_t draws_ = 0;
    std::vector<PixelRect> paint_;
};

}  // namespace zorvik
