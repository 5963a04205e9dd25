#pragma once

// Moving pieces of a scene handed to a host as plain values, so it can show them as layers of
// their own above or below a CPU frame instead of having them drawn into it. Each value owns
// nothing but its image; all geometry is in view points, origin top left, y down.

#include <cstdint>

#include "base/geometry.h"
#include "platform/graphics/image.h"

namespace zorvik {

// One eye of a blink: the closed-eye patch shown through a soft lid band inside a clip.
struct BlinkPresentation {
    ImageRef image;   // the blink's closed-eye patch
    Rect clip;        // the eye's layer, already moved by the artwork's warp at the time
    Rect imageFrame;  // the patch inside the clip, in the clip's own coordinates
    // The lid band's top and bottom as fractions of the patch height from its top; they may lie
    // outside 0…1 while the lid enters or leaves the patch.
    double gradientStart = 0;
    double gradientEnd = 0;
    bool hidden = true;  // the eye is open enough that nothing shows
};

// The water surface's moving patch or one firefly sprite.
struct EffectPresentation {
    // The stacking band a host puts the layer in; the raw values are part of the interface.
    enum class Position : std::uint8_t { water = 0, behindSprites = 1, foreground = 2 };

    ImageRef image;
    Rect frame;
    Rect clip;
    float opacity = 1;  // 0…1
    Position position = Position::foreground;
};

}  // namespace zorvik
