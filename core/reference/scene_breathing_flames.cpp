// Breathing layers and candle flames: cut-out patches of the artwork drawn through a deformed
// grid, a sleeping chest that rises with the breath and a flame that leans and stretches with
// its flicker. Every term runs whole cycles per scene loop.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/reference/scene_renderer.h"

namespace zorvik {

namespace {

constexpr int kBreathColumns = 32;
constexpr int kBreathRows = 16;
constexpr int kFlameColumns = 6;
constexpr int kFlameRows = 10;
// The side of the chest over which the lift eases to nothing, as a share of its width.
constexpr double kChestEase = 0.24;

double smooth(double a) {
    a = std::clamp(a, 0.0, 1.0);
    return a * a * (3 - 2 * a);
}

// The image named by the entry's "res"; none when the package has no such image.
ImageRef entryImage(const LoadedScene& scene, const SceneNode& entry) {
    const auto found = scene.images().find(entry.member("res").stringValue());
    return found == scene.images().end() ? nullptr : found->second;
}

}  // namespace

Point SceneRenderer::breathingPoint(const SceneNode& entry, double u, double v, const Rect& region, const Rect& chest,
                                    double time, const Rect& artwork) const {
    const double x = region.x + u * region.width;
    double y = region.y + v * region.height;
    if (chest.minX() < x && x < chest.maxX() && chest.minY() <= y && y < chest.maxY()) {
        const double p = fract(time / loopSeconds());
        double breath = 0.5 - 0.5 * std::cos(entry.number("cyclesPerLoop", 3) * tau * p);
        const double sighAt = entry.number("sighAt", 0.6);
        if (sighAt >= 0) {
            const double sigma = fract(p - sighAt) / 0.24;
            if (sigma < 1) breath += 0.4 * std::pow(std::sin(std::numbers::pi * sigma), 2);
        }
        const double rows = chest.maxY() - chest.minY(), columns = chest.maxX() - chest.minX();
        const double fall = smooth((chest.maxY() - y) / rows);  // 1 at the chest's top, 0 at its bottom
        const double q = (x - chest.minX()) / columns;
        const double sides = smooth(std::min(q, 1 - q) / kChestEase);
        y -= entry.number("rise", 0) * breath * fall * sides;
    }
    return {artwork.minX() + x * artwork.width, artwork.minY() + y * artwork.height};
}

void SceneRenderer::drawBreathingLayers(BitmapContext& context, const Rect& artwork, double width, double height,
                                        double time) {
    for (const SceneNode& entry : scene->manifest().scene.member("breathingLayers").arrayValue()) {
        if (!entry.isObject()) continue;
        const ImageRef image = entryImage(*scene, entry);
        if (!image) continue;
        const Rect region = entry.member("region").regionRect();
        const Rect chest = entry.member("chest").regionRect();
        // A grid with a point that is not finite covers nothing, so such an entry draws nothing.
        drawThroughMesh(
            image, context, kBreathColumns, kBreathRows,
            [&](double u, double v) { return breathingPoint(entry, u, v, region, chest, time, artwork); }, width,
            height);
    }
}

Point SceneRenderer::flamePoint(const SceneNode& entry, double u, double v, const Rect& region, const Rect& artwork,
                                double lean, double stretch) {
    const double x = region.x + u * region.width;
    const double y = region.y + v * region.height;
    const double wick = entry.number("wickV", 0);
    // A flame whose wick sits at its region's top has no height and stays as drawn; the ratio
    // would be 0 / 0 on the tip row.
    const double height = wick - region.y;
    const double w = height == 0 ? 0 : std::pow(std::clamp((wick - y) / height, 0.0, 1.0), 1.5);
    return {artwork.minX() + x * artwork.width + lean * w, artwork.minY() + y * artwork.height - stretch * w};
}

void SceneRenderer::drawCandleFlames(BitmapContext& context, const Rect& artwork, double width, double height,
                                     double time) {
    static const std::vector<double> glowColors{0x70FFC56C, 0x22FFB854, 0x00FFB854};
    static const std::vector<double> glowLocations{0, 0.35, 1};
    for (const SceneNode& entry : scene->manifest().scene.member("candleFlames").arrayValue()) {
        if (!entry.isObject()) continue;
        const ImageRef image = entryImage(*scene, entry);
        if (!image) continue;
        const Rect region = entry.member("region").regionRect();
        const double phi = fract(time / loopSeconds()) * tau;
        const double flicker =
            0.62 * std::sin(7 * phi) + 0.26 * std::sin(17 * phi + 0.8) + 0.12 * std::sin(29 * phi + 1.7);
        const double wickU = entry.number("wickU", 0), wickV = entry.number("wickV", 0);
        const double flame = (wickV - region.y) * artwork.height;
        const double lean = flicker * flame * entry.number("leanFraction", 0.12);
        const double stretch = std::sin(11 * phi + 0.4) * flame * entry.number("stretchFraction", 0.065);
        const double glowX = artwork.minX() + wickU * artwork.width + 0.3 * lean;
        const double glowY = artwork.minY() + wickV * artwork.height - 0.3 * flame;
        // Version-1 numbers are not validated: a flame that cannot be placed is left out whole.
        if (!std::isfinite(glowX) || !std::isfinite(glowY) || !std::isfinite(stretch)) continue;
        // drawGlow draws nothing for radii that are not positive: no glow for a flat or
        // upside-down flame.
        drawGlow(context, glowColors, glowLocations, glowX, glowY, 2.3 * flame, 2.5 * flame,
                 (100 + 38 * flicker) / 255, 0);
        drawThroughMesh(
            image, context, kFlameColumns, kFlameRows,
            [&](double u, double v) { return flamePoint(entry, u, v, region, artwork, lean, stretch); }, width,
            height);
    }
}

}  // namespace zorvik
