// The water surface: a blurred, feathered copy of the master under the water region sways and
// rises over itself, while light bands and crested ripples glide across it, added to the light
// of the picture.

#include <algorithm>
#include <cmath>
#include <string>

#include "core/reference/module_numbers.h"
#include "core/reference/scene_renderer.h"
#include "platform/graphics/cairo_image.h"
#include "platform/graphics/image_drawing.h"

namespace zorvik {

namespace {

// Ripple paths are sampled at this many segments.
constexpr int kRippleSegments = 48;
// Bands and ripples fainter than this are not drawn.
constexpr double kFaint = 0.003;

// A pixel coordinate truncated toward zero and clamped into lo…hi; NaN reads as lo.
int clampedPixel(double value, int lo, int hi) {
    if (!(value >= lo)) return lo;
    if (!(value <= hi)) return hi;
    return static_cast<int>(value);
}

}  // namespace

double SceneRenderer::waterSurfacePeriod(const SceneNode& water) const {
    // A version-1 surface repeats over whole loops, as the scene's period counts them; a
    // version-2 one carries the water zone's own period in loops, which may be fractional.
    const double loops = scene->v2() ? water.number("loopsPerPeriod", 3)
                                     : moduleLoops(water.number("loopsPerPeriod", 3));
    const double period = loopSeconds() * loops;
    return period > 0 && std::isfinite(period) ? period : 0;
}

void SceneRenderer::drawWaterSurface(BitmapContext& context, bool includePatch, const Rect& artwork, double time) {
    const SceneNode water = scene->manifest().scene.member("waterSurface");
    if (!water.isObject()) return;
    const double period = waterSurfacePeriod(water);
    if (!(period > 0)) return;

    const double d = density;
    const double riseDp = water.number("riseDp", 2.2), swayDp = water.number("swayDp", 0.9);
    const Rect r = region(water.member("region"), artwork);
    const double reach = d * std::max(riseDp, swayDp);
    if (!meets({r.x - reach, r.y - reach, r.width + 2 * reach, r.height + 2 * reach}, context.clipBoundingBox()))
        return;

    const double sway = tau * water.number("swaysPerPeriod", 3) * time / period;
    const double rise = std::sin(tau * water.number("risesPerPeriod", 5) * time / period);
    if (includePatch) {
        if (const ImageRef patch = waterSurfacePatch(artwork)) {
            const double alpha =
                std::clamp(water.number("alpha", 0.38) + water.number("alphaSwing", 0.08) * std::cos(sway), 0.0, 1.0);
            context.saveGState();
            context.setAlpha(alpha);
            drawImage(context, *patch,
                      {r.x + swayDp * d * std::cos(sway), r.y + riseDp * d * rise, r.width, r.height});
            context.restoreGState();
        }
    }

    context.saveGState();
    context.clipToRect(r);
    context.setBlendMode(BlendMode::plusLighter);
    // Where a band or ripple glides at the time: its phase k, its place (u, v) and its strength,
    // faded in and out over each cycle and masked by the water region.
    struct Glide {
        double k, u, v, a;
    };
    const auto glide = [&](const SceneNode& mark, double cycles) {
        const double k = fract(time / period * mark.number("cyclesPerPeriod", cycles) + mark.number("phase", 0));
        const double u = mark.number("fromU", 0) + k * (mark.number("toU", 0) - mark.number("fromU", 0));
        const double v = mark.number("v", 0);
        const double s = std::sin(std::numbers::pi * k);
        return Glide{k, u, v, mark.number("alpha", 0) * s * s * regionMask(water, u, v)};
    };
    for (const SceneNode& band : water.member("bands").arrayValue()) {
        const auto [k, u, v, a] = glide(band, 2);
        if (!(a > kFaint)) continue;
        const double c = band.number("color", 0);
        // Version-2 bands give their thickness as "thicknessV" (the reader refuses "thicknessU"
        // there); version-1 bands as "thicknessU". Either is a fraction of the artwork width.
        const double thickness = band.number("thicknessV", band.number("thicknessU", 0));
        drawGlow(context, {withAlphaByte(c, 255), withAlphaByte(c, 128), withAlphaByte(c, 0)}, {0, 0.42, 1},
                 artwork.minX() + u * artwork.width, artwork.minY() + v * artwork.height,
                 band.number("lengthU", 0) * artwork.width, thickness * artwork.width, a, 0);
    }
    for (const SceneNode& ripple : water.member("ripples").arrayValue()) {
        const auto [k, u, v, a] = glide(ripple, 3);
        if (!(a > kFaint)) continue;
        const double half = ripple.number("lengthU", 0) * artwork.width;
        const double x0 = artwork.minX() + u * artwork.width, y0 = artwork.minY() + v * artwork.height;
        const double crest = ripple.number("amplitudeV", 0) * artwork.width;
        const double waves = ripple.number("waves", 3), turns = ripple.number("crestTurns", 2);
        const Color c = sceneColor(ripple.number("color", 0), 1);
        const Color clear{c.red, c.green, c.blue, 0};
        const std::vector<GradientStop> stops{{0, clear}, {0.22, c}, {0.78, c}, {1, clear}};
        const double w = std::max(ripple.number("strokeDp", 1.4) * d, 1.0);
        for (const auto& [alpha, width] : {std::pair{0.4 * a, 2.6 * w}, std::pair{a, w}}) {
            context.saveGState();
            context.setAlpha(alpha);
            context.setLineWidth(width);
            context.setLineCap(LineCap::round);
            context.setLineJoin(LineJoin::round);
            context.beginPath();
            for (int i = 0; i <= kRippleSegments; ++i) {
                const double f = static_cast<double>(i) / kRippleSegments;
                const double x = x0 + half * (2 * f - 1);
                const double y = y0 + std::sin(std::numbers::pi * f) * crest *
                                          std::sin(tau * waves * f + tau * turns * k);
                if (i == 0)
                    context.moveTo(x, y);
                else
                    context.addLineTo(x, y);
            }
            context.strokePathWithLinearGradient(stops, {x0 - half, 0}, {x0 + half, 0});
            context.restoreGState();
        }
    }
    context.restoreGState();
}

ImageRef SceneRenderer::waterSurfacePatch(const Rect& artwork) {
    if (!(artwork.width > -0x1p31 && artwork.width < 0x1p31 && artwork.height > -0x1p31 && artwork.height < 0x1p31))
        return nullptr;
    const auto artworkWidth = static_cast<std::int64_t>(artwork.width);
    const std::string key =
        "water:" + std::to_string(artworkWidth) + ":" + std::to_string(static_cast<std::int64_t>(artwork.height));
    if (const auto found = crops.find(key); found != crops.end()) return found->second;
    const SceneNode water = scene->manifest().scene.member("waterSurface");
    const ImageRef master = backgroundImage();
    if (!water.isObject() || !master) return nullptr;
    const int W = master->width(), H = master->height();
    if (W < 2 || H < 2) return nullptr;  // no two-pixel crop fits

    const SceneNode box = water.member("region");
    const double left = box.number("left", 0), top = box.number("top", 0);
    const double right = box.number("right", 0), bottom = box.number("bottom", 0);
    const int x0 = clampedPixel(std::min(left, right) * W, 0, W - 2);
    const int y0 = clampedPixel(std::min(top, bottom) * H, 0, H - 2);
    const int cw = std::max(clampedPixel(std::fabs(right - left) * W, 0, W - x0), 2);
    const int ch = std::max(clampedPixel(std::fabs(bottom - top) * H, 0, H - y0), 2);

    const double f = std::clamp(std::fabs(right - left) * static_cast<double>(artworkWidth) /
                                    std::max(water.number("blurDp", 1.5) * density, 1.0) / cw,
                                0.02, 1.0);
    const int ow = clampedPixel(f * cw, 8, 1024), oh = clampedPixel(f * ch, 8, 1024);

    const ImageRef crop = cropImage(master, x0, y0, cw, ch);
    if (!crop) return nullptr;
    std::vector<std::uint8_t> bytes;
    try {
        bytes = drawnBitmap(*crop, ow, oh, {0, 0, double(ow), double(oh)}, InterpolationQuality::high)->copyBytes();
    } catch (const Error&) {
        return nullptr;
    }
    // The feather: an elliptical vignette, full in the middle and clear at the rim.
    const double feather = std::clamp(box.number("feather", 0.09), 0.02, 0.5);
    for (int i = 0; i < oh; ++i) {
        for (int j = 0; j < ow; ++j) {
            const double rr = std::hypot((j + 0.5 - ow / 2.0) / (ow / 2.0), (i + 0.5 - oh / 2.0) / (oh / 2.0));
            const double weight = rr >= 1 ? 0 : smoothstep((1 - rr) / feather);
            std::uint8_t* px = bytes.data() + (static_cast<std::size_t>(i) * ow + j) * 4;
            for (int b = 0; b < 4; ++b) px[b] = static_cast<std::uint8_t>(px[b] * weight);
        }
    }
    Image::Description description;
    description.width = ow;
    description.height = oh;
    description.bytesPerRow = static_cast<std::size_t>(ow) * 4;
    ImageRef patch;
    try {
        patch = Image::make(description, std::move(bytes));
    } catch (const std::exception&) {
        return nullptr;
    }
    crops.emplace(key, patch);
    return patch;
}

}  // namespace zorvik
