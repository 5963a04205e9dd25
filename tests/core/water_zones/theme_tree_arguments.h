#pragma once

// What builds a theme's layer tree at one size: the theme's own still and the standard zone
// services, at the current host time. `resources` must outlive the tree.

#include <memory>

#include "base/host_time.h"
#include "core/layertree/desktop_theme.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/layertree/v2_scene_resources.h"

namespace zorvik::testing {

inline V2LayerTree::Arguments themeTreeArguments(const std::shared_ptr<DesktopTheme>& theme, int width, int height,
                                                 V2SceneResources& resources) {
    V2LayerTree::Arguments a;
    a.theme = theme;
    a.still = V2LayerTree::stillImage(*theme, false, width, height, 1);
    a.resources = &resources;
    a.width = width;
    a.height = height;
    a.epoch = hostTime();
    a.services = V2ZoneServices::standard();
    return a;
}

}  // namespace zorvik::testing
