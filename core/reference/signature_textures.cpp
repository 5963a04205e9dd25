// The signature emitter's particle textures: eight small shapes drawn in code in one colour,
// and their defocused variants, kept in the renderer's `crops` under "texture:…" keys.

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string_view>

#include "base/number_text.h"
#include "core/layertree/srgb_color.h"
#include "core/reference/scene_renderer.h"

namespace zorvik {

namespace {

// Each shape's name is the lookup key in `texture` and the texture's bitmap size in pixels.
struct TextureShape {
    std::string_view name;
    int width;
    int height;
};

// Names are matched exactly; a name not listed here gives no texture at all, and nothing is cached
// for it.
constexpr std::array<TextureShape, 8> kShapes{{
    {"SOFT_DOT", 64, 64},
    {"SNOWFLAKE", 96, 96},
    {"RAINDROP", 14, 88},
    {"PETAL", 80, 80},
    {"SPARKLE", 72, 72},
    {"LANTERN", 72, 108},
    {"STAR_GLOW", 64, 64},
    {"METEOR", 36, 200},
}};

// Stops for every radial glow: the three alphas passed to `glowColors` land at the centre, at 35%
// of the radius and at the rim.
const std::vector<double> kGlowLocations{0, 0.35, 1};

// A capsule: the rounded rectangle whose corner radius is half its width, as two arcs of
// cubic quarter circles joined by the straight sides.
void addCapsule(BitmapContext& context, const Rect& rect) {
    // The curves use the standard control-point factor for a cubic quarter circle. The path starts
    // at the top middle and runs clockwise through the right side, the bottom and the left side,
    // so the rect must be at least twice as tall as it is wide for the straight sides to have
    // length.
    const double r = rect.width / 2, k = 0.5522847498 * r;
    const double x0 = rect.minX(), x1 = rect.maxX(), y0 = rect.minY(), y1 = rect.maxY(), cx = rect.midX();
    context.beginPath();
    context.moveTo(cx, y0);
    context.addCurveTo(cx + k, y0, x1, y0 + r - k, x1, y0 + r);
    context.addLineTo(x1, y1 - r);
    context.addCurveTo(x1, y1 - r + k, cx + k, y1, cx, y1);
    context.addCurveTo(cx - k, y1, x0, y1 - r + k, x0, y1 - r);
    context.addLineTo(x0, y0 + r);
    context.addCurveTo(x0, y0 + r - k, cx - k, y0, cx, y0);
    context.closePath();
}

void strokeLine(BitmapContext& context, double x1, double y1, double x2, double y2) {
    context.beginPath();
    context.moveTo(x1, y1);
    context.addLineTo(x2, y2);
    context.strokePath();
}

}  // namespace

// Sides above 8 become a half and then a third, smaller sides become 4 and then 3, and the last
// pass returns to full size. A 64×64 dot goes 32×32, 21×21, 64×64, and the 14×88 raindrop goes
// 7×44, 4×29, 14×88.
std::array<std::pair<int, int>, 3> SceneRenderer::defocusPasses(int width, int height) {
    return {{{width > 8 ? width / 2 : 4, height > 8 ? height / 2 : 4},
             {width > 8 ? width / 3 : 3, height > 8 ? height / 3 : 3},
             {width, height}}};
}

ImageRef SceneRenderer::texture(const std::string& name, bool defocused, double color) {
    // The colour and the defocus flag are part of the key, so each colour gets its own cached
    // bitmap of the same shape.
    const std::string key = "texture:" + name + ":" + numberText(color) + ":" + (defocused ? "true" : "false");
    if (const auto found = crops.find(key); found != crops.end()) return found->second;
    const TextureShape* shape = nullptr;
    for (const TextureShape& s : kShapes)
        if (s.name == name) shape = &s;
    if (!shape) return nullptr;

    // The bitmap keeps the shape's own pixel size regardless of where it is drawn; the cell scales
    // it later.
    const int iw = shape->width, ih = shape->height;
    const double w = iw, h = ih, cx = w / 2, cy = h / 2;
    // Only the low 24 bits enter the shape; the colour's own alpha is the cell's business.
    const double rgb = static_cast<double>(packedColorBits(color) & 0xFFFFFF);
    // Builds the packed colours for the glow stops: each alpha byte, times 2^24, sits above the 24
    // colour bits. The call (255, 140, 0) gives an opaque centre that fades to fully clear at the
    // rim.
    const auto glowColors = [rgb](double a0, double a1, double a2) {
        return std::vector<double>{a0 * 16777216.0 + rgb, a1 * 16777216.0 + rgb, a2 * 16777216.0 + rgb};
    };
    const auto at = [color](double alpha) { return sceneColor(color, alpha); };

    ImageRef image;
    try {
        BitmapContext context(iw, ih, BitmapLayout::rgbaPremultipliedLast);
        // The flip gives y-down drawing, so the y values below count from the top of the bitmap.
        context.translate(0, h);
        context.scale(1, -1);
        context.setFillColor(at(1));
        context.setStrokeColor(at(1));
        context.setLineCap(LineCap::round);

        if (name == "SOFT_DOT") {
            drawGlow(context, glowColors(255, 140, 0), kGlowLocations, cx, cy, cx, cx, 1, 0);
        } else if (name == "STAR_GLOW") {
            drawGlow(context, glowColors(128, 70, 0), kGlowLocations, cx, cy, cx, cx, 1, 0);
            context.setLineWidth(2);
            context.setStrokeColor(at(0.45));
            const double a = 0.8 * cx;
            strokeLine(context, cx - a, cy, cx + a, cy);
            strokeLine(context, cx, cy - a, cx, cy + a);
            drawGlow(context, glowColors(255, 140, 0), kGlowLocations, cx, cy, 0.34 * cx, 0.34 * cx, 1, 0);
            context.setFillColor(at(1));
            const double r = 0.12 * cx;
            context.fillEllipse({cx - r, cy - r, 2 * r, 2 * r});
        } else if (name == "SNOWFLAKE") {
            // On the 96-px flake, r is 42.24. Six arms at 60° steps each carry two side branches
            // starting 55% along, turned ±0.6 rad, 28% of r long.
            const double r = 0.44 * w;
            context.setLineWidth(6);
            for (int i = 0; i < 6; ++i) {
                const double a = i / 6.0 * 2 * std::numbers::pi;
                strokeLine(context, cx, cy, cx + r * std::cos(a), cy + r * std::sin(a));
                const double px = cx + 0.55 * r * std::cos(a), py = cy + 0.55 * r * std::sin(a);
                strokeLine(context, px, py, px + 0.28 * r * std::cos(a + 0.6), py + 0.28 * r * std::sin(a + 0.6));
                strokeLine(context, px, py, px + 0.28 * r * std::cos(a - 0.6), py + 0.28 * r * std::sin(a - 0.6));
            }
            context.fillEllipse({cx - 5, cy - 5, 10, 10});
        } else if (name == "RAINDROP") {
            addCapsule(context, {2, 0, w - 4, h});
            context.clipToPath(FillRule::winding);
            // Clipped to the capsule, the fill runs from nearly clear at the top to 0.9 alpha at
            // the bottom.
            context.drawLinearGradient({{0, at(0.05)}, {1, at(0.9)}}, {cx, 0}, {cx, h}, {true, true});
        } else if (name == "METEOR") {
            // The clip is scoped by save/restore so that the glow drawn after it is not cut to the
            // triangle.
            context.saveGState();
            // For the 36-pixel-wide meteor, a is 4.5: a thin triangle with its apex 8 px from the
            // top and its base 8 px from the bottom. A glow of radius 9.9 sits just above the base
            // at y 187.5.
            const double a = std::min(w - 6, 4.5);
            context.beginPath();
            context.moveTo(cx - a / 2, h - 8);
            context.addLineTo(cx, 8);
            context.addLineTo(cx + a / 2, h - 8);
            context.closePath();
            context.clipToPath(FillRule::winding);
            context.drawLinearGradient({{0, at(0)}, {1, at(0.9)}}, {cx, 8}, {cx, h - 8}, {true, true});
            context.restoreGState();
            drawGlow(context, glowColors(230, 126, 0), kGlowLocations, cx, h - 8 - a, 2.2 * a, 2.2 * a, 1, 0);
        } else if (name == "PETAL") {
            context.beginPath();
            context.moveTo(cx, 0.95 * h);
            context.addCurveTo(0.06 * w, 0.62 * h, 0.14 * w, 0.16 * h, 0.46 * w, 0.08 * h);
            context.addCurveTo(0.86 * w, 0.2 * h, 0.9 * w, 0.66 * h, cx, 0.95 * h);
            context.closePath();
            context.fillPath(FillRule::winding);
        } else if (name == "SPARKLE") {
            // A four-pointed star: each side is a quadratic curve pulled in toward the centre by
            // b. On the 72-px sparkle, a is 34.56 and b is about 4.84.
            const double a = 0.48 * w, b = 0.14 * a;
            context.beginPath();
            context.moveTo(cx, cy - a);
            context.addQuadCurveTo(cx + b, cy - b, cx + a, cy);
            context.addQuadCurveTo(cx + b, cy + b, cx, cy + a);
            context.addQuadCurveTo(cx - b, cy + b, cx - a, cy);
            context.addQuadCurveTo(cx - b, cy - b, cx, cy - a);
            context.closePath();
            context.fillPath(FillRule::winding);
        } else if (name == "LANTERN") {
            // The faint outer glow goes in first, then the body at 0.55 alpha, then a brighter
            // core glow low in the body, then the rim line at the top.
            drawGlow(context, glowColors(71, 39, 0), kGlowLocations, cx, 0.45 * h, cx, cx, 1, 0);
            context.setFillColor(at(0.55));
            context.beginPath();
            context.moveTo(0.32 * w, 0.12 * h);
            context.addCurveTo(0.16 * w, 0.22 * h, 0.12 * w, 0.45 * h, 0.14 * w, 0.62 * h);
            context.addQuadCurveTo(0.16 * w, 0.76 * h, 0.3 * w, 0.78 * h);
            context.addLineTo(0.7 * w, 0.78 * h);
            context.addQuadCurveTo(0.84 * w, 0.76 * h, 0.86 * w, 0.62 * h);
            context.addCurveTo(0.88 * w, 0.45 * h, 0.84 * w, 0.22 * h, 0.68 * w, 0.12 * h);
            context.closePath();
            context.fillPath(FillRule::winding);
            drawGlow(context, glowColors(255, 140, 0), kGlowLocations, cx, 0.62 * h, 0.3 * w, 0.3 * w, 1, 0);
            context.setLineWidth(4);
            context.setStrokeColor(at(0.85));
            strokeLine(context, 0.34 * w, 0.11 * h, 0.66 * w, 0.11 * h);
        }
        image = context.makeImage();

        if (defocused) {
            // Down to a half and a third of the size and back up: a cheap, even blur.
            for (const auto& [pw, ph] : defocusPasses(iw, ih)) {
                // Each pass resamples the previous pass's image, so the blur builds up over the
                // three passes.
                BitmapContext pass(pw, ph, BitmapLayout::rgbaPremultipliedLast);
                pass.setInterpolationQuality(InterpolationQuality::low);
                pass.drawImage(*image, {0, 0, double(pw), double(ph)});
                image = pass.makeImage();
            }
        }
    } catch (const GraphicsError&) {
        return nullptr;  // no bitmap or image: nothing is cached, a later call tries again
    }
    // A null image is returned without being cached.
    if (!image) return nullptr;
    crops.emplace(key, image);
    return image;
}

}  // namespace zorvik
