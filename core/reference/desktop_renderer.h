#pragma once

// A second road to a theme's pictures beside the layer tree: the reference renderer draws the still
// and the frame's moving modules, and hands the pieces a host shows as layers of their own
// (blinks, sprites, the water patch, fireflies) out as presentations. Nothing in the application
// uses it; the wallpaper is the layer tree's.

#include <memory>
#include <optional>
#include <vector>

#include "base/geometry.h"
#include "core/layertree/desktop_theme.h"
#include "core/reference/scene_renderer.h"
#include "platform/graphics/bitmap_context.h"

namespace zorvik {

// Geometry is in view points, origin top left, y down. One thread at a time: the wrapped
// compositor keeps image caches, the rain and swimmer models and the signature emitter.
class DesktopRenderer {
public:
    DesktopRenderer(std::shared_ptr<DesktopTheme> theme, bool fitArtwork);

    // The master on black at round(width × scale) × round(height × scale) pixels (sRGB, alpha
    // last, premultiplied); a fitted artwork stands on the theme's static backdrop. Throws
    // MotionError export without the master or when the bitmap or image cannot be made.
    ImageRef renderStill(double width, double height, double scale);
    // The moving modules at scene time `time` into a context already flipped to view points;
    // nothing once the master is released. Throws the error a module pass stored, after every
    // pass ran.
    void draw(BitmapContext& context, double width, double height, double time);
    // The water surface's bands, ripples and waves (its moving patch is an effect presentation).
    void drawWaterSurface(BitmapContext& context, double width, double height, double time);
    // The water surface's rect, integral and inside the view; none without a water surface.
    std::optional<Rect> waterSurfaceRect(double width, double height) const;
    // What changes at the time apart from blinks, sprites, fireflies and the water surface.
    std::vector<Rect> dirtyRegions(double width, double height, double time);

    std::vector<BlinkPresentation> blinkPresentations(double width, double height, double time);
    std::vector<EffectPresentation> effectPresentations(double width, double height, double time, double scale);
    std::vector<SpritePresentation> spritePresentations(double width, double height, double time);
    LightTint lightTint(double time) const;
    Rect artworkRect(double width, double height) const;
    double pointsPerDp(double width, double height) const;
    // A complete CPU frame of the scene, as the compositor renders it.
    ImageRef render(double width, double height, double time);

    SceneRenderer& renderer() { return renderer_; }
    const std::shared_ptr<DesktopTheme>& theme() const { return theme_; }

private:
    std::shared_ptr<DesktopTheme> theme_;
    SceneRenderer renderer_;
};

}  // namespace zorvik
