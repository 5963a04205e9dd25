#pragma once

// The layers of an above-water swimmer: a body layer that shows the body image of the pose and
// carries its whole transform, and a fin sublayer that swings on it. Built once, then rewritten
// per tick from the pose through the guarded setters, writing only what changed since the last
// pose it showed. Main thread only, inside the tree's transaction.

#include <memory>
#include <optional>
#include <vector>

#include "base/geometry.h"
#include "core/simulations/v2_swimmer.h"
#include "platform/graphics/image.h"
#include "platform/layers/layer.h"

namespace zorvik {

class V2SceneResources;

class V2Swimmer::Layer {
public:
    // images: the body images the pose indexes (at least one; MotionError invalid otherwise);
    // fin: the decoded fin image, none without a tail. Adds the body layer to the parent, fully
    // transparent until the first update.
    Layer(std::shared_ptr<const V2Swimmer> model, zorvik::Layer& parent, std::vector<ImageRef> images, ImageRef fin,
          const Rect& artwork, double density, double contentsScale);

    // Shows the pose at the scene time; with force, or before anything was shown, writes every
    // property, otherwise only those whose pose values changed.
    void update(bool force, double time);
    // The same for a given pose.
    void show(const Pose& pose, bool force);

    const std::shared_ptr<const V2Swimmer>& model() const { return model_; }
    const LayerRef& layer() const { return layer_; }
    // In the tree only when the swimmer has a tail and a fin image was given.
    const LayerRef& fin() const { return fin_; }
    const std::vector<ImageRef>& images() const { return images_; }
    const std::optional<Pose>& shown() const { return shown_; }

private:
    std::shared_ptr<const V2Swimmer> model_;
    LayerRef layer_;
    LayerRef fin_;
    std::vector<ImageRef> images_;
    Rect artwork_;
    double density_ = 1;
    std::optional<Pose> shown_;
};

// The frames a swimmer's body layer shows: the frames decoded into the GPU-friendly layout
// (cached per image in the resources), then blended with the apply's in-between cache. Throws
// MotionError export as the decode and the blend do.
std::vector<ImageRef> blendSwimmerFrames(const std::vector<ImageRef>& frames, bool crossfade,
                                         V2SceneResources* resources);

}  // namespace zorvik
