#pragma once

#include "base/geometry.h"
#include "core/json/scene_node.h"

namespace zorvik {

// Where the artwork lies in a viewport. View coordinates: origin top left, y downwards, points.
// Every renderer places artwork through these rules, so a scene looks the same on any display.
struct FocusGeometry {
    // The crop of an image (w, h) that fills a viewport of aspect W / H, centred on the focus
    // (u, v) as far as the artwork allows. Sizes must be positive.
    static Rect cropRect(Size image, Size viewport, Point focus);
    // The whole artwork in view points once the focus crop spans the viewport's width.
    static Rect frame(Size image, Size viewport, Point focus);
};

// The two placements of a version-1 scene, shared by the layer tree and the CPU compositor.
struct LegacyPlacement {
    // The artwork shown whole and centred.
    static Rect aspectFit(Size image, Size viewport);
    // The artwork covering the viewport, centred horizontally, its focus line focusV brought to
    // the viewport's middle as far as the artwork covers it.
    static Rect aspectFill(Size image, Size viewport, double focusV);
    // The phone background of the "desktop" node scaled to fill the viewport and centred, the
    // source artwork drawn at the same scale and shifted left by its crop offset.
    static Rect phoneReference(const SceneNode& desktop, Size viewport);
    // The "desktop" node's "focusV", 0.5 when absent or not a number.
    static double focusV(const SceneNode& desktop);
    // Points per dp of a scene with a "desktop" node: the artwork's dp width follows the source
    // size and the window's reference in phone dp. Entries that are not numbers read as 1.
    static double desktopPointsPerDp(const SceneNode& desktop, double artworkWidth);
    // Points per dp of a scene without a "desktop" node.
    static double phonePointsPerDp(double viewportWidth) { return viewportWidth / 412; }
};

}  // namespace zorvik
