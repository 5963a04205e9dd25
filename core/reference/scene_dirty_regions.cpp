// Dirty regions: which rects of the view a frame at a time changes, so a host redraws only
// those. Everything comes from the manifest, the seeded samples and the models; nothing is drawn.

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/constants.h"
#include "core/layertree/v2_version1_ranges.h"
#include "core/reference/module_numbers.h"
#include "core/reference/scene_renderer.h"
#include "core/simulations/v2_particles.h"
#include "core/simulations/v2_rain_glass.h"
#include "core/simulations/v2_swimmer.h"

namespace zorvik {

namespace {

// A module whose member is missing, null or an empty array has nothing to list.
bool present(const SceneNode& member) { return !member.isNull() && !(member.isArray() && member.arrayValue().empty()); }

}  // namespace

// Builds the list of rects that change at this time for a view of this size, with one rect per
// changing element, so rects may overlap. The three flags leave out sprites, blinks, or effects.
// Effects are the fireflies and the water surface. An element whose padded rect falls wholly
// outside the view adds nothing.
std::vector<Rect> SceneRenderer::dirtyRegions(double width, double height, double time, bool includeSprites,
                                              bool includeBlinks, bool includeEffects) {
    const Rect view{0, 0, width, height};
    const Rect artwork = artworkRect(width, height);
    const double d = pointsPerDp(width, height, artwork);
    const double loop = loopSeconds();
    const SceneNode& sceneNode = scene->manifest().scene;
    // Unvalidated entries the layer tree would refuse for their counts or seeds are left out.
    const auto inRange = [&](const char* section, const SceneNode& entry) {
        // Version-2 scenes take every entry; other entries are checked against the loop length by
        // version1EntryInRange.
        return scene->v2() || version1EntryInRange(section, entry, loop);
    };

    std::vector<Rect> regions;
    const auto add = [&](const Rect& rect) {
        // Each rect is grown by 2 points and made integral before it is clipped to the view. A
        // rect that ends up empty after clipping is not kept.
        const Rect finished = intersection(integral(outset(rect, 2)), view);
        if (!finished.isEmpty()) regions.push_back(finished);
    };

    // Amplitudes are summed as absolute values, so opposite-signed warps still widen the margin.
    // For example, warps of 3 dp and -2 dp at d = 2 give a margin of 2 * 2 * 5 = 20 points on
    // every side of a blink patch.
    double amplitudes = 0;
    for (const SceneNode& warp : sceneNode.member("warps").arrayValue())
        amplitudes += std::abs(warp.number("amplitudeDp", 0));
    const double warpMargin = 2 * d * amplitudes;

    // This uses the same 0.005 closure threshold below which drawBlinks skips a blink, so a blink
    // is listed exactly when it is drawn.
    if (includeBlinks)
        for (const SceneNode& blink : sceneNode.member("blinks").arrayValue())
            if (blinkClosure(blink, time) > 0.005)
                add(outset(region(blink.member("closedPatch"), artwork), warpMargin));

    // Each frame is the bounding box of the sprite after its rotation, flip and breathing scale.
    if (includeSprites)
        for (const SpritePresentation& sprite : spritePresentations(width, height, time)) add(sprite.frame());

    // A non-firefly atmosphere entry dirties its whole region. A firefly dirties only each
    // particle's glow box, clipped to that region.
    for (const SceneNode& entry : sceneNode.member("atmosphere").arrayValue()) {
        const bool firefly = entry.member("kind").stringValue() == "FIREFLY";
        if (firefly && !includeEffects) continue;
        const Rect r = region(entry.member("region"), artwork);
        if (!firefly) {
            add(r);
            continue;
        }
        if (!inRange("atmosphere", entry)) continue;
        // Each particle reads five samples. s[1] sets its size, s[2] its sway phase, and s[3] and
        // s[4] its position. The count is bounded by kParticleCountLimit.
        const std::int64_t count = moduleCount(entry.number("count", 0), kParticleCountLimit);
        const double phase = fract(entry.number("cyclesPerLoop", 1) * time / loop);
        const std::vector<double>& samples = randomSamples(moduleSeed(entry.number("seed", 1), 1), 5 * count);
        const double size = entry.number("sizeDp", 0) * d;
        for (std::int64_t i = 0; i < count; ++i) {
            const double* s = &samples[5 * static_cast<std::size_t>(i)];
            // A position sample of 0.5 puts the centre at 0.84 * 0.5 + 0.08 = 0.5 of the region.
            // The sine and cosine then sway it by up to 4% of the width and 2.5% of the height.
            const double angle = (s[2] + phase) * tau;
            // For example, sizeDp 4 at d = 2 with s[1] = 0 gives 8 * 0.5 * 3.6 = 14.4 points.
            const double radius = size * (0.75 * s[1] + 0.5) * 3.6;  // the glow's
            const double x = r.minX() + r.width * (0.84 * s[3] + 0.08) + std::sin(angle) * 0.04 * r.width;
            const double y =
                r.minY() + r.height * (0.84 * s[4] + 0.08) + 0.025 * r.height * std::cos(angle + tau * s[2]);
            add(intersection({x - radius, y - radius, 2 * radius, 2 * radius}, r));
        }
    }

    // Foam strokes as the foam pass places them, grown by more than half the wider stroke.
    for (const SceneNode& entry : sceneNode.member("foam").arrayValue()) {
        if (!inRange("foam", entry)) continue;
        const std::int64_t count = moduleCount(entry.number("count", 0), kFoamCountLimit);
        for (std::int64_t k = 0; k < count; ++k) {
            const FoamStroke stroke = foamStroke(entry, k, artwork, time, d);
            const double length = stroke.length;
            // For example, a stroke of length 100 at d = 2 gives a rect 112 wide and 18 tall. It
            // runs from centre.x - 56 and from centre.y - 12 down to centre.y + 6.
            add({stroke.centre.x - length / 2 - 3 * d, stroke.centre.y - 0.06 * length - 3 * d, length + 6 * d,
                 0.06 * length + 6 * d});
        }
    }

    for (const SceneNode& ring : sceneNode.member("waterRings").arrayValue()) {
        // The radius is a fraction of the artwork width. The ellipse's height is squashed by
        // flatten (0.3 by default), and the box is then grown by the stroke width widthDp (1.5 dp
        // by default).
        const double radius = ring.number("radius", 0) * artwork.width;
        const double x = artwork.minX() + ring.number("u", 0) * artwork.width;
        const double y = artwork.minY() + ring.number("v", 0) * artwork.height;
        const double flatten = ring.number("flatten", 0.3);
        add(outset({x - radius, y - radius * flatten, 2 * radius, 2 * radius * flatten},
                   d * ring.number("widthDp", 1.5)));
    }

    const SceneNode water = sceneNode.member("waterSurface");
    // The water surface region is grown by whichever is larger, rise or sway, converted to points.
    if (includeEffects && !water.isNull())
        add(outset(region(water.member("region"), artwork),
                   d * std::max(water.number("riseDp", 2.2), water.number("swayDp", 0.9))));

    // Rain panes are in dp from the artwork's origin, so they are scaled by d and offset to the
    // artwork.
    if (scene->v2() && present(sceneNode.member("rainGlass")))
        for (const V2RainGlass& model : builtRainModels())
            for (const Rect& pane : model.panes)
                add({artwork.minX() + d * pane.minX(), artwork.minY() + d * pane.minY(), d * pane.width,
                     d * pane.height});

    // Each swimmer contributes the bounds of its pose at this time.
    if (scene->v2() && present(sceneNode.member("swimmers")))
        for (const auto& model : builtSwimmerModels()) add(model->bounds(model->pose(time), artwork, d));

    for (const SceneNode& star : sceneNode.member("shootingStars").arrayValue()) {
        // A star adds a rect only while shootingStarProgress gives a value for this time. That
        // rect is the box of its path from the from point to the to point, grown by 4 dp.
        if (!V2Particles::shootingStarProgress(star, time, loop)) continue;
        const double fromU = star.number("fromU", 0), toU = star.number("toU", 0);
        const double fromV = star.number("fromV", 0), toV = star.number("toV", 0);
        add(outset({artwork.minX() + std::min(fromU, toU) * artwork.width,
                    artwork.minY() + std::min(fromV, toV) * artwork.height, std::abs(toU - fromU) * artwork.width,
                    std::abs(toV - fromV) * artwork.height},
                   4 * d));
    }
    return regions;
}

// Returns the union of every region with all three flags on. It returns nullopt when nothing
// changes.
std::optional<Rect> SceneRenderer::dirtyRect(double width, double height, double time) {
    std::optional<Rect> all;
    for (const Rect& rect : dirtyRegions(width, height, time, true, true, true))
        all = all ? unionRect(*all, rect) : rect;
    return all;
}

}  // namespace zorvik
