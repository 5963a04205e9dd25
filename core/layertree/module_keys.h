#pragma once

#include <set>
#include <string>
#include <vector>

#include "core/package/json/scene_node.h"

namespace zorvik {

// The scene modules this engine can animate: the nineteen members a scene may use. Built once,
// thread-safely, on first use.
const std::set<std::string>& supportedModuleKeys();

// Whether the scene uses the module under `key`: a non-empty array, or any value that is neither
// an array nor null.
bool sceneModuleInUse(const SceneNode& scene, const std::string& key);

// The scene's members that name a module the engine does not know and are in use (a non-empty
// array, or any value that is neither an array nor null); "id" and "loopSeconds" are not modules.
// Sorted, so a message built from them never varies between runs. Empty for a scene that is not
// an object.
std::vector<std::string> unsupportedModuleKeys(const SceneNode& scene);

}  // namespace zorvik
