#include "core/package/loaded_scene.h"
#include "core/package/manifest_v2.h"
#include "core/package/v2_artwork_dp.h"
#include "core/simulations/v2_rain_glass.h"

namespace zorvik {

std::vector<V2RainGlass> V2RainGlass::models(const LoadedScene& scene) {
    const auto artwork = v2ArtworkDp(scene);
    if (!artwork) return {};
    const SceneNode entries = scene.manifest().scene.member("rainGlass");
    if (!entries.isArray()) return {};
    std::vector<V2RainGlass> models;
    models.reserve(entries.arrayValue().size());
    for (const auto& entry : entries.arrayValue())
        models.emplace_back(entry, artwork->width, artwork->height, scene.v2()->period);
    return models;
}

}  // namespace zorvik
