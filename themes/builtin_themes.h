#pragma once

#include "themes/theme_writer.h"

namespace zorvik::themes {

// What a built-in theme may use beyond its painting, its water rings, blinks and light.
struct ThemeEffects {
    // Sprites, drifters, flocks, twinkles and particles: the layer tree's effect modules.
    bool treeModules = false;
};

// Each paints its master and cut-outs and fills its manifest's effect sections.
void paintSeasideDaisies(ThemeWriter& writer, const ThemeEffects& effects);
void paintJunglePond(ThemeWriter& writer, const ThemeEffects& effects);
void paintBlossomPeek(ThemeWriter& writer, const ThemeEffects& effects);
void paintFireflyLake(ThemeWriter& writer, const ThemeEffects& effects);

}  // namespace zorvik::themes
