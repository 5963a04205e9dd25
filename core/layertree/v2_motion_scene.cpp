#include "core/layertree/v2_motion.h"
#include "core/package/loaded_scene.h"
#include "core/package/manifest_v2.h"

namespace zorvik {

V2Motion::Facts V2Motion::Facts::of(const LoadedScene& scene) {
    const SceneManifest& manifest = scene.manifest();
    Facts facts;
    facts.scene = manifest.scene;
    facts.loopSeconds = scene.loopSeconds();
    facts.period = scene.period();
    // A validated manifest always lists its background; a zero size would only place nothing.
    if (const auto asset = manifest.assets.find(manifest.background); asset != manifest.assets.end())
        facts.artwork = {static_cast<double>(asset->second.width), static_cast<double>(asset->second.height)};
    if (const ManifestV2* v2 = scene.v2()) {
        facts.isV2 = true;
        facts.focus = v2->focus;
        facts.referenceWidth = v2->referenceWidth;
    } else {
        facts.desktop = manifest.desktop;
    }
    return facts;
}

V2Motion::V2Motion(std::shared_ptr<const LoadedScene> scene, Size size, bool fit, V2Tuning tuning)
    : V2Motion(Facts::of(*scene), size, fit, tuning) {
    scene_ = std::move(scene);
}

}  // namespace zorvik
