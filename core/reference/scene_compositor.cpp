// The compositor: the order of the passes, the finished frame, the artwork entry and the
// sprite-sheet cells the drawers share.

#include <cmath>
#include <string>

#include "platform/graphics/image_drawing.h"
#include "core/reference/scene_renderer.h"
#include "core/reference/signature_emitter.h"
#include "core/package/motion_error.h"
#include "platform/graphics/cairo_image.h"

namespace zorvik {

namespace {

// Cairo's largest image side.
constexpr double kMaxFrameSide = 32767;

// A cell edge in sheet pixels, truncated toward zero; none outside the 64-bit range.
std::optional<std::int64_t> cellEdge(double fraction, int sheetSide) {
    // Truncation goes toward zero, so a fraction of 0.255 on a 200-pixel side gives 51 and -0.3 on
    // 100 gives -30; negative and oversized edges pass through and are trimmed by the caller.
    const double edge = std::trunc(fraction * sheetSide);
    // Written as a negated range test so that NaN also fails; only a value inside the signed
    // 64-bit range is converted, since converting one outside it is undefined.
    if (!(edge >= -0x1p63 && edge < 0x1p63)) return std::nullopt;
    return static_cast<std::int64_t>(edge);
}

}  // namespace

// Null when the package has no image under the manifest's background name, which makes draw draw
// nothing.
ImageRef SceneRenderer::backgroundImage() const {
    const auto& images = scene->images();
    const auto found = images.find(scene->manifest().background);
    return found == images.end() ? nullptr : found->second;
}

double SceneRenderer::loopSeconds() const { return scene->loopSeconds(); }

ImageRef SceneRenderer::render(double width, double height, double time) {
    const double w = std::trunc(width), h = std::trunc(height);
    if (!(w >= 1 && w <= kMaxFrameSide && h >= 1 && h <= kMaxFrameSide)) throw MotionError::exportFailed();
    std::unique_ptr<BitmapContext> context;
    try {
        context = std::make_unique<BitmapContext>(static_cast<int>(w), static_cast<int>(h),
                                                  BitmapLayout::rgbaPremultipliedLast, ColorSpace::sRGB());
    } catch (const GraphicsError&) {
        throw MotionError::exportFailed();
    }
    // Translating by the height and then mirroring y maps y to height - y, so y = 0 lands on the
    // top row and drawers can work with y growing downward.
    context->translate(0, height);
    context->scale(1, -1);
    draw(*context, width, height, time);
    // draw clears renderingError before its passes, so an error recorded while drawing this frame
    // is rethrown here and no image is made.
    if (renderingError) std::rethrow_exception(renderingError);
    try {
        return context->makeImage();
    } catch (const GraphicsError&) {
        throw MotionError::exportFailed();
    }
}

void SceneRenderer::draw(BitmapContext& context, double width, double height, double time) {
    draw(context, width, height, time, PassSwitches{});
}

// The same passes as draw with only the warped artwork left out.
void SceneRenderer::drawMotion(BitmapContext& context, double width, double height, double time) {
    PassSwitches switches;
    switches.artwork = false;
    draw(context, width, height, time, switches);
}

// With no background image this returns before saving state, so nothing is drawn and density keeps
// its previous value.
void SceneRenderer::draw(BitmapContext& context, double width, double height, double time,
                         const PassSwitches& switches) {
    const ImageRef background = backgroundImage();
    if (!background) return;
    context.saveGState();
    context.setInterpolationQuality(InterpolationQuality::high);
    context.clipToRect({0, 0, width, height});
    const Rect artwork = artworkRect(width, height);
    // Set before any pass, because the drawers multiply dp sizes by density.
    density = pointsPerDp(width, height, artwork);
    renderingError = nullptr;

    if (switches.artwork) drawWarpedArtwork(background, context, artwork, width, height, time);
    if (switches.waterSurface) drawWaterSurface(context, switches.zoneContent, artwork, time);
    // Passes run back to front; swimmers, flipbooks and atmosphere are each called twice with a
    // flag choosing the part behind or in front, so moving a call changes what it covers.
    drawSwimmers(context, true, artwork, time);
    drawSkyLayer(context, artwork, time);
    if (switches.blinks) drawBlinks(context, artwork, time);
    drawBreathingLayers(context, artwork, width, height, time);
    drawFlipbooks(context, false, artwork, time);
    drawSwimmers(context, false, artwork, time);
    drawAtmosphere(context, true, switches.zoneContent, artwork, time);
    drawDrifters(context, false, artwork, time);
    drawFoam(context, artwork, time);
    drawWaterRings(context, artwork, time);
    drawSignature(context, width, height, time);
    drawRainGlass(context, artwork, time);
    if (switches.sprites) drawSprites(context, artwork, time);
    drawCandleFlames(context, artwork, width, height, time);
    drawSteamAndStars(context, artwork, time);
    drawRainStreaks(context, artwork, time);
    drawFlipbooks(context, true, artwork, time);
    drawAtmosphere(context, false, switches.zoneContent, artwork, time);
    drawFlocks(context, artwork, time);
    drawRays(context, artwork, width, height, time);
    // The foreground covers every earlier pass; only the light pass is drawn over it.
    drawForeground(context, width, height);
    if (switches.light) drawLight(context, artwork, time);

    context.restoreGState();
}

// Sets density as draw does, so the warped artwork gets the same scale when drawn on its own.
void SceneRenderer::drawArtwork(BitmapContext& context, double width, double height, double time) {
    const Rect artwork = artworkRect(width, height);
    density = pointsPerDp(width, height, artwork);
    if (const ImageRef master = backgroundImage()) drawWarpedArtwork(master, context, artwork, width, height, time);
}

void SceneRenderer::drawSignature(BitmapContext& context, double width, double height, double time) {
    const SceneNode& signature = scene->signature();
    if (signature.isNull()) return;  // any emitter made earlier stays for the next scene size
    // An emitter is rebuilt only when the canvas size changes; otherwise it keeps its state and is
    // advanced to the new time.
    if (!signatureEmitter || signatureEmitter->size() != Size{width, height})
        signatureEmitter = std::make_shared<SignatureEmitter>(signature, *this, width, height);
    signatureEmitter->advance(time);
    signatureEmitter->draw(context);
}

void SceneRenderer::drawForeground(BitmapContext& context, double width, double height) {
    const ImageRef& foreground = scene->foreground();
    if (!foreground) return;
    // Aspect fill over the whole canvas, not the artwork rect: a foreground frames the view.
    const double w = foreground->width(), h = foreground->height();
    // For a 1000 x 500 canvas and a 400 x 400 image, s = max(2.5, 1.25) = 2.5, giving a 1000 x
    // 1000 image placed at (0, -250), so the overflow is split evenly off the top and bottom.
    const double s = std::max(width / w, height / h);
    drawImage(context, *foreground, {(width - s * w) / 2, (height - s * h) / 2, s * w, s * h});
}

// Crops are cached under "res:index", so the same cell of the same sheet is cut only once.
ImageRef SceneRenderer::croppedCell(const SceneNode& node, std::int64_t index) {
    const std::string& res = node.member("res").stringValue();
    const std::string key = res + ":" + std::to_string(index);
    if (const auto found = crops.find(key); found != crops.end()) return found->second;
    const auto sheetFound = scene->images().find(res);
    if (sheetFound == scene->images().end()) return nullptr;
    const ImageRef& sheet = sheetFound->second;
    const auto& cells = node.member("cells").arrayValue();
    // An index outside the cell array yields no image rather than reading past it.
    if (index < 0 || index >= static_cast<std::int64_t>(cells.size())) return nullptr;
    const SceneNode& cell = cells[static_cast<std::size_t>(index)];
    const auto x0 = cellEdge(cell.number("left", 0), sheet->width());
    const auto y0 = cellEdge(cell.number("top", 0), sheet->height());
    const auto x1 = cellEdge(cell.number("right", 0), sheet->width());
    const auto y1 = cellEdge(cell.number("bottom", 0), sheet->height());
    // Edges that failed to convert, or a cell with no width or height, give no image.
    if (!x0 || !y0 || !x1 || !y1 || *x1 <= *x0 || *y1 <= *y0) return nullptr;
    // The crop is what the cell and the sheet have in common.
    const std::int64_t left = std::max<std::int64_t>(*x0, 0), top = std::max<std::int64_t>(*y0, 0);
    const std::int64_t right = std::min<std::int64_t>(*x1, sheet->width());
    const std::int64_t bottom = std::min<std::int64_t>(*y1, sheet->height());
    // A cell from -10 to 50 on a 100-pixel side keeps 0 to 50; a cell lying wholly off the sheet
    // leaves nothing.
    if (right <= left || bottom <= top) return nullptr;
    const int w = static_cast<int>(right - left), h = static_cast<int>(bottom - top);
    const ImageRef crop = cropImage(sheet, static_cast<int>(left), static_cast<int>(top), w, h);
    if (!crop) return nullptr;
    ImageRef cellImage;
    try {
        // The crop is redrawn into a bitmap of its own without interpolation, so the cached image
        // keeps the crop's exact pixels.
        cellImage = drawnBitmap(*crop, w, h, {0, 0, double(w), double(h)}, InterpolationQuality::none,
                                BitmapLayout::rgbaPremultipliedLast)
                        ->makeImage();
    } catch (const GraphicsError&) {
        return crop;  // no bitmap: the crop itself, not cached
    }
    crops.emplace(key, cellImage);
    return cellImage;
}

}  // namespace zorvik
