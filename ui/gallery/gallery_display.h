#pragma once

#include <optional>
#include <string>

#include "base/geometry.h"

namespace zorvik {

// One connected display as the gallery shows it.
struct GalleryDisplay {
    std::string id;    // the display key, also the key of the per-display theme setting
    std::string name;  // the display's own name
    Rect frame;        // points, X11 root coordinates (y down)
    double scale = 1;  // backing scale factor
    bool isMain = false;  // the first display listed
    std::optional<std::string> theme;  // what it shows or will show; none without a selected theme

    bool operator==(const GalleryDisplay&) const = default;
};

}  // namespace zorvik
