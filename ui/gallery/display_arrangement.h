#pragma once

// The displays drawn to scale as tiles in a view of a given size: the union of their frames,
// scaled to fit with 3 points to spare and centred; each tile inset by 3 points. Frames are X11
// root coordinates (y down), so a display arranged above another is drawn above it as it is.

#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "ui/gallery/gallery_display.h"

namespace zorvik {

struct DisplayTile {
    std::string id;
    Rect rect;  // in the view, y down, after the inset
    bool selected = false;  // the thick accent border
    std::string help;       // "<name> — <w> × <h>, scale <percent> %"
};

// No tiles when the union of the frames is empty.
std::vector<DisplayTile> arrangeDisplays(const std::vector<GalleryDisplay>& displays,
                                         const std::optional<std::string>& selected, Size view);

}  // namespace zorvik
