#pragma once

#include <set>
#include <string>
#include <vector>

#include "core/json/scene_node.h"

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
// The module-key check of every package that enters the system: MotionError unsupported when the
// list above is not empty.
void checkModuleKeys(const SceneNode& scene);

// The layer tree builds fewer modules than the CPU compositor draws: warps, rays, breathing layers
// and candle flames only the compositor draws, and rain on glass and swimmers come only with a
// version-2 scene. The first of a tree's refusals (layer_tree_refusals.h).

// The members in use that a tree of this scene cannot build, sorted.
std::vector<std::string> layerTreeUnsupportedModules(const SceneNode& scene, bool isV2);
// Throws DomainError ("Zorvik.V2", 1) "Engine v2: unsupported authored modules: <keys>. No
// effects were dropped." when the list above is not empty.
void checkLayerTreeModules(const SceneNode& scene, bool isV2);

}  // namespace zorvik
