// Swimmers: posed sprites on closed paths, each with an optional separately posed fin. The model
// gives the pose; this draws the body frame through the pose's transform and the fin through
// its swing on the body, both composited as one image when there is a fin.

#include <string>

#include "core/layertree/v2_image_contents.h"
#include "core/reference/scene_renderer.h"
#include "core/simulations/v2_swimmer.h"

namespace zorvik {

const std::vector<std::shared_ptr<const V2Swimmer>>& SceneRenderer::builtSwimmerModels() {
    if (!swimmerModels)
        swimmerModels = std::make_shared<const std::vector<std::shared_ptr<const V2Swimmer>>>(V2Swimmer::models(*scene));
    return *swimmerModels;
}

void SceneRenderer::drawSwimmers(BitmapContext& context, bool midground, const Rect& artwork, double time) {
    if (!scene->v2()) return;  // version-1 scenes have no swimmers
    const SceneNode swimmers = scene->manifest().scene.member("swimmers");
    if (swimmers.isNull() || (swimmers.isArray() && swimmers.arrayValue().empty())) return;
    builtSwimmerModels();
    const double d = density;
    const auto& images = scene->images();
    for (std::size_t i = 0; i < swimmerModels->size(); ++i) {
        const V2Swimmer& model = *(*swimmerModels)[i];
        // Swimmers under the water are the live engine's water zone's to draw.
        if (model.midground() != midground || model.underwater()) continue;
        const int index = static_cast<int>(i);
        auto cached = swimmerImages.find(index);
        if (cached == swimmerImages.end()) {
            std::vector<ImageRef> decoded;
            for (const std::string& file : model.files())
                if (const auto found = images.find(file); found != images.end()) decoded.push_back(found->second);
            std::vector<ImageRef> frames;
            try {
                frames = V2Swimmer::blendFrames(decoded, model.crossfade(), nullptr);  // swimmerImages keeps them
            } catch (const Error&) {
                continue;  // not cached: the next draw tries again
            }
            ImageRef fin;
            if (model.tail())
                if (const auto found = images.find(model.tail()->file); found != images.end()) {
                    try {
                        fin = V2DecodedPatch::decoded(found->second, nullptr);
                    } catch (const Error&) {
                        fin = nullptr;
                    }
                }
            cached = swimmerImages.emplace(index, std::pair{std::move(frames), fin}).first;
        }
        const auto& [frames, fin] = cached->second;
        if (static_cast<int>(frames.size()) != model.imageCount() || (model.tail() && !fin)) continue;
        const V2Swimmer::Pose pose = model.pose(time);
        // A frame the blended list does not hold draws nothing rather than reading past it.
        if (pose.image < 0 || static_cast<std::size_t>(pose.image) >= frames.size() || !frames[pose.image]) continue;

        context.saveGState();
        context.setAlpha(pose.alpha);
        const bool layered = model.tail().has_value();
        if (layered) {
            // Body and fin as one image at the pose's alpha, so they show no darker overlap. The
            // clip bounds the layer: a layer is as large as the clip it begins in.
            const Rect b = model.bounds(pose, artwork, d);
            context.clipToRect({b.x - 2, b.y - 2, b.width + 4, b.height + 4});
            context.beginTransparencyLayer();
        }
        const Point origin = V2Swimmer::origin(pose, artwork, d);
        context.translate(origin.x, origin.y);
        context.concatTransform(model.bodyTransform(pose));
        drawImage(context, *frames[static_cast<std::size_t>(pose.image)], model.bodyRect(d));
        if (fin) {
            context.concatTransform(model.finTransform(pose, d));
            drawImage(context, *fin, model.finRect(d));
        }
        if (layered) context.endTransparencyLayer();
        context.restoreGState();
    }
}

}  // namespace zorvik
