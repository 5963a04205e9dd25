// Blinks and sprites: figures of the artwork that move with it. Both follow the warped artwork
// by moving their anchors with warpOffset, and both are pure functions of entry and time.

#include <algorithm>
#include <cmath>

#include "core/layertree/v2_motion.h"
#include "core/reference/module_numbers.h"
#include "core/reference/scene_renderer.h"
#include "platform/graphics/cairo_image.h"

namespace zorvik {

namespace {

// The reflection's strongest strip alpha, reached at and below the water line.
constexpr double reflectionAlpha = 36.0 / 255.0;
// The reflection is cut into this many horizontal strips, each drawn with its own alpha to fade it
// away from the water.
constexpr int reflectionStrips = 16;

bool finite(std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// Returns the centre in the region's own unit coordinates. warpOffset takes this as the point the
// artwork warp moves.
Point regionCentre(const SceneNode& region) {
    return {(region.number("left", 0) + region.number("right", 0)) / 2,
            (region.number("top", 0) + region.number("bottom", 0)) / 2};
}

}  // namespace

double SceneRenderer::blinkClosure(const SceneNode& blink, double time) const {
    return V2Motion::blinkClosure(blink, time, loopSeconds());
}

// Returns no clips unless both eyes are objects. Each clip pairs an eye's node with the rect its
// part of the closed patch is limited to.
std::vector<EyeClip> SceneRenderer::eyeClips(const SceneNode& blink, const Rect& artwork) const {
    const SceneNode left = blink.member("leftEye"), right = blink.member("rightEye");
    if (!left.isObject() || !right.isObject()) return {};
    const Rect patch = region(blink.member("closedPatch"), artwork);
    const Rect leftEye = region(left, artwork), rightEye = region(right, artwork);
    std::vector<EyeClip> clips;
    if (!scene->manifest().desktop.isNull() && !phoneReference) {
        // Version-1 desktop data splits one patch between the eyes, overlapping by under a point.
        const double split = std::clamp((leftEye.midX() + rightEye.midX()) / 2, patch.minX(), patch.maxX());
        // For example, an artwork 1680 points wide gives an overlap of 0.25 points. The left clip
        // then ends at split + 0.25 and the right one starts at split - 0.25, both kept inside the
        // patch.
        const double overlap = std::min(artwork.width / 6720, 0.5);
        const double leftEnd = std::min(split + overlap, patch.maxX());
        const double rightStart = std::max(patch.minX(), split - overlap);
        clips.push_back({left, {patch.minX(), patch.minY(), leftEnd - patch.minX(), patch.height}});
        clips.push_back({right, {rightStart, patch.minY(), patch.maxX() - rightStart, patch.height}});
    } else {
        // Otherwise each eye gets a clip 2.2 eye widths wide, starting 0.6 widths left of the eye.
        // This leaves 0.6 widths of margin on each side, at the patch's full height.
        for (const auto& [node, eye] : {std::pair{left, leftEye}, std::pair{right, rightEye}})
            clips.push_back({node, {eye.minX() - 0.6 * eye.width, patch.minY(), 2.2 * eye.width, patch.height}});
    }
    return clips;
}

std::pair<double, double> SceneRenderer::lidBand(const Rect& eye, const Rect& patch, double progress) const {
    const double half = 0.35 * eye.height;
    const double start = eye.minY() - half / 2;
    // Version-1 desktop data lets the lid travel to the patch's bottom; otherwise one eye height.
    const bool toPatchBottom = !scene->manifest().desktop.isNull() && !phoneReference;
    const double end = toPatchBottom ? patch.maxY() : start + eye.height;
    const double centre = start + progress * (half + end - start);
    return {centre - half, centre + half};
}

void SceneRenderer::drawBlinks(BitmapContext& context, const Rect& artwork, double time) {
    // The mask gradient is built once and kept in gradients. It runs from opaque black at its
    // start to clear at its end.
    auto& mask = gradients["blink-mask"];
    if (!mask)
        mask = std::make_shared<SceneGradient>(
            SceneGradient{{{0, Color{0, 0, 0, 1}}, {1, Color{0, 0, 0, 0}}}});
    for (const SceneNode& blink : scene->manifest().scene.member("blinks").arrayValue()) {
        if (!blink.isObject()) continue;
        const double closure = blinkClosure(blink, time);
        if (!(closure > 0.005)) continue;  // open eyes cost no drawing
        const auto found = scene->images().find(blink.member("closedPatchRes").stringValue());
        if (found == scene->images().end()) continue;
        const Image& patchImage = *found->second;
        const Rect patch = region(blink.member("closedPatch"), artwork);
        for (const EyeClip& eyeClip : eyeClips(blink, artwork)) {
            const auto [bandTop, bandBottom] = lidBand(region(eyeClip.eye, artwork), patch, closure);
            // The warp moves the whole clip and patch, so the lid follows the warped face. Drawing
            // uses density where presentations use the computed points per dp.
            const Point offset = warpOffset(regionCentre(eyeClip.eye), time, density);
            if (!finite({bandTop, bandBottom, offset.x, offset.y})) continue;
            context.saveGState();
            context.translate(offset.x, offset.y);
            context.clipToRect(eyeClip.clip);  // before the layer, which is as large as the clip
            context.beginTransparencyLayer();
            drawImage(context, patchImage, patch);
            // With destinationIn and both gradient ends extended, the patch stays fully above
            // bandTop, fades across the band, and is gone below bandBottom. The closed lid
            // therefore shows only above the moving band.
            context.setBlendMode(BlendMode::destinationIn);
            context.drawLinearGradient(mask->stops, {0, bandTop}, {0, bandBottom}, {true, true});
            context.endTransparencyLayer();
            context.restoreGState();
        }
    }
}

// Gives a host the same blink geometry drawBlinks uses, without drawing. Unlike drawBlinks it
// keeps nearly open blinks, flagging them in the last field instead, and it does not skip
// non-object entries. The clip is moved by the warp, and the patch is placed relative to the
// clip's left edge. The band edges are fractions of the patch height: a band top a quarter of the
// way down the patch gives 0.25.
std::vector<BlinkPresentation> SceneRenderer::blinkPresentations(double width, double height, double time) {
    const Rect artwork = artworkRect(width, height);
    const double d = pointsPerDp(width, height, artwork);
    std::vector<BlinkPresentation> presentations;
    for (const SceneNode& blink : scene->manifest().scene.member("blinks").arrayValue()) {
        const auto found = scene->images().find(blink.member("closedPatchRes").stringValue());
        if (found == scene->images().end()) continue;
        const double closure = blinkClosure(blink, time);
        const Rect patch = region(blink.member("closedPatch"), artwork);
        for (const EyeClip& eyeClip : eyeClips(blink, artwork)) {
            const auto [bandTop, bandBottom] = lidBand(region(eyeClip.eye, artwork), patch, closure);
            const Point offset = warpOffset(regionCentre(eyeClip.eye), time, d);
            const Rect& clip = eyeClip.clip;
            presentations.push_back({found->second,
                                     {clip.x + offset.x, clip.y + offset.y, clip.width, clip.height},
                                     {patch.minX() - clip.minX(), 0, patch.width, patch.height},
                                     (bandTop - patch.minY()) / patch.height,
                                     (bandBottom - patch.minY()) / patch.height,
                                     !(closure > 0.005)});
        }
    }
    return presentations;
}

// Transforms the four corners of the anchored local rect and returns their bounding box moved to
// the position. For example, a 20 by 10 sprite with anchor (0.5, 1), identity transform and
// position (100, 200) gives the frame (90, 190, 20, 10).
Rect SpritePresentation::frame() const {
    const Rect local{-size.width * anchor.x, -size.height * anchor.y, size.width, size.height};
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const Point corner : {Point{local.minX(), local.minY()}, Point{local.maxX(), local.minY()},
                               Point{local.minX(), local.maxY()}, Point{local.maxX(), local.maxY()}}) {
        const Point p = transform.apply(corner);
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    return {position.x + minX, position.y + minY, maxX - minX, maxY - minY};
}

// Poses every sprite placement at this time for both spritePresentations and drawSprites, so the
// host and the drawing agree. It skips non-object entries and placements, cells out of range,
// cells that cannot be cropped, and any placement with a non-finite number.
void SceneRenderer::forEachPosedSprite(
    const Rect& artwork, double time, double pointsPerDp,
    const std::function<void(const SceneNode&, const SceneNode&, const PosedSprite&)>& use) {
    const double loop = loopSeconds();
    for (const SceneNode& entry : scene->manifest().scene.member("sprites").arrayValue()) {
        if (!entry.isObject()) continue;
        const SceneNode sheet = entry.member("sheet");
        const std::size_t cellCount = sheet.member("cells").arrayValue().size();
        for (const SceneNode& placement : entry.member("placements").arrayValue()) {
            if (!placement.isObject()) continue;
            const auto cell = moduleIndex(placement.number("cell", 0), cellCount);
            if (!cell) continue;
            const ImageRef image = croppedCell(sheet, static_cast<std::int64_t>(*cell));
            if (!image) continue;
            const double w = placement.number("width", 0) * artwork.width;
            // The height follows the cropped cell's aspect ratio.
            const double hs = w * image->height() / image->width();
            const V2Motion::Sprite pose = V2Motion::sprite(placement, time, loop, pointsPerDp);
            const double u = placement.number("u", 0), v = placement.number("v", 0);
            const Point offset = warpOffset({u, v}, time, pointsPerDp);
            const double x = artwork.minX() + u * artwork.width + offset.x;
            const double y = artwork.minY() + v * artwork.height + offset.y + pose.bob;
            // A TOP-anchored sprite hangs from its top, so its default pivot is at the top (0);
            // any other sprite pivots at its bottom (1).
            const bool hangs = placement.member("anchor").isString() &&
                               placement.member("anchor").stringValue() == "TOP";
            const double pivotX = placement.number("pivotXFraction", 0.5);
            const double pivotY = placement.number("pivotYFraction", hangs ? 0 : 1);
            // One bad number would make the whole element unplaceable; it is left out.
            if (!finite({w, hs, x, y, pose.angle, pose.scaleY, pivotX, pivotY})) continue;
            // In the transform, the x-axis column carries the rotation times the flip and the
            // y-axis column carries the rotation times the vertical breathing scale. It has no
            // translation, because the position is applied separately.
            const double flip = placement.boolean("flip", false) ? -1 : 1;
            const double cos = std::cos(pose.angle), sin = std::sin(pose.angle);
            PosedSprite posed;
            posed.presentation = {image, {w, hs}, {pivotX, pivotY}, {x, y},
                                  {cos * flip, sin * flip, -sin * pose.scaleY, cos * pose.scaleY, 0, 0}};
            posed.breath = pose.scaleY;
            posed.cell = *cell;
            use(sheet, placement, posed);
        }
    }
}

// Poses use the points per dp computed for this view size, whereas drawSprites uses density.
std::vector<SpritePresentation> SceneRenderer::spritePresentations(double width, double height, double time) {
    const Rect artwork = artworkRect(width, height);
    std::vector<SpritePresentation> presentations;
    forEachPosedSprite(artwork, time, pointsPerDp(width, height, artwork),
                       [&](const SceneNode&, const SceneNode&, const PosedSprite& posed) {
                           presentations.push_back(posed.presentation);
                       });
    return presentations;
}

void SceneRenderer::drawSprites(BitmapContext& context, const Rect& artwork, double time) {
    forEachPosedSprite(artwork, time, density, [&](const SceneNode& sheet, const SceneNode& placement,
                                                   const PosedSprite& posed) {
        const SpritePresentation& sprite = posed.presentation;
        const Image& image = *sprite.image;
        const double w = sprite.size.width, hs = sprite.size.height;
        const double x = sprite.position.x, y = sprite.position.y;
        // The reflection is drawn before the sprite, so the sprite lies over it.
        if (placement.hasKey("reflectionWaterline")) {
            const double water = artwork.minY() + placement.number("reflectionWaterline", 0) * artwork.height;
            const double fade = 0.24 * artwork.height;
            const double s = hs * posed.breath;
            const int rows = image.height();
            if (std::isfinite(water)) {
                context.saveGState();
                // Mirror about the water line, squashed to 0.22 of the sprite's height.
                context.translate(0, 1.22 * water);
                context.scale(1, -0.22);
                for (int k = 0; k < reflectionStrips; ++k) {
                    // Integer division spreads the image rows over the strips. With 10 rows, strip
                    // 0 gets rows 0 to 0 and is skipped.
                    const int r0 = k * rows / reflectionStrips, r1 = (k + 1) * rows / reflectionStrips;
                    if (r1 <= r0) continue;
                    // y0 and y1 are the strip's span in the sprite's upright box, which ends at y
                    // and is s tall with breathing applied.
                    const double y0 = y - s + s * r0 / rows, y1 = y - s + s * r1 / rows;
                    const double centre = (y0 + y1) / 2;
                    // The alpha is full below the water line and falls linearly to zero at 0.24
                    // artwork heights above it. A strip centred 0.12 artwork heights above the
                    // water gets half of the peak alpha.
                    const double alpha =
                        std::clamp(1 - std::max(water - centre, 0.0) / fade, 0.0, 1.0) * reflectionAlpha;
                    if (!(alpha > 0)) continue;
                    const std::string key = sheet.member("res").stringValue() + ":" + std::to_string(posed.cell) +
                                            ":strip" + std::to_string(k);
                    // Strip crops are cached per sheet, cell and strip, so each strip is cut only
                    // once.
                    ImageRef& strip = crops[key];
                    if (!strip) strip = cropImage(sprite.image, 0, r0, image.width(), r1 - r0);
                    if (!strip) continue;
                    context.saveGState();
                    context.setAlpha(alpha);
                    // The box is built from the smaller y and the absolute span, which keeps its
                    // height positive.
                    drawImage(context, *strip, {x - w / 2, std::min(y0, y1), w, std::fabs(y1 - y0)});
                    context.restoreGState();
                }
                context.restoreGState();
            }
        }
        context.saveGState();
        context.translate(x, y);
        context.concatTransform(sprite.transform);
        // The sprite's pivot point sits at the origin of its posed space, which is the position.
        drawImage(context, image, {-w * sprite.anchor.x, -hs * sprite.anchor.y, w, hs});
        context.restoreGState();
    });
}

}  // namespace zorvik
