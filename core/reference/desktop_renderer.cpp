/*
 * Wraps one SceneRenderer built on the theme's loaded scene and drives it in two ways. renderStill
 * paints the master, over the static backdrop when the artwork is fitted, into a fresh black
 * bitmap. draw and drawWaterSurface paint the moving passes onto a context the caller supplies,
 * after setting the renderer's density from the current view because the passes read it. The
 * remaining methods forward to the same renderer, so every call shares its caches and models.
 */
#include "core/reference/desktop_renderer.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "base/motion_error.h"

namespace zorvik {

namespace {

// Cairo's largest image side.
constexpr double kMaxStillSide = 32767;

}  // namespace

DesktopRenderer::DesktopRenderer(std::shared_ptr<DesktopTheme> theme, bool fitArtwork)
    : theme_(std::move(theme)), renderer_(theme_->scene()) {
    renderer_.fitArtwork = fitArtwork;
}

ImageRef DesktopRenderer::renderStill(double width, double height, double scale) {
    // Pixel sizes are rounded, not truncated: a 1440 × 900 view at scale 2 gives 2880 × 1800,
    // while 0.3 points at scale 1.5 rounds 0.45 down to 0 and fails the range test below.
    const double pixelWidth = std::round(width * scale), pixelHeight = std::round(height * scale);
    const LoadedScene& scene = *renderer_.scene;
    const auto found = scene.images().find(scene.manifest().background);
    if (found == scene.images().end()) throw MotionError::exportFailed();
    // Outside this range no bitmap can be made (NaN fails the test too).
    if (!(pixelWidth >= 1 && pixelWidth <= kMaxStillSide && pixelHeight >= 1 && pixelHeight <= kMaxStillSide))
        throw MotionError::exportFailed();
    try {
        BitmapContext context(static_cast<int>(pixelWidth), static_cast<int>(pixelHeight),
                              BitmapLayout::rgbaPremultipliedLast, ColorSpace::sRGB());
        context.setFillColor({0, 0, 0, 1});
        context.fillRect({0, 0, pixelWidth, pixelHeight});
        // Together with the scale below, this maps view point (x, y) to (scale·x, pixelHeight −
        // scale·y), so for a 900-point view at scale 2 view y 0 lands on device y 1800 and view y
        // 900 on device y 0.
        context.translate(0, pixelHeight);
        context.scale(scale, -scale);
        context.setInterpolationQuality(InterpolationQuality::high);
        const Rect artwork = renderer_.artworkRect(width, height);
        if (renderer_.fitArtwork && theme_->hasStaticBackdrop()) {
            // The backdrop fills the bars a fitted artwork leaves: as tall as the artwork, at least
            // as wide as the view, centred on it.
            const Image& backdrop = *theme_->staticBackdrop();
            // Example: an artwork 900 points tall and a 1920 × 1080 backdrop give 900 × 1920 /
            // 1080 = 1600 points, which wins over a 1440-point view and is centred on the
            // artwork's middle.
            const double backdropWidth =
                std::max(width, artwork.height * backdrop.width() / static_cast<double>(backdrop.height()));
            renderer_.drawImage(context, backdrop,
                                {artwork.midX() - backdropWidth / 2, artwork.minY(), backdropWidth, artwork.height});
        }
        renderer_.drawImage(context, *found->second, artwork);
        return context.makeImage();
    } catch (const GraphicsError&) {
        throw MotionError::exportFailed();
    }
}

void DesktopRenderer::draw(BitmapContext& context, double width, double height, double time) {
    const LoadedScene& scene = *renderer_.scene;
    // Returns before the state is saved, so there is nothing to restore.
    if (!scene.images().contains(scene.manifest().background)) return;  // released once the stills exist
    SceneRenderer& r = renderer_;
    context.saveGState();
    context.setInterpolationQuality(InterpolationQuality::high);
    context.clipToRect({0, 0, width, height});
    const Rect a = r.artworkRect(width, height);
    // Density is refreshed from this view before any pass runs, because every pass scales its
    // sizes by it.
    r.density = r.pointsPerDp(width, height, a);
    // Cleared so that an error kept from an earlier frame is not rethrown; passes store their
    // failure here instead of throwing, which lets every later pass still run.
    r.renderingError = nullptr;

    // The compositor's order without the artwork, the water surface, blinks, sprites, fireflies
    // and the light: those are the still's, the water pass's or a host's layers.
    r.drawSwimmers(context, true, a, time);
    r.drawSkyLayer(context, a, time);
    r.drawBreathingLayers(context, a, width, height, time);
    r.drawFlipbooks(context, false, a, time);
    r.drawSwimmers(context, false, a, time);
    r.drawAtmosphere(context, true, false, a, time);
    r.drawDrifters(context, false, a, time);
    r.drawFoam(context, a, time);
    r.drawWaterRings(context, a, time);
    r.drawSignature(context, width, height, time);
    r.drawRainGlass(context, a, time);
    r.drawCandleFlames(context, a, width, height, time);
    r.drawSteamAndStars(context, a, time);
    r.drawRainStreaks(context, a, time);
    r.drawFlipbooks(context, true, a, time);
    r.drawAtmosphere(context, false, false, a, time);
    r.drawFlocks(context, a, time);
    r.drawRays(context, a, width, height, time);
    r.drawForeground(context, width, height);

    // The state is restored before rethrowing, so the caller's context stays balanced even when a
    // pass failed.
    context.restoreGState();
    if (r.renderingError) std::rethrow_exception(r.renderingError);
}

void DesktopRenderer::drawWaterSurface(BitmapContext& context, double width, double height, double time) {
    context.saveGState();
    context.setInterpolationQuality(InterpolationQuality::high);
    const Rect artwork = renderer_.artworkRect(width, height);
    renderer_.density = renderer_.pointsPerDp(width, height, artwork);
    renderer_.drawWaterSurface(context, false, artwork, time);
    context.restoreGState();
}

std::optional<Rect> DesktopRenderer::waterSurfaceRect(double width, double height) const {
    const SceneNode water = renderer_.scene->manifest().scene.member("waterSurface");
    if (water.isNull()) return std::nullopt;
    // The water region is placed against the artwork, made integral and clipped to the view; a
    // water surface lying wholly outside the view gives none.
    const Rect r = intersection(integral(SceneRenderer::region(water.member("region"), artworkRect(width, height))),
                                {0, 0, width, height});
    if (r.isEmpty()) return std::nullopt;
    return r;
}

std::vector<Rect> DesktopRenderer::dirtyRegions(double width, double height, double time) {
    return renderer_.dirtyRegions(width, height, time, false, false, false);
}

std::vector<BlinkPresentation> DesktopRenderer::blinkPresentations(double width, double height, double time) {
    return renderer_.blinkPresentations(width, height, time);
}

std::vector<EffectPresentation> DesktopRenderer::effectPresentations(double width, double height, double time,
                                                                     double scale) {
    return renderer_.effectPresentations(width, height, time, scale);
}

std::vector<SpritePresentation> DesktopRenderer::spritePresentations(double width, double height, double time) {
    return renderer_.spritePresentations(width, height, time);
}

LightTint DesktopRenderer::lightTint(double time) const { return renderer_.lightTint(time); }

Rect DesktopRenderer::artworkRect(double width, double height) const { return renderer_.artworkRect(width, height); }

double DesktopRenderer::pointsPerDp(double width, double height) const {
    return renderer_.pointsPerDp(width, height, renderer_.artworkRect(width, height));
}

ImageRef DesktopRenderer::render(double width, double height, double time) {
    return renderer_.render(width, height, time);
}

}  // namespace zorvik
