#include "core/layertree/module_keys.h"

#include <algorithm>

#include "base/error.h"
#include "core/package/motion_error.h"

namespace zorvik {

const std::set<std::string>& supportedModuleKeys() {
    static const std::set<std::string> keys{
        "blinks",     "sprites", "warps",         "breathingLayers", "candleFlames", "flipbooks", "drifters",
        "foam",       "rainGlass", "swimmers",    "flocks",          "atmosphere",   "steam",     "twinkles",
        "shootingStars", "rays", "waterSurface", "waterRings",      "light",
    };
    return keys;
}

bool sceneModuleInUse(const SceneNode& scene, const std::string& key) { return scene.member(key).hasValue(); }

std::vector<std::string> unsupportedModuleKeys(const SceneNode& scene) {
    std::vector<std::string> unsupported;
    if (!scene.isObject()) return unsupported;
    const auto& supported = supportedModuleKeys();
    for (const auto& [key, value] : scene.objectValue()) {
        if (key == "id" || key == "loopSeconds" || supported.contains(key)) continue;
        if (value.hasValue()) unsupported.push_back(key);
    }
    std::sort(unsupported.begin(), unsupported.end());
    return unsupported;
}

void checkModuleKeys(const SceneNode& scene) {
    if (!unsupportedModuleKeys(scene).empty()) throw MotionError::unsupported();
}

namespace {

bool treeBuilds(const std::string& key, bool isV2) {
    static const std::set<std::string> keys{"id",       "loopSeconds", "sprites",      "blinks",   "atmosphere",
                                            "foam",     "waterRings",  "waterSurface", "light",    "shootingStars",
                                            "drifters", "flocks",      "steam",        "twinkles", "flipbooks"};
    return keys.contains(key) || (isV2 && (key == "rainGlass" || key == "swimmers"));
}

}  // namespace

std::vector<std::string> layerTreeUnsupportedModules(const SceneNode& scene, bool isV2) {
    std::vector<std::string> unsupported;
    if (!scene.isObject()) return unsupported;
    for (const auto& [key, value] : scene.objectValue())
        if (!treeBuilds(key, isV2) && value.hasValue()) unsupported.push_back(key);
    std::sort(unsupported.begin(), unsupported.end());
    return unsupported;
}

void checkLayerTreeModules(const SceneNode& scene, bool isV2) {
    const std::vector<std::string> unsupported = layerTreeUnsupportedModules(scene, isV2);
    if (unsupported.empty()) return;
    std::string list;
    for (const auto& key : unsupported) list += (list.empty() ? "" : ", ") + key;
    throw DomainError("Zorvik.V2", 1,
                      "Engine v2: unsupported authored modules: " + list + ". No effects were dropped.");
}

}  // namespace zorvik
