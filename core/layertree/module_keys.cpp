#include "core/layertree/module_keys.h"

#include <algorithm>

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

}  // namespace zorvik
