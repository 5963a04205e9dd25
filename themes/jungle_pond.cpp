// "Jungle pond": a still pond under the jungle canopy, lily pads and a lotus, and a frog on a pad
// that blinks. Rings open where insects touch the water.
#include <vector>

#include "themes/builtin_themes.h"
#include "themes/paint_kit.h"
#include "themes/theme_parts.h"

namespace zorvik::themes {
namespace {

// Canvas size in pixels. Every position in this file is either absolute in this space or a
// fraction of it, and region() and fractionRegion() turn those positions back into fractions for
// the manifest.
constexpr int kWidth = 2560;
constexpr int kHeight = 1440;
// Shoreline row: 0.58 × 1440 = 835.2 px. The canopy is painted above it and the water below it,
// and the water zone, its mask and the pond-life placement all start from it.
constexpr double kWaterTop = 0.58 * kHeight;
// The frog's centre is (1612.8, 1065.6). paintPondLife uses it to keep other pads away, and
// paintFrog and the blink patch both offset from it.
constexpr double kFrogX = 0.63 * kWidth;
constexpr double kFrogY = 0.74 * kHeight;
// Eye offsets from the frog centre, before the extra +40 that paintFrog and paintJunglePond both
// add. This puts the eyes at x = 1612.8 ± 62 and y = 1065.6 − 112 + 40 = 993.6.
constexpr double kFrogEyeDX = 62;
constexpr double kFrogEyeDY = -112;
// 0.875 × 1440 = 1260 px. paintPondLife keeps pads off this row, and both koi paths run within
// about ±0.016 of it.
constexpr double kChannel = 0.875;  // of the height: open water along the front

// A broad tropical leaf on a short stalk, pointing at `angle`.
void paintLeaf(cairo_t* cr, double x, double y, double length, double angle, RGB color) {
    // The leaf is built along the +x axis from the stalk at the origin, so translate and rotate
    // aim it. The matching restore keeps this transform from leaking into the caller's later
    // drawing.
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, angle);
    cairo_move_to(cr, 0, 0);
    // Two mirrored curves meet at the stalk (0,0) and the tip (length,0), making a lens about
    // 0.32·length wide on each side of the midrib.
    cairo_curve_to(cr, length * 0.3, -length * 0.32, length * 0.8, -length * 0.25, length, 0);
    cairo_curve_to(cr, length * 0.8, length * 0.25, length * 0.3, length * 0.32, 0, 0);
    cairo_close_path(cr);
    // The gradient runs across the leaf's width in rotated coordinates. One edge is lightened and
    // the other darkened relative to `color`, and this shading turns with the leaf.
    cairo_pattern_t* shade = cairo_pattern_create_linear(0, -length * 0.3, 0, length * 0.3);
    addGradientStop(shade, 0, mix(color, hex(0xd8f0a0), 0.25));
    addGradientStop(shade, 1, mix(color, hex(0x0b1f12), 0.35));
    cairo_set_source(cr, shade);
    cairo_fill(cr);
    cairo_pattern_destroy(shade);
    // The midrib stops at 0.95·length, short of the tip. Its width has a floor of 1 px: a 76 px
    // sheet leaf would otherwise get 0.91 px.
    setColor(cr, mix(color, hex(0xe8f5c8), 0.35), 0.6);
    cairo_set_line_width(cr, std::max(length * 0.012, 1.0));
    cairo_move_to(cr, 0, 0);
    cairo_line_to(cr, length * 0.95, 0);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void paintCanopy(cairo_t* cr) {
    // Fills the band above the water from dark at the top to light at the shore.
    cairo_pattern_t* air = cairo_pattern_create_linear(0, 0, 0, kWaterTop);
    addGradientStop(air, 0, hex(0x0f2e22));
    addGradientStop(air, 0.6, hex(0x2f6a46));
    addGradientStop(air, 1, hex(0x86b679));
    cairo_set_source(cr, air);
    // The rectangle runs 2 px past kWaterTop, so the fractional row at 835.2 is covered. paintPond
    // then paints over the overlap.
    cairo_rectangle(cr, 0, 0, kWidth, kWaterTop + 2);
    cairo_fill(cr);
    cairo_pattern_destroy(air);
    // Light falling through a gap in the canopy.
    softDisc(cr, 0.55 * kWidth, 0.2 * kHeight, 700, hex(0xf4f8c8), 0.35);
    // A fixed seed makes the 280 leaves identical on every run.
    PaintRandom random(0x3a9e1e);
    const RGB depths[] = {hex(0x2c5e3c), hex(0x1f4a2e), hex(0x173b24), hex(0x0f2a19)};
    // Four passes of 70 leaves each go from lightest to darkest. Sizes scale by 1 + 0.3·depth
    // (depth 3: 342–798 px), and later passes paint over earlier ones.
    for (int depth = 0; depth < 4; ++depth) {
        for (int i = 0; i < 70; ++i) {
            // A coin flip picks a side. Left leaves land in x ∈ [−200, 896) and point right; right
            // leaves land in [1664, 2760) and point left. Both get ±0.9 rad of jitter, leaving the
            // middle third open under the light.
            const bool side = random.next() < 0.5;
            const double x = side ? random.range(-200, 0.35 * kWidth) : random.range(0.65 * kWidth, kWidth + 200);
            // y can reach 120 px below the shore. paintPond, painted next, covers whatever falls
            // below kWaterTop.
            const double y = random.range(-100, kWaterTop + 120);
            const double angle = (side ? 0.0 : M_PI) + random.range(-0.9, 0.9);
            paintLeaf(cr, x, y, random.range(180, 420) * (1 + depth * 0.3), angle, depths[depth]);
        }
    }
}

void paintPond(cairo_t* cr) {
    // The water gradient spans exactly the rectangle from the shore to the bottom edge.
    cairo_pattern_t* water = cairo_pattern_create_linear(0, kWaterTop, 0, kHeight);
    addGradientStop(water, 0, hex(0x5e8f6e));
    addGradientStop(water, 0.3, hex(0x274f44));
    addGradientStop(water, 1, hex(0x10302c));
    cairo_set_source(cr, water);
    cairo_rectangle(cr, 0, kWaterTop, kWidth, kHeight - kWaterTop);
    cairo_fill(cr);
    cairo_pattern_destroy(water);
    softDisc(cr, 0.55 * kWidth, kWaterTop + 120, 500, hex(0xdfeeb8), 0.25);
    // Seeded separately from the canopy, so changing one layer's draw count leaves the other
    // unchanged.
    PaintRandom random(0x9011d);
    // The round cap is never reset here, so it stays in effect for every later stroke on this
    // context, including pads and the frog.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 900; ++i) {
        // depth ∈ [0,1) maps y from kWaterTop+6 to the bottom. Lower streaks are thicker (1 to 3.5
        // px), more opaque (0.12 to 0.22) and longer. For example, depth 0.5 gives 30–100 px, and
        // depth 0 gives exactly 20 px.
        const double depth = random.next();
        const double y = kWaterTop + 6 + depth * (kHeight - kWaterTop - 6);
        const double x = random.range(0, kWidth);
        setColor(cr, random.next() < 0.5 ? hex(0xa7d0a0) : hex(0x0b241f), 0.12 + 0.1 * depth);
        cairo_set_line_width(cr, 1 + depth * 2.5);
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + 20 + depth * random.range(20, 160), y);
        cairo_stroke(cr);
    }
}

void paintLilyPad(cairo_t* cr, double x, double y, double radius, double notch) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    // The unit squash flattens the pad to an ellipse 0.38 times as tall as it is wide, in
    // perspective.
    cairo_scale(cr, 1, 0.38);
    // Starting at the centre and arcing from notch+0.25 to notch+2π−0.25 leaves a 0.5 rad wedge
    // open at angle `notch`.
    cairo_move_to(cr, 0, 0);
    cairo_arc(cr, 0, 0, radius, notch + 0.25, notch + 2 * M_PI - 0.25);
    cairo_close_path(cr);
    // Cairo keeps the path in device space. Restoring before filling keeps the gradient and the 3
    // px outline unsquashed, so the outline has an even width all round.
    cairo_restore(cr);
    // The gradient reaches its outer stop only at the pad's left and right ends. The top and
    // bottom edges, at 0.38·radius, stay partway through it.
    cairo_pattern_t* pad = cairo_pattern_create_radial(x, y, 0, x, y, radius);
    addGradientStop(pad, 0, hex(0x7fb24a));
    addGradientStop(pad, 1, hex(0x3f7a2c));
    cairo_set_source(cr, pad);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(pad);
    setColor(cr, hex(0x2b5a22), 0.8);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
}

void paintLotus(cairo_t* cr, double x, double y, double size) {
    // Seven petals, rotated 0.32 rad apart, fan across ±0.96 rad around upright. Each is filled
    // before the next, so later petals overlap earlier ones.
    for (int i = -3; i <= 3; ++i) {
        cairo_save(cr);
        cairo_translate(cr, x, y);
        cairo_rotate(cr, i * 0.32);
        cairo_move_to(cr, 0, 0);
        // Two mirrored curves make a teardrop from the base up to the tip at (0, −size).
        cairo_curve_to(cr, -size * 0.3, -size * 0.4, -size * 0.12, -size * 0.9, 0, -size);
        cairo_curve_to(cr, size * 0.12, -size * 0.9, size * 0.3, -size * 0.4, 0, 0);
        cairo_restore(cr);
        // This pattern is made after the restore, so it runs straight up in scene space rather
        // than along each tilted petal.
        cairo_pattern_t* petal = cairo_pattern_create_linear(x, y, x, y - size);
        addGradientStop(petal, 0, hex(0xfbe7ef));
        addGradientStop(petal, 1, hex(0xe9799f));
        cairo_set_source(cr, petal);
        cairo_fill(cr);
        cairo_pattern_destroy(petal);
    }
}

void paintFrogEye(cairo_t* cr, double x, double y, bool closed) {
    // A 46 px green rim disc comes first. The 36 px lid or iris painted inside it leaves a 10 px
    // ring.
    setColor(cr, hex(0x4f9a2e));
    cairo_arc(cr, x, y, 46, 0, 2 * M_PI);
    cairo_fill(cr);
    // The closed eye is a lid disc and a sagging lash line. The early return skips the iris, pupil
    // and highlight.
    if (closed) {
        cairo_pattern_t* lid = cairo_pattern_create_linear(x, y - 40, x, y + 40);
        addGradientStop(lid, 0, hex(0x6cbc40));
        addGradientStop(lid, 1, hex(0x3f8424));
        cairo_set_source(cr, lid);
        cairo_arc(cr, x, y, 36, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_pattern_destroy(lid);
        setColor(cr, hex(0x1d3d12));
        cairo_set_line_width(cr, 4);
        cairo_move_to(cr, x - 34, y + 4);
        cairo_curve_to(cr, x - 12, y + 16, x + 12, y + 16, x + 34, y + 4);
        cairo_stroke(cr);
        return;
    }
    // The inner circle sits (−8,−8) from centre, so the light part of the iris is offset up and to
    // the left.
    cairo_pattern_t* iris = cairo_pattern_create_radial(x - 8, y - 8, 2, x, y, 36);
    addGradientStop(iris, 0, hex(0xf7e27a));
    addGradientStop(iris, 1, hex(0xc98d1c));
    cairo_set_source(cr, iris);
    cairo_arc(cr, x, y, 36, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(iris);
    cairo_save(cr);
    cairo_translate(cr, x, y);
    // Scaling the unit circle gives a pupil 52 px wide and 24 px tall. The restore comes before
    // the fill so the transform doesn't touch later drawing.
    cairo_scale(cr, 26, 12);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
    setColor(cr, hex(0x0c0c0c));
    cairo_fill(cr);
    setColor(cr, hex(0xffffff), 0.9);
    cairo_arc(cr, x + 10, y - 14, 7, 0, 2 * M_PI);
    cairo_fill(cr);
}

void paintFrog(cairo_t* cr, bool eyesClosed) {
    // Drawing order matters: each part covers the ones before it. The pad is 40 px below the frog
    // centre, with its notch at 1.2 rad.
    paintLilyPad(cr, kFrogX, kFrogY + 40, 260, 1.2);
    softDisc(cr, kFrogX, kFrogY + 40, 190, hex(0x16301a), 0.35);
    cairo_save(cr);
    cairo_translate(cr, kFrogX, kFrogY - 20);
    // The body is the unit circle stretched to 150 × 105 px, centred 20 px above kFrogY.
    cairo_scale(cr, 150, 105);
    // This pattern is set while the scale is active, so its coordinates are in unit-circle space.
    // The highlight centre (−0.2, −0.5) falls up and left of centre on the body.
    cairo_pattern_t* body = cairo_pattern_create_radial(-0.2, -0.5, 0.1, 0, 0, 1.1);
    addGradientStop(body, 0, hex(0x8fd45a));
    addGradientStop(body, 0.7, hex(0x4f9a2e));
    addGradientStop(body, 1, hex(0x2f6a1c));
    cairo_set_source(cr, body);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(body);
    cairo_restore(cr);
    softDisc(cr, kFrogX, kFrogY + 30, 110, hex(0xe8efb0), 0.55);
    // Two flattened feet, 140 × 60 px, sit 135 px to either side and 55 px below the centre. They
    // are filled after the restore, which keeps the stroke state unscaled.
    for (const double side : {-1.0, 1.0}) {
        setColor(cr, hex(0x3f8424));
        cairo_save(cr);
        cairo_translate(cr, kFrogX + side * 135, kFrogY + 55);
        cairo_scale(cr, 70, 30);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
        cairo_fill(cr);
    }
    setColor(cr, hex(0x1d3d12));
    cairo_set_line_width(cr, 4);
    cairo_move_to(cr, kFrogX - 80, kFrogY - 10);
    cairo_curve_to(cr, kFrogX - 30, kFrogY + 20, kFrogX + 30, kFrogY + 20, kFrogX + 80, kFrogY - 10);
    cairo_stroke(cr);
    // The eye y here must equal eyeY in paintJunglePond, or the closed-eye patch and blink regions
    // would miss the eyes.
    paintFrogEye(cr, kFrogX - kFrogEyeDX, kFrogY + kFrogEyeDY + 40, eyesClosed);
    paintFrogEye(cr, kFrogX + kFrogEyeDX, kFrogY + kFrogEyeDY + 40, eyesClosed);
}

// Everything that floats on the pond: pads, lotus flowers and the frog on its pad.
void paintPondLife(cairo_t* cr, bool eyesClosed) {
    // A fixed seed places the same pads on every call, which lets paintPondMask reproduce the
    // scene's pads exactly.
    PaintRandom random(0x1111ad);
    // Up to 14 pads are placed; the two tests below skip some.
    for (int i = 0; i < 14; ++i) {
        const double x = random.range(0.05, 0.95) * kWidth;
        const double y = random.range(kWaterTop + 60, kHeight - 40);
        // Skips any pad within 360 px across and 200 px down of the frog, so none overlaps its
        // pad.
        if (std::abs(x - kFrogX) < 360 && std::abs(y - kFrogY) < 200) continue;
        // depth runs from 0 at the shore to 1 at the bottom, and radius grows from 60 to 230 px
        // for perspective.
        const double depth = (y - kWaterTop) / (kHeight - kWaterTop);
        const double radius = 60 + 170 * depth;
        // An open channel where the koi swim.
        if (std::abs(y - kChannel * kHeight) < 0.38 * radius + 50) continue;
        // The notch draw comes after both skips, so a skipped pad consumes two draws instead of
        // three. Changing either test therefore shifts the positions and notches of every later
        // pad.
        paintLilyPad(cr, x, y, radius, random.range(0, 2 * M_PI));
    }
    // Two big pads at the front edge, below the channel.
    paintLilyPad(cr, 0.1 * kWidth, 1.0 * kHeight, 240, 4.2);
    // Both pads are centred on or just past the bottom edge, so only their upper halves show.
    paintLilyPad(cr, 0.8 * kWidth, 1.01 * kHeight, 220, 1.4);
    // The two lotuses sit at (768, 1152) and (2201.6, 950.4).
    paintLotus(cr, 0.3 * kWidth, 0.8 * kHeight, 130);
    paintLotus(cr, 0.86 * kWidth, 0.66 * kHeight, 80);
    // The frog is painted last so it sits above every pad and lotus.
    paintFrog(cr, eyesClosed);
}

void paintScene(cairo_t* cr, bool eyesClosed) {
    // Layers are painted back to front; each overwrites what is under it.
    paintCanopy(cr);
    paintPond(cr);
    paintPondLife(cr, eyesClosed);
}

// The open water: the pond less everything floating on it, so the water moves round the pads
// and the fish pass under them.
Surface paintPondMask() {
    // The mask starts 4 px below the shore. It reuses paintPondLife itself, with its fixed seed,
    // so the cut-outs follow the painted pads; the eye state does not matter here.
    return paintCutOutMask(0, kWaterTop + 4, kWidth, kHeight - kWaterTop - 4,
                           [](cairo_t* cr) { paintPondLife(cr, false); });
}

// A koi seen from above and a little behind, facing right: a tapered body with a split tail and
// soft fins, orange patches on white.
Surface paintKoi(int width, int height, std::uint64_t seed) {
    // This uses a fresh transparent surface of the requested size. All geometry scales with width
    // and height, so both koi sizes share one shape.
    Surface surface = makeSurface(width, height);
    Context context(cairo_create(surface.get()));
    cairo_t* cr = context.get();
    PaintRandom random(seed);
    const double cy = height * 0.5;
    const double bodyLength = width * 0.72, bodyHalf = height * 0.3;
    // For 240 px: nose = 232.8 and tailRoot = 60. The tail lobes reach tailRoot − 0.24·width = 2.4
    // px, just inside the surface.
    const double nose = width * 0.97, tailRoot = nose - bodyLength;
    // Tail: two soft lobes behind the body.
    for (const double side : {-1.0, 1.0}) {
        cairo_move_to(cr, tailRoot + width * 0.04, cy);
        cairo_curve_to(cr, tailRoot - width * 0.06, cy + side * height * 0.2, tailRoot - width * 0.16,
                       cy + side * height * 0.46, tailRoot - width * 0.24, cy + side * height * 0.44);
        cairo_curve_to(cr, tailRoot - width * 0.2, cy + side * height * 0.25, tailRoot - width * 0.18,
                       cy + side * height * 0.08, tailRoot - width * 0.1, cy);
        cairo_close_path(cr);
        setColor(cr, hex(0xf6a05a), 0.75);
        cairo_fill(cr);
    }
    // Pectoral fins.
    for (const double side : {-1.0, 1.0}) {
        cairo_save(cr);
        cairo_translate(cr, nose - bodyLength * 0.3, cy + side * bodyHalf * 0.8);
        cairo_rotate(cr, side * 0.6);
        cairo_scale(cr, width * 0.07, height * 0.12);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
        setColor(cr, hex(0xfbe2c8), 0.7);
        cairo_fill(cr);
    }
    // Body.
    cairo_move_to(cr, nose, cy);
    cairo_curve_to(cr, nose - bodyLength * 0.05, cy - bodyHalf * 1.1, nose - bodyLength * 0.55, cy - bodyHalf * 1.1,
                   tailRoot, cy - bodyHalf * 0.18);
    cairo_line_to(cr, tailRoot, cy + bodyHalf * 0.18);
    cairo_curve_to(cr, nose - bodyLength * 0.55, cy + bodyHalf * 1.1, nose - bodyLength * 0.05, cy + bodyHalf * 1.1,
                   nose, cy);
    cairo_close_path(cr);
    // fill_preserve keeps the body path for the clip below.
    cairo_pattern_t* body = cairo_pattern_create_linear(0, cy - bodyHalf, 0, cy + bodyHalf);
    addGradientStop(body, 0, hex(0xfffaf2));
    addGradientStop(body, 1, hex(0xe6dccf));
    cairo_set_source(cr, body);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(body);
    // Orange patches, clipped to the body.
    cairo_save(cr);
    cairo_clip(cr);
    for (int i = 0; i < 4; ++i) {
        // Each koi's seed places its four patches anywhere from 10% to 85% of the body back from
        // the nose, so the two koi differ.
        const double x = nose - bodyLength * random.range(0.1, 0.85);
        const double y = cy + random.range(-0.6, 0.6) * bodyHalf;
        softDisc(cr, x, y, bodyHalf * random.range(0.7, 1.3), hex(0xf0641e), 0.95);
    }
    cairo_restore(cr);
    setColor(cr, hex(0x1a1a1a));
    for (const double side : {-1.0, 1.0}) {
        // Two eye dots sit 10% of the body behind the nose, on both sides of the centre line.
        // Their radius has a floor of 1 px.
        cairo_arc(cr, nose - bodyLength * 0.1, cy + side * bodyHalf * 0.45, std::max(height * 0.03, 1.0), 0, 2 * M_PI);
        cairo_fill(cr);
    }
    return surface;
}

// A sheet of four fallen-leaf cells, each a small leaf on a transparent ground.
constexpr int kLeafCell = 96;
Surface paintLeafSheet() {
    // The strip is 384 × 96, with one cell per colour. The cells array in paintJunglePond repeats
    // this layout.
    Surface surface = makeSurface(kLeafCell * 4, kLeafCell);
    Context context(cairo_create(surface.get()));
    const RGB colors[] = {hex(0x6f9a3a), hex(0xa8a83c), hex(0x4f7f34), hex(0xc08a3a)};
    for (int i = 0; i < 4; ++i)
        paintLeaf(context.get(), i * kLeafCell + 10, kLeafCell * 0.5, kLeafCell - 20, 0, colors[i]);
    return surface;
}

nlohmann::json region(double x, double y, double width, double height) {
    // Converts pixel rectangles on this canvas into the manifest's region form.
    return regionNode(x, y, width, height, kWidth, kHeight);
}

}  // namespace

void paintJunglePond(ThemeWriter& writer, const ThemeEffects& effects) {
    // eyeY = 1065.6 − 112 + 40 = 993.6, the same formula paintFrog uses.
    const double eyeY = kFrogY + kFrogEyeDY + 40;
    // The patch is the eyes' span plus 56 px: x = 1494, y = 937, 236 × 112 px. Its fourth and
    // third values are right and bottom edges. It covers the 46 px eye discs (1504.8–1720.8
    // across, 947.6–1039.6 down) with room to spare.
    const int patchX = static_cast<int>(kFrogX - kFrogEyeDX - 56), patchY = static_cast<int>(eyeY - 56);
    const PixelRect patch{patchX, patchY, patchX + static_cast<int>(2 * (kFrogEyeDX + 56)), patchY + 112};
    // Passes paintScene, so it paints the scene with its bool switching the eyes between open and
    // closed.
    const nlohmann::json patchRegion =
        paintMasterAndBlinkPatch(writer, paintScene, "frog-eyes-closed.png", patch);

    nlohmann::json& manifest = writer.manifest();
    manifest["blinks"] = {{{"closedPatchRes", "frog-eyes-closed.png"},
                           {"closedPatch", patchRegion},
                           {"leftEye", region(kFrogX - kFrogEyeDX - 48, eyeY - 48, 96, 96)},
                           {"rightEye", region(kFrogX + kFrogEyeDX - 48, eyeY - 48, 96, 96)},
                           {"timesInLoop", {0.2, 0.7}},
                           {"durationSeconds", 0.35},
                           {"doubleBlink", true}}};
    // The mask is added here, before the zone names it.
    writer.addPNG("pond-mask.png", paintPondMask().get());
    manifest["zones"] = {{{"id", "pond"},
                          {"mode", "water"},
                          {"fps", 20},
                          {"region", fractionRegion(0, kWaterTop / kHeight, 1, 1)},
                          {"mask", "pond-mask.png"},
                          {"flow", {{"generated", "tiling-sine-v1"}, {"seed", 9001}, {"size", 256}}},
                          {"displacementPx", 2},
                          {"bands",
                           {{{"fromU", 0.2},
                             {"toU", 0.9},
                             {"v", kWaterTop / kHeight + 0.04},
                             {"lengthU", 0.25},
                             {"color", 0xffdfeeb8},
                             {"alpha", 0.14},
                             {"thicknessV", 0.006},
                             {"cyclesPerPeriod", 1}}}},
                          {"ripples", nlohmann::json::array()},
                          {"glint", {{"amount", 0.12}, {"threshold", 0.78}, {"wavelengthPx", 140}, {"cyclesPerPeriod", 2}}}}};
    manifest["waterRings"] = waterRings(
        {{0.2, 0.68, 0.03, 0.1, 1}, {0.45, 0.86, 0.04, 0.55, 1}, {0.82, 0.78, 0.03, 0.8, 1}}, 0xd8f0d0, 0.4, 0.35, 1.5);
    if (effects.treeModules) {
        // Two sizes get separate seeds, so each has its own patch layout.
        Surface koi = paintKoi(240, 100, 0xc01);
        Surface koi2 = paintKoi(200, 84, 0xc02);
        writer.addPNG("koi.png", koi.get());
        writer.addPNG("koi-small.png", koi2.get());
        const nlohmann::json underwater = {{"zone", "pond"}, {"depth", 0.3}, {"clarity", 0.75}, {"tint", 0xff2a5a48}};
        // Both paths stay within about ±0.016 of kChannel (1260 ± 23 px), in the lane
        // paintPondLife keeps free of pads. The first path runs out along the upper side of the
        // lane and back along the lower side.
        manifest["swimmers"] = {{{"files", {"koi.png"}},
                                 {"width", 0.085},
                                 {"path",
                                  {{{"u", 0.04}, {"v", kChannel - 0.005}},
                                   {{"u", 0.35}, {"v", kChannel - 0.012}},
                                   {{"u", 0.65}, {"v", kChannel - 0.008}},
                                   {{"u", 0.96}, {"v", kChannel}},
                                   {{"u", 0.65}, {"v", kChannel + 0.012}},
                                   {{"u", 0.35}, {"v", kChannel + 0.01}}}},
                                 {"loopsPerLap", 2},
                                 {"seed", 11},
                                 {"swayDegrees", 4},
                                 {"underwater", underwater}},
                                {{"files", {"koi-small.png"}},
                                 {"width", 0.065},
                                 {"path",
                                  {{{"u", 0.2}, {"v", kChannel + 0.004}},
                                   {{"u", 0.5}, {"v", kChannel - 0.004}},
                                   {{"u", 0.8}, {"v", kChannel + 0.006}},
                                   {{"u", 0.5}, {"v", kChannel + 0.016}}}},
                                 {"loopsPerLap", 1},
                                 {"phase", 0.4},
                                 {"seed", 12},
                                 {"swayDegrees", 4},
                                 {"underwater", underwater}}};
        writer.addPNG("leaves.png", paintLeafSheet().get());
        nlohmann::json cells = nlohmann::json::array();
        for (int i = 0; i < 4; ++i)
            cells.push_back({{"x", i * kLeafCell}, {"y", 0}, {"width", kLeafCell}, {"height", kLeafCell}});
        manifest["particles"] = {{{"kind", "LEAF"},
                                  {"region", fractionRegion(0.02, 0.0, 0.98, 0.95)},
                                  {"count", 6},
                                  {"seed", 31},
                                  {"sizeDp", 44},
                                  {"sheet", "leaves.png"},
                                  {"cells", cells},
                                  {"sources",
                                   {{{"u", 0.15}, {"v", 0.08}},
                                    {{"u", 0.3}, {"v", 0.2}},
                                    {{"u", 0.75}, {"v", 0.1}},
                                    {{"u", 0.88}, {"v", 0.25}}}},
                                  {"lifeLoops", 2},
                                  {"fallFraction", 0.5},
                                  {"driftFraction", 0.12},
                                  {"tumble", 0.6},
                                  {"gust", {{"minimum", 0.4}, {"loops1", 1}, {"loops2", 2}}}},
                                 {{"kind", "SEED"},
                                  {"region", {{"left", 0.3}, {"top", 0.1}, {"right", 0.8}, {"bottom", 0.6}}},
                                  {"count", 14},
                                  {"seed", 77},
                                  {"sizeDp", 2},
                                  {"color", 0xf4f8c8},
                                  {"alpha", 0.7}}};
    }
}

}  // namespace zorvik::themes
