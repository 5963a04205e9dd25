/*
 * Makes the colors and small images that the particle effects use. Packed color numbers are
 * unpacked, with an optional lightening toward white. Glow color sets come from a node or a
 * default cool tint. Marks and glows are drawn as radial gradients through image(), which centres
 * the origin, applies the scale and returns null on any graphics error. Sprite-sheet cells are
 * cropped and redrawn, and flipbook frames are chosen from a plain sequence at an fps or from
 * timed keys with crossfades. Size limits keep every double-to-int conversion defined.
 */
#include "core/simulations/v2_particle_images.h"

#include <cmath>
#include <limits>

#include "core/simulations/v2_particles.h"
#include "platform/graphics/cairo_image.h"
#include "platform/graphics/image_drawing.h"

namespace zorvik::V2Particles {

namespace {

constexpr double maximumSide = 1 << 15;  // beyond any bitmap worth drawing; keeps int conversions defined

// ceil(x) as a bitmap side of at least 2; 0 when it cannot be one.
int side(double x) {
    // Example: side(3.2) is 4, side(0.4) is 2, and side(1e6) is 0 because it is over the limit.
    const double n = std::max(2.0, std::ceil(x));
    return n <= maximumSide ? static_cast<int>(n) : 0;
}

double argbOf(std::int64_t rgb, int alphaByte) {
    // Alpha goes in bits 24–31 above the 24 color bits, returned as a double in the form
    // color(double) reads.
    return static_cast<double>((static_cast<std::uint64_t>(alphaByte) << 24) | (static_cast<std::uint64_t>(rgb) & 0xFFFFFF));
}

}  // namespace

std::int64_t packedBits(double packed) {
    const double whole = std::trunc(packed);
    // NaN, infinities and values outside int64 give 0, because every comparison fails for them.
    return (whole >= -0x1p63 && whole < 0x1p63) ? static_cast<std::int64_t>(whole) : 0;
}

Color color(double rgb, double alpha, double lighten) {
    const std::int64_t c = packedBits(rgb);
    const auto channel = [&](int shift) {
        // Lightening moves each channel toward 1: v = 0.2 with lighten 0.35 gives 0.48.
        const double v = ((c >> shift) & 0xFF) / 255.0;
        return v + lighten * (1 - v);
    };
    return {channel(16), channel(8), channel(0), alpha};
}

Color color(double argb) {
    const std::int64_t c = packedBits(argb);
    return color(static_cast<double>(c & 0xFFFFFF), ((c >> 24) & 0xFF) / 255.0, 0);
}

GlowColors glowColors(const SceneNode& node) {
    const SceneNode packed = node.member("color");
    if (packed.isNull()) {
        // Without a color member, glows use a fixed cool tint and an almost-white core.
        const std::int64_t cool = (219 << 16) | (232 << 8) | 255;
        return {{argbOf(cool, 178), argbOf(cool, 50), argbOf(cool, 0)}, argbOf((228 << 16) | (237 << 8) | 255, 255)};
    }
    const std::int64_t c = packedBits(packed.numberValue());
    std::int64_t core = 0;
    for (const int shift : {16, 8, 0}) {
        const std::int64_t x = (c >> shift) & 0xFF;
        // Each core channel moves about halfway to 255: 0 → 127, 100 → 177, 255 → 255.
        core |= (x + 127 - (x >> 1)) << shift;
    }
    return {{argbOf(c, 178), argbOf(c, 50), argbOf(c, 0)}, argbOf(core, 255)};
}

ImageRef image(int width, int height, double scale, const std::function<void(BitmapContext&)>& draw) {
    if (width <= 0 || height <= 0) return nullptr;
    try {
        BitmapContext context(width, height, BitmapLayout::rgbaPremultipliedLast);
        // The drawing origin is the bitmap's centre and drawing units are points, so the drawers
        // work around (0, 0).
        context.translate(width / 2.0, height / 2.0);
        context.scale(scale, scale);
        draw(context);
        return context.makeImage();
    } catch (const GraphicsError&) {
        return nullptr;
    }
}

// The same side formula as markImage, returned as doubles without the side limit.
Size markPixelSize(const SceneNode& node, double size, double stretch, double scale) {
    const bool snow = node.member("kind").stringValue() == "SNOW";
    // Snow uses a small radius and other marks a large one; b stretches them vertically, and the
    // +2 leaves a margin.
    const double radius = (snow ? 0.8 : 3.0) * size;
    const double b = stretch / 2;
    return {std::max(2.0, std::ceil(scale * (2 * radius + 2))), std::max(2.0, std::ceil(scale * (2 * (radius + b) + 2)))};
}

ImageRef markImage(const SceneNode& node, double size, double stretch, double scale) {
    const bool snow = node.member("kind").stringValue() == "SNOW";
    const double packed = node.number("color", 0);
    const double radius = (snow ? 0.8 : 3.0) * size;
    const double b = stretch / 2;
    const int width = side(scale * (2 * radius + 2)), height = side(scale * (2 * (radius + b) + 2));
    if (width == 0 || height == 0 || !(radius > 0)) return nullptr;
    const std::vector<GradientStop> stops =
        snow ? std::vector<GradientStop>{{0, color(packed, 1, 0)}, {0.3, color(packed, 0.78, 0)},
                                         {0.65, color(packed, 0.25, 0)}, {1, color(packed, 0, 0)}}
             : std::vector<GradientStop>{{0, color(packed, 0.8, 0)}, {0.22, color(packed, 0.35, 0)}, {1, color(packed, 0, 0)}};
    return image(width, height, scale, [&](BitmapContext& context) {
        context.saveGState();
        // The vertical scale stretches the round gradient into an ellipse of half-height radius +
        // b. The restore keeps the core from being stretched twice.
        context.scale(1, (radius + b) / radius);
        context.drawRadialGradient(stops, {0, 0}, 0, {0, 0}, radius);
        context.restoreGState();
        if (!snow) {
            context.setFillColor(color(packed, 1, 0.35));
            // The core is an ellipse 0.76 · size wide and 2 (0.62 · size + b) tall, filled in the
            // lightened color.
            const double half = 0.62 * size + b;
            context.fillEllipse({-0.38 * size, -half, 0.76 * size, 2 * half});
        }
    });
}

ImageRef glowImage(const std::vector<Color>& colors, const std::vector<double>& locations, double radius, double scale,
                   double stretch) {
    const int width = side((2 * radius + 2) * scale), height = side(scale * (2 * (radius + stretch / 2) + 2));
    if (width == 0 || height == 0 || !(radius > 0)) return nullptr;
    std::vector<GradientStop> stops;
    // Stops are paired only up to the shorter of the two lists.
    for (std::size_t i = 0; i < colors.size() && i < locations.size(); ++i) stops.push_back({locations[i], colors[i]});
    return image(width, height, scale, [&](BitmapContext& context) {
        context.scale(1, (radius + stretch / 2) / radius);
        context.drawRadialGradient(stops, {0, 0}, 0, {0, 0}, radius);
    });
}

void drawFireflyGlow(BitmapContext& context, double packed, double glowRadius, double coreRadius) {
    // A soft gradient out to glowRadius, then an opaque core disc on top.
    context.drawRadialGradient({{0, color(packed, 160 / 255.0, 0)}, {0.32, color(packed, 40 / 255.0, 0)}, {1, color(packed, 0, 0)}},
                               {0, 0}, 0, {0, 0}, glowRadius);
    context.setFillColor(color(packed, 1, 0));
    context.fillEllipse({-coreRadius, -coreRadius, 2 * coreRadius, 2 * coreRadius});
}

ImageRef cellImage(const ImageRef& source, const Rect& rect) {
    if (!source) return nullptr;
    // Whole pixels covering the rect, as the crop of an image rounds them.
    const double left = std::floor(rect.minX()), top = std::floor(rect.minY());
    const double right = std::ceil(rect.maxX()), bottom = std::ceil(rect.maxY());
    if (!(right > left) || !(bottom > top) || !std::isfinite(right - left) || !std::isfinite(bottom - top))
        return nullptr;
    const double limit = 1 << 29;  // far beyond any image; keeps the integer conversions defined
    if (left < -limit || top < -limit || right > limit || bottom > limit) return nullptr;
    const ImageRef crop = cropImage(source, static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                                    static_cast<int>(bottom - top));
    if (!crop) return nullptr;
    try {
        return drawnBitmap(*crop, static_cast<int>(rect.width), static_cast<int>(rect.height),
                           {0, 0, rect.width, rect.height}, InterpolationQuality::medium,
                           BitmapLayout::rgbaPremultipliedLast)
            ->makeImage();
    } catch (const GraphicsError&) {
        return nullptr;
    }
}

std::vector<int> flipbookSequence(const SceneNode& node) {
    std::vector<int> out;
    for (const SceneNode& entry : node.member("sequence").arrayValue()) {
        if (!entry.isNumber()) continue;
        const double v = std::trunc(entry.numberValue());
        // An index no flipbook can have is skipped like any other unusable entry.
        if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()) out.push_back(static_cast<int>(v));
    }
    // An empty sequence plays every file in order.
    if (out.empty()) {
        const auto files = node.member("files").arrayValue().size();
        for (std::size_t i = 0; i < files; ++i) out.push_back(static_cast<int>(i));
    }
    return out;
}

FlipbookFrame flipbookFrame(const SceneNode& node, const std::vector<int>& sequence, double time) {
    if (sequence.empty()) return {};
    const double x = time * node.number("fps", 0);
    // The small nudge lets a product that rounding left just below a whole number (0.99999999…)
    // count as that frame.
    const double n = std::floor(x + 0.0000001);
    const double m = static_cast<double>(sequence.size());
    double i = std::fmod(n, m);
    // fmod keeps the sign of n: n = -1 with 4 frames gives -1, which becomes 3.
    if (i < 0) i += m;
    if (!(i >= 0 && i < m)) i = 0;  // a time no clock shows
    const auto index = static_cast<std::size_t>(i);
    // The next frame wraps to the start of the sequence; blend is the fraction of the way to it,
    // used only with crossfade.
    FlipbookFrame out{sequence[index], sequence[(index + 1) % sequence.size()], 0};
    if (node.boolean("crossfade", false)) out.blend = clamp01(x - n);
    return out;
}

FlipbookFrame keyedFlipbookFrame(const SceneNode& node, double time, double loop) {
    const auto& keys = node.member("keys").arrayValue();
    if (keys.empty()) return {};
    const auto file = [](const SceneNode& key) {
        const double v = std::trunc(key.number("file", 0));
        return v >= 0 && v <= std::numeric_limits<int>::max() ? static_cast<int>(v) : 0;
    };
    const double span = loop * node.number("periodLoops", 1);
    const double phase = fract(time / span);
    // At phase 0 the last key's file is shown with no fade.
    if (phase == 0) return {file(keys.back()), file(keys.back()), 0};
    std::size_t current = keys.size() - 1;
    // The last key in list order whose `at` is at most the phase. With none, the last key carries
    // over from the previous span.
    for (std::size_t k = 0; k < keys.size(); ++k)
        if (keys[k].number("at", 0) <= phase) current = k;
    const std::size_t previous = current == 0 ? keys.size() - 1 : current - 1;
    const double at = keys[current].number("at", 0);
    const double fade = keys[current].number("fadeSeconds", 0);
    // When the current key wrapped from the previous span, a whole span is added. Example: span
    // 10, at 0.8, phase 0.1 gives elapsed 3.
    const double elapsed = span * (phase - at + (phase < at ? 1 : 0));
    // During a key's fade, the previous key's file blends into the current one.
    if (fade > 0 && elapsed < fade) return {file(keys[previous]), file(keys[current]), smooth(elapsed / fade)};
    return {file(keys[current]), file(keys[current]), 0};
}

FlipbookFrame currentFlipbookFrame(const SceneNode& node, const std::vector<int>& sequence, double time, double loop) {
    // Timed keys, when present, take precedence over the plain sequence.
    if (!node.member("keys").isNull()) return keyedFlipbookFrame(node, time, loop);
    return flipbookFrame(node, sequence, time);
}

}  // namespace zorvik::V2Particles
