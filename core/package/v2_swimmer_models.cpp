#include "core/package/loaded_scene.h"
#include "core/package/manifest_v2.h"
#include "core/simulations/v2_swimmer.h"

namespace zorvik {

std::vector<std::shared_ptr<const V2Swimmer>> V2Swimmer::models(const LoadedScene& scene) {
    const ManifestV2* v2 = scene.v2();
    if (!v2) return {};
    const SceneManifest& manifest = scene.manifest();
    const auto master = manifest.assets.find(manifest.background);
    if (master == manifest.assets.end() || master->second.width <= 0) return {};
    const double width = v2->referenceWidth;
    const double height =
        width * static_cast<double>(master->second.height) / static_cast<double>(master->second.width);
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
