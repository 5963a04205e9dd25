#include "core/package/loaded_scene.h"
#include "core/package/manifest_v2.h"
#include "core/simulations/v2_rain_glass.h"

namespace zorvik {

std::vector<V2RainGlass> V2RainGlass::models(const LoadedScene& scene) {
    const ManifestV2* v2 = scene.v2();
    if (!v2) return {};
    const SceneManifest& manifest = scene.manifest();
    const auto master = manifest.assets.find(manifest.background);
    if (master == manifest.assets.end() || master->second.width <= 0) return {};
    const double width = v2->referenceWidth;
    const double height =
        width * static_cast<double>(master->second.height) / static_cast<double>(master->second.width);
    const SceneNode entries = manifest.scene.member("rainGlass");
    if (!entries.isArray()) return {};
    std::vector<V2RainGlass> models;
    models.reserve(entries.arrayValue().size());
    for (const auto& entry : entries.arrayValue()) models.emplace_back(entry, width, height, v2->period);
    return models;
}

}  // namespace zorvik
