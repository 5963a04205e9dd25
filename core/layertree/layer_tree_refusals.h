#pragma once

#include <string_view>
#include <vector>

#include "core/json/scene_node.h"

namespace zorvik {

class LoadedScene;

// What a layer tree refuses of a package, all of it judged before the tree builds anything. The
// tree runs these refusals first thing, and the install road (the library's validation,
// zv-validate) runs the same ones, so a package that is installed is one that plays: neither
// side can refuse what the other lets through, and both say it in the same words.

// The package as a refusal looks at it.
struct LayerTreeScene {
    const LoadedScene& scene;
    const SceneNode& node;  // the manifest's scene
    bool isV2;
    bool sceneGrid;  // the tree runs on a scene grid; the keyframed fallbacks draw less
};

struct LayerTreeRefusal {
    // What is refused, in an author's words, to follow "The layer tree refuses ".
    std::string_view what;
    // Throws the tree's error when the scene holds what this refusal is about.
    void (*check)(const LayerTreeScene& scene);
};

// Every refusal, in the order they are judged.
const std::vector<LayerTreeRefusal>& layerTreeRefusals();

// Runs the refusals in order; the first that applies throws its error, and `refused`, when
// given, is pointed at it before the throw.
void checkLayerTreeAccepts(const LoadedScene& scene, bool sceneGrid, const LayerTreeRefusal** refused = nullptr);
// The same for a tree of the kind the application builds: every version-2 tree runs on a scene
// grid, no version-1 tree does.
void checkLayerTreeAccepts(const LoadedScene& scene, const LayerTreeRefusal** refused = nullptr);

}  // namespace zorvik
