// Drifters and flipbooks: sprite-sheet cells that cross the scene or sway about a point, and
// frame sequences shown at a point or cross-faded inside a region. Both are pure functions of
// entry and time, and every periodic term runs whole cycles per crossing or loop.

#include <cmath>
#include <string>

#include "core/layertree/v2_drift.h"
#include "core/reference/module_numbers.h"
#include "core/reference/scene_renderer.h"
#include "core/simulations/v2_particle_images.h"
#include "platform/graphics/image_drawing.h"

namespace zorvik {

namespace {

// Every frame index the flipbook can show names one of its `count` files. Version-1 entries
// are not validated; an entry with an index outside its files draws nothing.
bool framesNameFiles(const SceneNode& flipbook, std::size_t count) {
    const SceneNode keys = flipbook.member("keys");
    if (!keys.isNull()) {
        for (const SceneNode& key : keys.arrayValue())
            if (!moduleIndex(key.number("file", 0), count)) return false;
        return true;
    }
    for (const SceneNode& step : flipbook.member("sequence").arrayValue())
        if (step.isNumber() && !moduleIndex(step.numberValue(), count)) return false;
    return true;
}

// The frames of a file flipbook at the time; none when its numbers choose no frame.
std::optional<V2Particles::FlipbookFrame> fileFrames(const SceneNode& flipbook, std::size_t files, double time,
                                                     double loop) {
    if (!framesNameFiles(flipbook, files)) return std::nullopt;
    const SceneNode keys = flipbook.member("keys");
    if (!keys.isNull()) {
        const double periodLoops = flipbook.number("periodLoops", 1);
        if (keys.arrayValue().empty() || !(periodLoops > 0) || !std::isfinite(time / (loop * periodLoops)))
            return std::nullopt;
        return V2Particles::keyedFlipbookFrame(flipbook, time, loop);
    }
    // The frame number beyond the integer range is still taken modulo the count, in floating
    // point by flipbookFrame; only a time no clock shows chooses nothing.
    if (!std::isfinite(time * flipbook.number("fps", 0))) return std::nullopt;
    return V2Particles::flipbookFrame(flipbook, V2Particles::flipbookSequence(flipbook), time);
}

bool finite(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// Mirrors user space about the vertical line through x.
void mirrorAbout(BitmapContext& context, double x) {
    context.translate(x, 0);
    context.scale(-1, 1);
    context.translate(-x, 0);
}

}  // namespace

ImageRef SceneRenderer::frameImage(const std::string& key) {
    const std::string cacheKey = "frame:" + key;
    if (const auto found = crops.find(cacheKey); found != crops.end()) return found->second;
    const auto source = scene->images().find(key);
    if (source == scene->images().end()) return nullptr;
    const Image& image = *source->second;
    ImageRef decoded;
    try {
        // Cairo's own layout, so every later draw of the frame needs no conversion.
        const auto bitmap = drawnBitmap(image, image.width(), image.height(),
                                        {0, 0, double(image.width()), double(image.height())},
                                        InterpolationQuality::none);
        decoded = bitmap->makeImage();
    } catch (const Error&) {
        return nullptr;  // no bitmap: nothing, and nothing cached
    }
    if (!decoded) decoded = source->second;
    crops[cacheKey] = decoded;
    return decoded;
}

void SceneRenderer::drawDrifters(BitmapContext& context, bool sky, const Rect& artwork, double time) {
    const double loop = loopSeconds();
    for (const SceneNode& drifter : scene->manifest().scene.member("drifters").arrayValue()) {
        if (!drifter.isObject()) continue;
        if ((drifter.member("layer").stringValue() == "sky") != sky) continue;
        const SceneNode sheet = drifter.member("sheet");
        const auto cell = moduleIndex(drifter.number("cell", 0), sheet.member("cells").arrayValue().size());
        if (!cell) continue;
        const ImageRef image = croppedCell(sheet, static_cast<std::int64_t>(*cell));
        if (!image) continue;
        const double width = drifter.number("width", 0);
        if (!(width > 0)) continue;  // W + 1 would reach 0 and divide by it

        const double crossing = loop * moduleLoops(drifter.number("loopsPerCrossing", 1));
        const double startU = drifter.number("startU", 0);
        const double phase = drifter.number("phase", 0);
        const double progress = fract(time / crossing + (startU + width) / (width + 1));
        const bool sways = !drifter.member("travelU").isNull();
        const bool reverse = drifter.boolean("reverse", false);
        double left;
        if (sways)
            left = startU + drifter.number("travelU", 0) * std::sin(tau * time / crossing + phase);
        else if (!reverse)
            left = (width + 1) * progress - width;
        else
            left = 1 - (width + 1) * progress;

        const double breath = 1 + drifter.number("scaleBreathFraction", 0) * std::sin(tau * time / loop);
        const double drawnWidth = width * artwork.width * breath;
        const double drawnHeight = width * artwork.width * image->height() / image->width() * breath;
        const double bob = drifter.number("bobDp", 0) * density * std::sin(tau * time / loop + 1 + phase);
        if (!finite({left, drawnWidth, drawnHeight, bob}) || !(drawnWidth > 0 && drawnHeight > 0)) continue;

        const double top = artwork.minY() + drifter.number("v", 0) * artwork.height + bob;
        const bool flip = drifter.boolean("flip", false);
        const SceneNode glow = drifter.member("glow");
        const ImageRef glowImage = glow.isObject() ? frameImage(glow.member("file").stringValue()) : nullptr;
        const double glowAlpha = glowImage ? V2Drifter::glowAlpha(glow, time, loop) : 0;

        // A crossing drifter has a second copy one crossing behind, entering as the first leaves.
        const double spacing = reverse ? width + 1 : -(width + 1);
        for (int copy = 0; copy < (sways ? 1 : 2); ++copy) {
            const double u = left + spacing * copy;
            const double x = artwork.minX() + artwork.width * u;
            if (x + width * artwork.width < artwork.minX() - 1 || x > artwork.maxX() + 1) continue;
            const std::optional<double> fade = V2Drifter::fadeWindow(drifter, u + width / 2);
            if (fade && !(*fade > 0)) continue;
            const double y = top + V2Drifter::riseOffset(drifter, copy, progress, artwork.height);
            const Rect rect{x, y, drawnWidth, drawnHeight};
            if (!finite({x, y})) continue;

            context.saveGState();
            if (fade) context.setAlpha(*fade);
            if (flip) mirrorAbout(context, rect.midX());
            drawImage(context, *image, rect);
            // The glow fades with its drifter, as it does inside the layer tree's faded copy.
            const double alpha = glowAlpha * fade.value_or(1);
            if (glowImage && std::isfinite(alpha)) {
                context.setAlpha(alpha);
                drawImage(context, *glowImage, rect);
            }
            context.restoreGState();
        }
    }
}

void SceneRenderer::drawFlipbooks(BitmapContext& context, bool front, const Rect& artwork, double time) {
    const double loop = loopSeconds();
    for (const SceneNode& flipbook : scene->manifest().scene.member("flipbooks").arrayValue()) {
        if (!flipbook.isObject()) continue;
        const auto& files = flipbook.member("files").arrayValue();
        const double alpha = flipbook.number("alpha", 1);
        if (!std::isfinite(alpha)) continue;
        if (files.empty()) {
            if (!front) drawSheetFlipbook(context, flipbook, artwork, time, alpha);
            continue;
        }
        if ((flipbook.member("layer").stringValue() == "front") != front) continue;
        const auto frames = fileFrames(flipbook, files.size(), time, loop);
        if (!frames) continue;
        const ImageRef from = frameImage(files[static_cast<std::size_t>(frames->from)].stringValue());
        if (!from) continue;
        const double width = flipbook.number("width", 0) * artwork.width;
        const Rect rect{artwork.minX() + flipbook.number("u", 0) * artwork.width,
                        artwork.minY() + flipbook.number("v", 0) * artwork.height, width,
                        width * from->height() / from->width()};
        if (!finite({rect.x, rect.y, rect.width, rect.height})) continue;
        context.saveGState();
        context.setAlpha(alpha);
        drawImage(context, *from, rect);
        context.restoreGState();
        if (!(frames->blend > 0)) continue;
        const ImageRef to = frameImage(files[static_cast<std::size_t>(frames->to)].stringValue());
        if (!to) continue;
        context.saveGState();
        context.setAlpha(frames->blend * alpha);
        drawImage(context, *to, rect);
        context.restoreGState();
    }
}

void SceneRenderer::drawSheetFlipbook(BitmapContext& context, const SceneNode& flipbook, const Rect& artwork,
                                      double time, double alpha) {
    const SceneNode sheet = flipbook.member("sheet");
    const std::size_t count = sheet.member("cells").arrayValue().size();
    if (!sheet.isObject() || count < 2) return;
    const double x = fract(time / loopSeconds() * flipbook.number("cyclesPerLoop", 0)) * static_cast<double>(count);
    if (!std::isfinite(x)) return;
    const double whole = std::floor(x), share = x - whole;
    const auto index = static_cast<std::size_t>(whole) % count;  // x lies in [0, count)
    const Rect rect = region(flipbook.member("region"), artwork);
    if (!(rect.width > 0 && rect.height > 0)) return;
    context.saveGState();
    context.clipToRect(rect);  // before the layer, which is as large as the clip
    context.beginTransparencyLayer();
    // The two weighted cells add up inside the layer, so the cross-fade's weights sum to one
    // before the group lands on the scene.
    const struct {
        std::size_t cell;
        double weight;
        BlendMode mode;
    } cells[] = {{index, 1 - share, BlendMode::normal}, {(index + 1) % count, share, BlendMode::plusLighter}};
    for (const auto& [cell, weight, mode] : cells) {
        const ImageRef image = croppedCell(sheet, static_cast<std::int64_t>(cell));
        if (!image) continue;
        context.saveGState();
        context.setAlpha(weight * alpha);
        context.setBlendMode(mode);
        drawImage(context, *image, rect);
        context.restoreGState();
    }
    context.endTransparencyLayer();
    context.restoreGState();
}

}  // namespace zorvik
