#pragma once

#include "themes/theme_writer.h"

namespace zorvik::themes {

// Which moving parts the package holds besides its water rings.
struct SeasideEffects {
    bool sprites = false;
    bool drifters = false;
    bool twinkles = false;
    bool flocks = false;
};

// Paints the master and cut-outs and fills the manifest's effect sections.
void paintSeasideDaisies(ThemeWriter& writer, const SeasideEffects& effects);

}  // namespace zorvik::themes
