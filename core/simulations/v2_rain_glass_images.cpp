// The painted images of rain on glass: a drop for every quantised radius, light direction and
// glint level, and a tapered film and a trail strip for every quarter-dp width and light side.
// They depend only on the key, the glass's colours, the density and the backing scale, so one
// cache (V2ImageCache, filled here on first use and never evicted) serves every slot of a glass.

#include <cmath>
#include <numbers>

#include "base/constants.h"
#include "core/simulations/v2_rain_glass.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/cairo_image.h"

namespace zorvik {

namespace {

constexpr std::int64_t trailMark = 0x10000000000;  // bit 40
constexpr std::int64_t filmMark = 0x30000000000;   // bits 40 and 41
constexpr int filmHeight = 48;
constexpr int trailHeight = 4;

Color packed(std::uint32_t argb, double alpha) {
    return {static_cast<double>((argb >> 16) & 0xFF) / 255, static_cast<double>((argb >> 8) & 0xFF) / 255,
            static_cast<double>(argb & 0xFF) / 255, alpha};
}
double opacity(std::uint32_t argb) { return static_cast<double>(argb >> 24) / 255; }
Color shade(double alpha) { return {11.0 / 255, 10.0 / 255, 18.0 / 255, alpha}; }
Color warm(double alpha) { return {1, 217.0 / 255, 166.0 / 255, alpha}; }

// The side of a square or the width of a strip in pixels; 0 when it is not a size we make.
int pixels(double extent) {
    const double n = std::ceil(extent);
    return n >= 1 && n <= V2RainGlass::largestImage ? static_cast<int>(n) : 0;
}

// A bitmap of the painting format (sRGB, 8 bits, premultiplied RGBA), with its origin moved to
// (originX, originY) pixels and y pointing down in view points; null when it cannot be made.
std::unique_ptr<BitmapContext> canvas(int width, int height, double originX, double originY, double scale) {
    std::unique_ptr<BitmapContext> context;
    try {
        context = std::make_unique<BitmapContext>(width, height, BitmapLayout::rgbaPremultipliedLast);
    } catch (const GraphicsError&) {
        return nullptr;
    }
    context->translate(originX, originY);
    context->scale(scale, -scale);
    return context;
}

}  // namespace

int V2RainGlass::radiusStep(double radius) {
    const double k = std::round(std::log(radius / 0.3) / std::log(1.12));
    // Tiny, zero or non-numeric radii take the smallest step; the cap keeps the conversion and
    // the key's bits defined for absurd ones.
    if (!(k > 0)) return 0;
    return k < 4096 ? static_cast<int>(k) : 4095;
}

double V2RainGlass::stepRadius(int step) { return 0.3 * std::pow(1.12, step); }

std::int64_t V2RainGlass::imageKey(const Drop& drop) {
    return static_cast<std::int64_t>(drop.glint) | (static_cast<std::int64_t>(drop.angle) << 4) |
           (static_cast<std::int64_t>(radiusStep(drop.radius)) << 16);
}

std::int64_t V2RainGlass::filmKey(const Film& film) {
    const double quarters = std::round(4 * film.width);
    const std::int64_t d = quarters > 0 && quarters < 1e9 ? static_cast<std::int64_t>(quarters) : 0;
    return (d << 2) | (film.side > 0 ? 1 : 0) | (film.taper ? filmMark : trailMark);
}

void V2RainGlass::paintDrop(BitmapContext& context, int angle, int glint, double r, double s) const {
    const double theta = angle * tau / directions;
    const double gamma = (glint + 1) * 0.25;
    const double cx = std::cos(theta), cy = std::sin(theta);
    const double a0 = opacity(lens[0]), a1 = opacity(lens[1]), a2 = opacity(lens[2]);
    const auto top = [&](double a) { return packed(lens[0], a); };
    const auto middle = [&](double a) { return packed(lens[1], a); };
    const auto bottom = [&](double a) { return packed(lens[2], a); };
    const auto light = [&](double a) { return packed(highlight, a); };
    const GradientOptions pastEnd{false, true};

    if (s * r < 2.4) {
        // Too small for a rim and a caustic: a tinted disc and a soft glint.
        context.drawRadialGradient({{0, bottom(0.9 * a2)}, {0.6, top(0.7 * a0)}, {1, shade(0)}}, {0, 0}, 0, {0, 0},
                                   1.1 * r);
        const Point glintAt{0.35 * r * cx, 0.35 * r * cy};
        context.drawRadialGradient({{0, light(gamma)}, {0.45, light(0.4 * gamma)}, {1, light(0)}}, glintAt, 0, glintAt,
                                   1.5 * std::max(0.3 * r, 0.6 / s));
        return;
    }
    context.saveGState();
    context.beginPath();
    context.addEllipse({-r, -r, 2 * r, 2 * r});
    context.clipToPath(FillRule::winding);
    context.beginTransparencyLayer();
    context.drawLinearGradient(
        {{0, top(a0)}, {0.32, top(a0)}, {0.55, middle(a1)}, {0.75, bottom(0.9 * a2)}, {1, bottom(a2)}}, {0, -r},
        {0, r});
    // The tint survives only towards the rim; the centre stays clear glass.
    context.setBlendMode(BlendMode::destinationIn);
    context.drawRadialGradient({{0, shade(0)}, {0.22, shade(0)}, {0.7, shade(1)}, {1, shade(1)}}, {0, 0}, 0, {0, 0},
                               r, pastEnd);
    context.endTransparencyLayer();
    context.drawRadialGradient(
        {{0, shade(0)}, {0.42, shade(0)}, {0.66, shade(0.22)}, {0.86, shade(0.5)}, {1, shade(0.74)}},
        {0.05 * r * cx, 0.05 * r * cy}, 0, {-0.12 * r * cx, -0.12 * r * cy}, 1.03 * r, pastEnd);
    // The caustic on the side away from the light.
    context.saveGState();
    context.translate(-0.62 * r * cx, -0.62 * r * cy);
    context.rotate(theta + std::numbers::pi / 2);
    context.scale(1, 0.34);
    context.drawRadialGradient({{0, warm(0.6 * gamma)}, {0.4, warm(0.26 * gamma)}, {1, warm(0)}}, {0, 0}, 0, {0, 0},
                               0.62 * r);
    context.restoreGState();
    context.restoreGState();
    // The highlight and the specular point towards the light.
    context.saveGState();
    context.translate(0.52 * r * cx, 0.52 * r * cy);
    context.rotate(theta + std::numbers::pi / 2);
    context.scale(1.4, 0.75);
    context.drawRadialGradient({{0, light(0.4 * gamma)}, {0.5, light(0.12 * gamma)}, {1, light(0)}}, {0, 0}, 0,
                               {0, 0}, std::max(0.3 * r, 1.2 / s));
    context.drawRadialGradient({{0, light(gamma)}, {0.5, light(0.85 * gamma)}, {1, light(0)}}, {0, 0}, 0, {0, 0},
                               std::max(0.13 * r, 0.75 / s));
    context.restoreGState();
}

ImageRef V2RainGlass::drawDropImage(int angle, int glint, double radius, double scale) const {
    const int n = pixels(3 + 2 * radius * scale);
    if (n == 0) return nullptr;
    auto context = canvas(n, n, n / 2.0, n / 2.0, scale);
    if (!context) return nullptr;
    paintDrop(*context, angle, glint, radius, scale);
    return context->makeImage();
}

ImageRef V2RainGlass::dropImage(const Drop& drop, V2ImageCache& cache, double density, double scale) const {
    const std::int64_t key = imageKey(drop);
    if (const auto found = cache.images.find(key); found != cache.images.end()) return found->second;
    ImageRef image = drawDropImage(drop.angle, drop.glint, density * stepRadius(radiusStep(drop.radius)), scale);
    if (image) cache.images.emplace(key, image);
    return image;
}

ImageRef V2RainGlass::filmImage(int side, std::uint32_t highlight, const std::array<std::uint32_t, 3>& lens,
                                double width, double scale) {
    const int n = pixels(scale * width + 3);
    if (n == 0) return nullptr;
    auto context = canvas(n, filmHeight, n / 2.0, filmHeight / 2.0, scale);
    if (!context) return nullptr;
    const double w = width, h = filmHeight / scale, sigma = side;
    // Full width at the bottom row, a sixth of it at the top, with curved flanks.
    context->beginPath();
    context->moveTo(-w / 2, h / 2);
    context->addQuadCurveTo(-0.2 * w, 0, -w / 12, -h / 2);
    context->addLineTo(w / 12, -h / 2);
    context->addQuadCurveTo(0.2 * w, 0, w / 2, h / 2);
    context->closePath();
    context->clipToPath(FillRule::winding);
    context->beginTransparencyLayer();
    const Point left{-w / 2, 0}, right{w / 2, 0};
    context->drawLinearGradient(
        {{0, shade(0.42)}, {0.25, shade(0.16)}, {0.5, shade(0.06)}, {0.75, shade(0.16)}, {1, shade(0.42)}}, left,
        right);
    const double a2 = opacity(lens[2]);
    context->drawLinearGradient(
        {{0.2, packed(lens[2], 0)}, {0.5, packed(lens[2], 0.5 * a2)}, {0.8, packed(lens[2], 0)}}, left, right);
    context->drawLinearGradient(
        {{0, packed(highlight, 0)}, {0.5, packed(highlight, 0.2)}, {1, packed(highlight, 0)}},
        {0.22 * sigma * w - 0.12 * w, 0}, {0.22 * sigma * w + 0.12 * w, 0});
    // Fade out towards the narrow top.
    context->setBlendMode(BlendMode::destinationIn);
    context->drawLinearGradient({{0, shade(0)}, {0.45, shade(0.55)}, {1, shade(1)}}, {0, -h / 2}, {0, h / 2});
    context->endTransparencyLayer();
    return context->makeImage();
}

ImageRef V2RainGlass::trailImage(int side, std::uint32_t highlight, const std::array<std::uint32_t, 3>& lens,
                                 double width, double scale) {
    const int n = pixels(scale * width + 3);
    if (n == 0) return nullptr;
    auto context = canvas(n, trailHeight, n / 2.0, trailHeight / 2.0, scale);
    if (!context) return nullptr;
    const double w = width, sigma = side;
    const Point left{-w / 2, 0}, right{w / 2, 0};
    context->drawLinearGradient(
        {{0, shade(0)}, {0.22, shade(0.12)}, {0.5, shade(0.05)}, {0.78, shade(0.12)}, {1, shade(0)}}, left, right);
    const double a2 = opacity(lens[2]);
    context->drawLinearGradient({{0.18, packed(lens[2], 0)},
                                 {0.42, packed(lens[2], 0.36 * a2)},
                                 {0.58, packed(lens[2], 0.36 * a2)},
                                 {0.82, packed(lens[2], 0)}},
                                left, right);
    context->drawLinearGradient(
        {{0, packed(highlight, 0)}, {0.5, packed(highlight, 0.06)}, {1, packed(highlight, 0)}},
        {0.28 * sigma * w / 2 - 0.45 * w / 2, 0}, {0.28 * sigma * w / 2 + 0.45 * w / 2, 0});
    return context->makeImage();
}

ImageRef V2RainGlass::filmImageFor(const Film& film, V2ImageCache& cache, double density, double scale) const {
    const std::int64_t key = filmKey(film);
    if (const auto found = cache.images.find(key); found != cache.images.end()) return found->second;
    const int side = film.side > 0 ? 1 : -1;
    const double width = density * static_cast<double>((key & 0xFFFFFFFFFF) >> 2) / 4;
    ImageRef image = film.taper ? filmImage(side, highlight, lens, width, scale)
                                : trailImage(side, highlight, lens, width, scale);
    if (image) cache.images.emplace(key, image);
    return image;
}

V2RainGlass::Film::Placement V2RainGlass::Film::placement(const Rect& artwork, double d) const {
    const Point a{artwork.minX() + d * ax, artwork.minY() + d * ay};
    const Point b{artwork.minX() + d * bx, artwork.minY() + d * by};
    const double dx = b.x - a.x, dy = b.y - a.y;
    return {(a.x + b.x) / 2, (a.y + b.y) / 2, std::hypot(dx, dy), std::atan2(-dx, dy)};
}

Rect V2RainGlass::dropFrame(const Drop& drop, int pixelWidth, int pixelHeight, const Rect& artwork, double density,
                            double scale, bool pixelAligned) {
    const double w = pixelWidth / scale, h = pixelHeight / scale;
    double x = artwork.minX() + density * drop.x - w / 2;
    double y = artwork.minY() + density * drop.y - h / 2;
    if (pixelAligned) {
        x = std::round(scale * x) / scale;
        y = std::round(scale * y) / scale;
    }
    return {x, y, w, h};
}

}  // namespace zorvik
