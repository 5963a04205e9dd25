/*
 * Provides small cairo helpers for the theme painters: a seeded random source, an RGB colour type
 * with mixing and packed-hex conversion, unique_ptr owners for surfaces and contexts, and a few
 * drawing primitives. A painter typically makes a Surface, wraps cairo_create in a Context so both
 * are destroyed at scope exit, and draws with setColor, addGradientStop, softDisc or paintDaisy.
 * Each PaintRandom seed fixes its whole sequence, so a painter with a fixed seed draws the same
 * shapes every run.
 */
#pragma once

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <memory>

namespace zorvik::themes {

// Seeded so that every build paints the same bytes.
class PaintRandom {
public:
    // The state starts as the seed and advances by a fixed step on each next().
    explicit PaintRandom(std::uint64_t seed) : state_(seed) {}
    double next() {  // 0 ..< 1
        // The state steps by a constant increment, and the result is scrambled with xor-shifts and
        // multiplies. Equal seeds give equal sequences.
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        // Keeps the top 53 bits and scales them by 2⁻⁵³, giving a value in [0, 1) that never
        // equals 1.
        return static_cast<double>(z >> 11) * 0x1.0p-53;
    }
    // Returns a value in [low, high). Reversed bounds also work and give (high, low]. Each call
    // uses exactly one draw.
    double range(double low, double high) { return low + (high - low) * next(); }

private:
    std::uint64_t state_;
};

struct RGB {
    double r, g, b;
};

inline RGB mix(RGB a, RGB b, double t) {
    // t = 0 gives a, t = 1 gives b, and t = 0.25 moves a quarter of the way. t is used as given.
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

inline RGB hex(std::uint32_t packed) {
    // Reads 0xRRGGBB into 0–1 channels; 0x808080 gives about 0.502 each. Bits above 24 are
    // dropped, so 0xff2a5a48 gives the same colour as 0x2a5a48.
    return {((packed >> 16) & 0xff) / 255.0, ((packed >> 8) & 0xff) / 255.0, (packed & 0xff) / 255.0};
}

inline void setColor(cairo_t* cr, RGB c, double alpha = 1) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

inline void addGradientStop(cairo_pattern_t* pattern, double offset, RGB c, double alpha = 1) {
    cairo_pattern_add_color_stop_rgba(pattern, offset, c.r, c.g, c.b, alpha);
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

inline Surface makeSurface(int width, int height) {
    // Cairo image surfaces start fully transparent, which the painters rely on for their cut-out
    // sprites.
    return Surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
}

// A copy of a rectangle of `source`, for cut-outs and patches taken from a full painting.
inline Surface cropSurface(cairo_surface_t* source, int x, int y, int width, int height) {
    Surface surface = makeSurface(width, height);
    Context context(cairo_create(surface.get()));
    // Offsets the source so its pixel (x, y) lands at the origin. SOURCE copies alpha as-is rather
    // than blending, and areas outside the source stay transparent.
    cairo_set_source_surface(context.get(), source, -x, -y);
    cairo_set_operator(context.get(), CAIRO_OPERATOR_SOURCE);
    cairo_paint(context.get());
    return surface;
}

// A soft round light: full alpha at the centre fading to nothing at the radius.
inline void softDisc(cairo_t* cr, double x, double y, double radius, RGB c, double alpha) {
    // The radial gradient fades from `alpha` at the centre to 0 at `radius`. The arc limits the
    // fill to that circle.
    cairo_pattern_t* glow = cairo_pattern_create_radial(x, y, 0, x, y, radius);
    addGradientStop(glow, 0, c, alpha);
    addGradientStop(glow, 1, c, 0);
    cairo_set_source(cr, glow);
    cairo_arc(cr, x, y, radius, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);
}

// A daisy head seen slightly from above: petals round a golden centre, `squash` flattening it.
inline void paintDaisy(cairo_t* cr, double x, double y, double radius, double squash, double turn,
                       PaintRandom& random) {
    // Each daisy gets 13 to 18 petals, using one random draw.
    const int petals = 13 + static_cast<int>(random.next() * 6);
    const RGB petal = hex(0xfbfaf4);
    const RGB petalShade = hex(0xd9dce0);
    cairo_save(cr);
    cairo_translate(cr, x, y);
    // The squash is applied once, outside the loop, so every petal and the centre share it.
    cairo_scale(cr, 1, squash);
    for (int i = 0; i < petals; ++i) {
        // Each petal is jittered by up to ±0.15 of a petal spacing, so the ring looks uneven.
        const double angle = turn + 2 * M_PI * (i + random.range(-0.15, 0.15)) / petals;
        const double length = radius * random.range(0.85, 1.05);
        cairo_save(cr);
        cairo_rotate(cr, angle);
        // The petal is an ellipse centred at 0.55·length with semi-axis 0.5·length, so it spans
        // 0.05 to 1.05·length from the centre.
        cairo_translate(cr, length * 0.55, 0);
        cairo_scale(cr, length * 0.5, radius * 0.16);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
        cairo_pattern_t* shade = cairo_pattern_create_linear(0, -radius, 0, radius);
        addGradientStop(shade, 0, petal);
        addGradientStop(shade, 1, mix(petal, petalShade, 0.8));
        cairo_set_source(cr, shade);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(shade);
        setColor(cr, petalShade, 0.5);
        cairo_set_line_width(cr, std::max(radius * 0.02, 0.4));
        cairo_stroke(cr);
    }
    // The highlight is offset up and to the left of the disc's centre.
    cairo_pattern_t* centre = cairo_pattern_create_radial(-radius * 0.08, -radius * 0.08, 0, 0, 0, radius * 0.3);
    addGradientStop(centre, 0, hex(0xffd54a));
    addGradientStop(centre, 0.7, hex(0xf2a516));
    addGradientStop(centre, 1, hex(0xb8740c));
    cairo_set_source(cr, centre);
    cairo_arc(cr, 0, 0, radius * 0.28, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(centre);
    cairo_restore(cr);
}

}  // namespace zorvik::themes
