#include "core/layertree/v2_scene_resources.h"

#include "core/layertree/v2_diagnostics.h"

namespace zorvik {

ImageRef V2SceneResources::image(V2SceneResources* resources, const std::string& key,
                                 const std::function<ImageRef()>& make) {
    if (!resources || !V2Diagnostics::shareImages()) return make();
    if (const auto found = resources->images.find(key); found != resources->images.end()) return found->second;
    ImageRef made = make();
    if (made) resources->images.emplace(key, made);
    return made;
}

std::shared_ptr<V2ImageCache> V2SceneResources::imageCache(const std::string& key) {
    if (!V2Diagnostics::shareImages()) return std::make_shared<V2ImageCache>();
    auto& cache = imageCaches[key];
    if (!cache) cache = std::make_shared<V2ImageCache>();
    return cache;
}

}  // namespace zorvik
