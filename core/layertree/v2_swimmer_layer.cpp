#include "core/layertree/v2_swimmer_layer.h"

#include "base/motion_error.h"
#include "core/layertree/v2_image_contents.h"
#include "core/layertree/v2_scene_resources.h"
#include "core/layertree/v2_set.h"
#include "platform/layers/transform3d.h"

namespace zorvik {

V2Swimmer::Layer::Layer(std::shared_ptr<const V2Swimmer> model, zorvik::Layer& parent, std::vector<ImageRef> images,
                        ImageRef fin, const Rect& artwork, double density, double contentsScale)
    : model_(std::move(model)),
      layer_(zorvik::Layer::make()),
      fin_(zorvik::Layer::make()),
      images_(std::move(images)),
      artwork_(artwork),
      density_(density) {
    if (images_.empty() || !images_.front()) throw MotionError::invalid();
    const Size body = model_->bodySize(density);
    layer_->setName("swimmer");
    layer_->setContentsScale(contentsScale);
    layer_->setBounds({0, 0, body.width, body.height});
    layer_->setAnchorPoint(model_->pivot());
    layer_->setOpacity(0);
    layer_->setContents(images_.front());
    // The fin fades with the body instead of showing the body through it.
    layer_->setAllowsGroupOpacity(true);
    if (model_->tail() && fin) {
        fin_->setName("swimmerFin");
        fin_->setContents(std::move(fin));
        fin_->setContentsScale(contentsScale);
        const Size size = model_->finSize(density);
        fin_->setBounds({0, 0, size.width, size.height});
        fin_->setAnchorPoint(model_->tail()->pivot);
        fin_->setPosition({model_->tail()->anchor.x * body.width, model_->tail()->anchor.y * body.height});
        layer_->addSublayer(fin_);
    }
    parent.addSublayer(layer_);
}

void V2Swimmer::Layer::update(bool force, double time) {
    show(model_->pose(time), force);
}

void V2Swimmer::Layer::show(const Pose& p, bool force) {
    if (!force && shown_ && *shown_ == p) return;
    const bool fresh = force || !shown_;
    const Pose& was = fresh ? p : *shown_;
    constexpr auto kind = V2LayerClass::swimmer;
    if (fresh || p.image != was.image) {
        const std::size_t index = std::min(static_cast<std::size_t>(std::max(p.image, 0)), images_.size() - 1);
        V2Set::setContents(*layer_, images_[index], kind);
    }
    if (fresh || p.x != was.x || p.y != was.y) V2Set::setPosition(*layer_, origin(p, artwork_, density_), kind);
    const bool turned =
        p.angle != was.angle || p.facing != was.facing || p.squash != was.squash || p.scale != was.scale;
    if (fresh || turned) V2Set::setTransform(*layer_, Transform3D::affine(model_->bodyTransform(p)), kind);
    if (fresh || p.alpha != was.alpha) V2Set::setOpacity(*layer_, static_cast<float>(p.alpha), kind);
    if (model_->tail() && (fresh || p.fin != was.fin)) V2Set::setTransform(*fin_, Transform3D::rotation(p.fin), kind);
    shown_ = p;
}

std::vector<ImageRef> blendSwimmerFrames(const std::vector<ImageRef>& frames, bool crossfade,
                                         V2SceneResources* resources) {
    std::vector<ImageRef> decoded;
    decoded.reserve(frames.size());
    for (const ImageRef& frame : frames) {
        if (!frame) throw MotionError::exportFailed();
        decoded.push_back(V2DecodedPatch::decoded(frame, resources));
    }
    return V2Swimmer::blendFrames(decoded, crossfade, resources ? &resources->swimmerBlends : nullptr);
}

}  // namespace zorvik
