// The drawing primitives every module drawer shares: seeded samples, packed colours, ellipses
// and lines, the glow sprite with its two caches, upright images and normalised regions.

#include <cmath>
#include <cstdint>

#include "base/number_text.h"
#include "core/layertree/srgb_color.h"
#include "core/reference/scene_renderer.h"
#include "platform/graphics/color_spaces.h"

namespace zorvik {

namespace {

// A glow texture larger than this is never made; the gradient is drawn directly instead.
constexpr double kGlowTextureMaxBytes = 8'000'000;
// All cached glow textures together stay within this many bytes.
constexpr double kGlowTextureBudget = 32'000'000;

// Joins the values' number texts with commas; an empty list gives an empty string.
std::string joinedNumbers(const std::vector<double>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) text += ",";
        text += numberText(values[i]);
    }
    return text;
}

}  // namespace

// Cached by seed and count, and returns a reference into randomSampleCache. A negative count gives
// an empty list.
const std::vector<double>& SceneRenderer::randomSamples(std::int64_t seed, std::int64_t count) {
    const std::string key = std::to_string(seed) + ":" + std::to_string(count);
    if (const auto found = randomSampleCache.find(key); found != randomSampleCache.end()) return found->second;
    std::vector<double> values(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
    // Only the seed's low 32 bits seed the generator; seed −1 starts at 0xFFFFFFFF.
    auto state = static_cast<std::uint32_t>(static_cast<std::uint64_t>(seed));
    for (double& value : values) {
        // A 32-bit linear congruential step; unsigned arithmetic wraps modulo 2^32.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits over 2^24 fall in [0, 1); the largest is 16777215 / 16777216.
        value = static_cast<double>(state >> 8) / 16777216.0;
    }
    return randomSampleCache.emplace(key, std::move(values)).first->second;
}

// Reads the packed number as 0xAARRGGBB; a given alpha replaces the alpha byte.
Color SceneRenderer::sceneColor(double packed, std::optional<double> alpha) {
    // Bits beyond the 64-bit range, or a number that is not finite, read as 0 (black, clear).
    const std::int64_t c = packedColorBits(packed);
    return {((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
            alpha ? *alpha : ((c >> 24) & 0xFF) / 255.0};
}

// Keeps the RGB bits and puts alphaByte in the top byte: 0xFF336699 with 0x80 gives 0x80336699.
double SceneRenderer::withAlphaByte(double color, std::int64_t alphaByte) {
    return static_cast<double>((packedColorBits(color) & 0xFFFFFF) | (alphaByte << 24));
}

void SceneRenderer::ellipse(BitmapContext& context, double x, double y, double radiusX, double radiusY, double color,
                            std::optional<double> alpha) {
    context.setFillColor(sceneColor(color, alpha));
    context.fillEllipse({x - radiusX, y - radiusY, 2 * radiusX, 2 * radiusY});
}

void SceneRenderer::line(BitmapContext& context, double x1, double y1, double x2, double y2, double width,
                         double color, std::optional<double> alpha) {
    // The save and restore keep the cap, width and stroke colour from outliving this line.
    context.saveGState();
    context.setLineCap(LineCap::round);
    context.setLineWidth(width);
    context.setStrokeColor(sceneColor(color, alpha));
    context.beginPath();
    context.moveTo(x1, y1);
    context.addLineTo(x2, y2);
    context.strokePath();
    context.restoreGState();
}

void SceneRenderer::drawGlow(BitmapContext& context, const std::vector<double>& colors,
                             const std::vector<double>& locations, double x, double y, double radiusX,
                             double radiusY, double alpha, double angle) {
    // Radii that are zero, negative or NaN draw nothing.
    if (!(radiusX > 0 && radiusY > 0)) return;
    const double c = std::cos(angle), s = std::sin(angle);
    // The half extents of the rotated ellipse's bounding box: radii 4 and 2 at a quarter turn give
    // halfWidth 2 and halfHeight 4.
    const double halfWidth = std::fabs(radiusX * c) + std::fabs(radiusY * s);
    const double halfHeight = std::fabs(radiusX * s) + std::fabs(radiusY * c);
    if (!meets({x - halfWidth, y - halfHeight, 2 * halfWidth, 2 * halfHeight}, context.clipBoundingBox())) return;

    const std::string gradientKey = joinedNumbers(colors) + joinedNumbers(locations);
    std::shared_ptr<const SceneGradient> gradient;
    if (const auto found = gradients.find(gradientKey); found != gradients.end()) {
        gradient = found->second;
    } else {
        // Mismatched or empty lists are never cached, so a found gradient always has stops.
        if (colors.empty() || colors.size() != locations.size()) return;  // no gradient can be made
        auto made = std::make_shared<SceneGradient>();
        for (std::size_t i = 0; i < colors.size(); ++i) made->stops.push_back({locations[i], sceneColor(colors[i])});
        gradient = made;
        gradients.emplace(gradientKey, gradient);
    }

    // Texture size in device pixels; budgets are judged on the doubles, so a huge radius never
    // reaches an integer conversion.
    const AffineTransform ctm = context.currentTransform();
    // The larger axis scale of the transform, so the texture is never coarser than the device
    // pixels along either axis.
    const double scale = std::max(std::hypot(ctm.a, ctm.b), std::hypot(ctm.c, ctm.d));
    const double pw = std::max(std::ceil(2 * radiusX * scale), 2.0);
    const double ph = std::max(std::ceil(2 * radiusY * scale), 2.0);
    const double bytes = pw * ph * 4;
    ImageRef texture;
    // Textures are cached only on request, for a desktop manifest outside the phone reference, and
    // only below the per-texture cap. Once the budget is used up, misses draw the gradient
    // directly.
    if (cacheGlowTextures && !scene->manifest().desktop.isNull() && !phoneReference && bytes <= kGlowTextureMaxBytes) {
        const int width = static_cast<int>(pw), height = static_cast<int>(ph);
        const std::string key = gradientKey + ":" + std::to_string(width) + ":" + std::to_string(height);
        if (const auto found = glowTextures.find(key); found != glowTextures.end()) {
            texture = found->second;
        } else if (double(glowTextureBytes) + bytes <= kGlowTextureBudget) {
            try {
                BitmapContext sprite(width, height, BitmapLayout::rgbaPremultipliedLast);
                sprite.translate(pw / 2, ph / 2);
                // Maps the gradient's unit radius onto the sprite's edges, so the texture holds
                // the whole ellipse.
                sprite.scale(pw / 2, ph / 2);
                sprite.drawRadialGradient(gradient->stops, {0, 0}, 0, {0, 0}, 1);
                texture = sprite.makeImage();
                glowTextures.emplace(key, texture);
                // The budget counts the texture's real rows, not the pw × ph × 4 estimate.
                glowTextureBytes += static_cast<std::int64_t>(texture->bytesPerRow()) * texture->height();
            } catch (const Error&) {
                texture = nullptr;  // no texture: the gradient is drawn directly
            }
        }
    }

    context.saveGState();
    // The alpha and the rotation apply to both the texture and the direct gradient.
    context.setAlpha(alpha);
    context.translate(x, y);
    context.rotate(angle);
    if (texture) {
        drawImage(context, *texture, {-radiusX, -radiusY, 2 * radiusX, 2 * radiusY});
    } else {
        // Scales the unit-radius gradient into the ellipse's radii.
        context.scale(radiusX, radiusY);
        context.drawRadialGradient(gradient->stops, {0, 0}, 0, {0, 0}, 1);
    }
    context.restoreGState();
}

void SceneRenderer::drawImage(BitmapContext& context, const Image& image, const Rect& rect) {
    if (!meets(rect, context.clipBoundingBox())) return;
    const Image* drawn = &image;
    // A non-sRGB image is converted once per id. A failed conversion caches nothing, so it is
    // tried again on the next draw.
    if (image.colorSpace().name != ColorSpace::Name::sRGB) {
        // Drawing into the sRGB canvas converts; the converted copy is kept by the image's id.
        auto found = convertedImages.find(image.id());
        if (found == convertedImages.end()) {
            try {
                found = convertedImages.emplace(image.id(), convertImage(image, ColorSpace::sRGB())).first;
            } catch (const Error&) {
                return;  // an image that cannot be converted draws nothing
            }
        }
        drawn = found->second.get();
    }
    drawUprightImage(context, *drawn, rect);
}

void SceneRenderer::drawUprightImage(BitmapContext& context, const Image& image, const Rect& rect) {
    if (!meets(rect, context.clipBoundingBox())) return;
    context.saveGState();
    // Moves the origin to the rect's bottom edge and flips y, so the image covers rect with its
    // vertical axis reversed.
    context.translate(rect.minX(), rect.maxY());
    context.scale(1, -1);
    context.drawImage(image, {0, 0, rect.width, rect.height});
    context.restoreGState();
}

Rect SceneRenderer::region(const SceneNode& node, const Rect& rect) {
    const double left = node.number("left", 0), top = node.number("top", 0);
    const double right = node.number("right", 0), bottom = node.number("bottom", 0);
    // The abs keeps the size positive when right < left or bottom < top, though the origin stays
    // at left and top. Left 0.2 and right 0.6 on a width of 100 give x + 20 and width 40.
    return {rect.minX() + left * rect.width, rect.minY() + top * rect.height, std::fabs(right - left) * rect.width,
            std::fabs(bottom - top) * rect.height};
}

double SceneRenderer::regionMask(const SceneNode& node, double u, double v) {
    const SceneNode r = node.member("region");
    const double left = r.number("left", 0), top = r.number("top", 0);
    const double right = r.number("right", 0), bottom = r.number("bottom", 0);
    const double cx = (left + right) / 2, cy = (top + bottom) / 2;
    const double hw = std::fabs(right - left) / 2, hh = std::fabs(bottom - top) / 2;
    // The distance from the region's centre, scaled by the half extents: 1 on the ellipse through
    // the region's edges.
    const double d = std::hypot((u - cx) / hw, (v - cy) / hh);
    // A region of zero width or height has no inside (at its centre d would be 0 / 0).
    if (!(d < 1)) return 0;
    const double feather = r.number("feather", 0.09);
    // Rises from 0 at the edge to 1 a feather's distance inside. With feather 0.09, d = 0.955
    // gives 0.5 and a mask of 0.5. Feathers below 0.0001 are raised to it.
    return smoothstep((1 - d) / (feather >= 0.0001 ? feather : 0.0001));
}

bool SceneRenderer::meets(const Rect& a, const Rect& b) {
    // The inequalities are strict, so rects that only touch, or are empty, do not meet.
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

// Always in [0, 1), negatives included: −0.25 gives 0.75.
double SceneRenderer::fract(double x) { return x - std::floor(x); }

double SceneRenderer::smoothstep(double x) {
    const double t = std::clamp(x, 0.0, 1.0);
    // Clamped to 0…1 first, so inputs outside give 0 or 1.
    return t * t * (3 - 2 * t);
}

}  // namespace zorvik
