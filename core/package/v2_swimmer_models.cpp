#include "core/package/loaded_scene.h"
#include "core/package/v2_artwork_dp.h"
#include "core/simulations/v2_swimmer.h"

namespace zorvik {

std::vector<std::shared_ptr<const V2Swimmer>> V2Swimmer::models(const LoadedScene& scene) {
    const auto artwork = v2ArtworkDp(scene);
    if (!artwork) return {};
    const double width = artwork->width, height = artwork->height;
    const SceneManifest& manifest = scene.manifest();
    const SceneNode entries = manifest.scene.member("swimmers");
    if (!entries.isArray()) return {};

    // The declared pixel size of the asset a node names, when it names one.
    auto pixelSize = [&](const SceneNode& name) -> std::optional<Size> {
        if (!name.isString()) return std::nullopt;
        const auto asset = manifest.assets.find(name.stringValue());
        if (asset == manifest.assets.end()) return std::nullopt;
        return Size{static_cast<double>(asset->second.width), static_cast<double>(asset->second.height)};
    };
    std::vector<std::shared_ptr<const V2Swimmer>> models;
    for (const auto& entry : entries.arrayValue()) {
        const auto& files = entry.member("files").arrayValue();
        const Size frame = (files.empty() ? std::nullopt : pixelSize(files.front())).value_or(Size{1, 1});
        const auto fin = pixelSize(entry.member("tail").member("file"));
        models.push_back(std::make_shared<const V2Swimmer>(entry, fin, width, height, scene.loopSeconds(), frame));
    }
    return models;
}

}  // namespace zorvik
