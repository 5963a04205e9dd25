// Soft light in the sky and over the scene: twinkles that pulse in place, shooting stars that
// cross once per period, and steam puffs that rise and fade. Twinkles and shooting stars of a
// version-2 scene may belong to the sky layer, drawn right over the artwork before everything
// that stands in front of the sky; all others are drawn late, with the steam.

#include <cmath>
#include <utility>
#include <vector>

#include "core/reference/module_numbers.h"
#include "core/reference/scene_renderer.h"
#include "core/simulations/v2_particle_images.h"
#include "core/simulations/v2_particles.h"

namespace zorvik {

namespace {

// A version-2 plume holds at most 20 puffs; a version-1 one is cut at eight times that.
constexpr std::int64_t kVersion2PuffLimit = 20;

bool onSkyLayer(const SceneNode& entry) {
    const SceneNode layer = entry.member("layer");
    return layer.isString() && layer.stringValue() == "sky";
}

// Steam glow colours (0xAARRGGBB of a warm white) and their locations.
const std::vector<double> kSteamColors{0xB4F3EEE4, 0x46F3EEE4, 0x00F3EEE4};
const std::vector<double> kSteamLocations{0, 0.4, 1};
const std::vector<double> kBoldSteamColors{0xC8F3EEE4, 0x70F3EEE4, 0x00F3EEE4};
const std::vector<double> kBoldSteamLocations{0, 0.55, 1};

// The pale blue white of a shooting star's streak and head.
Color starColor(double alpha) { return {220.0 / 255, 235.0 / 255, 1, alpha}; }

}  // namespace

void SceneRenderer::drawSkyLayer(BitmapContext& context, const Rect& artwork, double time) {
    if (!scene->v2()) return;  // version 1 has no sky layer: its stars are drawn with the steam
    const SceneNode& node = scene->manifest().scene;
    for (const SceneNode& twinkle : node.member("twinkles").arrayValue())
        if (onSkyLayer(twinkle)) drawTwinkle(context, twinkle, artwork, time);
    for (const SceneNode& star : node.member("shootingStars").arrayValue())
        if (onSkyLayer(star)) drawShootingStar(context, star, artwork, time);
    drawDrifters(context, true, artwork, time);
}

void SceneRenderer::drawSteamAndStars(BitmapContext& context, const Rect& artwork, double time) {
    const SceneNode& node = scene->manifest().scene;
    const double loop = loopSeconds();
    for (const SceneNode& plume : node.member("steam").arrayValue()) {
        const int puffs = static_cast<int>(moduleCount(plume.number("volumes", 7), kVersion2PuffLimit));
        const bool bold = plume.boolean("bold", false);
        for (int i = 0; i < puffs; ++i) {
            const V2Particles::SteamVolume puff = V2Particles::steamVolume(plume, i, time, loop, artwork);
            drawGlow(context, bold ? kBoldSteamColors : kSteamColors, bold ? kBoldSteamLocations : kSteamLocations,
                     puff.x, puff.y, puff.width, puff.height, puff.alpha, puff.angle);
        }
    }
    const bool layered = scene->v2() != nullptr;
    for (const SceneNode& twinkle : node.member("twinkles").arrayValue())
        if (!layered || !onSkyLayer(twinkle)) drawTwinkle(context, twinkle, artwork, time);
    for (const SceneNode& star : node.member("shootingStars").arrayValue())
        if (!layered || !onSkyLayer(star)) drawShootingStar(context, star, artwork, time);
}

void SceneRenderer::drawTwinkle(BitmapContext& context, const SceneNode& entry, const Rect& artwork, double time) {
    const double x = artwork.minX() + entry.number("u", 0) * artwork.width;
    const double y = artwork.minY() + entry.number("v", 0) * artwork.height;
    const double brightness = V2Particles::twinkleAlpha(entry, time, loopSeconds());
    const double size = entry.number("sizeDp", 1.1) * density;
    const V2Particles::GlowColors colours = V2Particles::glowColors(entry);
    const double glow = 3.8 * size;
    drawGlow(context, {colours.colors.begin(), colours.colors.end()}, {0, 0.23, 1}, x, y, glow, glow,
             brightness * 205 / 255, 0);
    context.saveGState();
    context.setFillColor(sceneColor(colours.core, brightness * 230 / 255));
    const double core = 0.33 * size;
    context.fillEllipse({x - core, y - core, 2 * core, 2 * core});
    context.restoreGState();
}

void SceneRenderer::drawShootingStar(BitmapContext& context, const SceneNode& entry, const Rect& artwork,
                                     double time) {
    const std::optional<double> progress = V2Particles::shootingStarProgress(entry, time, loopSeconds());
    if (!progress) return;
    const double q = *progress;
    const double fade = smoothstep(q / 0.12) * smoothstep((1 - q) / 0.28);
    if (!(fade > 0)) return;

    const double fromU = entry.number("fromU", 0), fromV = entry.number("fromV", 0);
    const Point start{artwork.minX() + fromU * artwork.width, artwork.minY() + fromV * artwork.height};
    const Point travel{(entry.number("toU", 0) - fromU) * artwork.width,
                       (entry.number("toV", 0) - fromV) * artwork.height};
    const auto at = [&](double s) { return Point{start.x + s * travel.x, start.y + s * travel.y}; };

    context.saveGState();
    context.setLineCap(LineCap::round);
    const double tail = std::min(q, 0.16);
    for (int i = 0; i < 12; ++i) {
        const Point a = at(q - tail + tail * i / 12), b = at(q - tail + tail * (i + 1) / 12);
        const double weight = fade * (i + 1) * (i + 1) / 144;
        for (const auto& [width, alpha] : {std::pair{4.0, 27.0}, std::pair{0.9, 225.0}}) {
            context.setLineWidth(width * density);
            context.setStrokeColor(starColor(weight * alpha / 255));
            context.beginPath();
            context.moveTo(a.x, a.y);
            context.addLineTo(b.x, b.y);
            context.strokePath();
        }
    }
    const Point head = at(q);
    const double radius = 1.1 * density;
    context.setFillColor(starColor(fade * 235 / 255));
    context.fillEllipse({head.x - radius, head.y - radius, 2 * radius, 2 * radius});
    context.restoreGState();
}

}  // namespace zorvik
