#pragma once

// What a layer tree's construction reads besides the tree's own fields; private to the tree's
// source files.

#include <array>
#include <filesystem>
#include <memory>

#include "core/layertree/desktop_theme.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/package/loaded_scene.h"

namespace zorvik {

struct V2LayerTree::Build {
    const DesktopTheme& theme;
    const LoadedScene& scene;
    const ManifestV2* v2;
    SceneNode node;  // the manifest's "scene"
    ImageRef still;
    std::filesystem::path flowURL;
    V2SceneResources* resources;
    double scale;
    V2Tuning tuning;
    bool metalFireflyZones;
    bool rainEnabled;
    // Filled while building: the motion every writer shares, and the two sky layers.
    std::shared_ptr<const V2Motion> motion = nullptr;
    SurfaceRef backdrop = nullptr;  // the artwork layer's surface of the still, when it is one in memory
    LayerRef skyStars = nullptr;
    LayerRef skyDrifters = nullptr;
    std::array<double, 121> loopTimes{};
};

// The scene image of that name; MotionError invalid when the scene has none.
ImageRef sceneImage(const LoadedScene& scene, const std::string& name);

// The common fade rule of the per-tick writers: with guards on and the call not forced, an
// element whose new opacity is 0 while its layer already shows 0 is skipped whole, so a faded
// element costs one read.
bool skipFaded(const Layer& layer, double opacity, bool forced);

}  // namespace zorvik
