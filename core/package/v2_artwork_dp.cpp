#include "core/package/v2_artwork_dp.h"

#include "core/package/loaded_scene.h"
#include "core/package/manifest_v2.h"

namespace zorvik {

std::optional<Size> v2ArtworkDp(const LoadedScene& scene) {
    const ManifestV2* v2 = scene.v2();
    if (!v2) return std::nullopt;
    const SceneManifest& manifest = scene.manifest();
    const auto master = manifest.assets.find(manifest.background);
    if (master == manifest.assets.end() || master->second.width <= 0) return std::nullopt;
    const double width = v2->referenceWidth;
    return Size{width, width * static_cast<double>(master->second.height) / static_cast<double>(master->second.width)};
}

}  // namespace zorvik
