// "Blossom peek": a ginger cat peeks out of a flowering cherry bush on a spring morning and
// blinks now and then. The blink is a patch of the same painting with the eyes closed, so it
// sits on the master without a seam.
#include <vector>

#include "themes/builtin_themes.h"
#include "themes/paint_kit.h"
#include "themes/theme_parts.h"

namespace zorvik::themes {
namespace {

// The master is 2560 by 1440. The cat's head centre sits at (1280, 864), and each eye is 108 px to
// the side and 22 px up, at (1172, 842) and (1388, 842).
constexpr int kWidth = 2560;
constexpr int kHeight = 1440;
constexpr double kCatX = 0.5 * kWidth;
constexpr double kCatY = 0.6 * kHeight;
constexpr double kEyeDX = 108;
constexpr double kEyeDY = -22;

// A five-petalled cherry blossom.
void paintBlossom(cairo_t* cr, double x, double y, double radius, double turn, double shade) {
    // `shade` in 0..1 picks each petal colour between two pinks, so blossoms vary in tone while
    // staying in one palette.
    const RGB light = mix(hex(0xffe3ea), hex(0xffc6d5), shade);
    const RGB deep = mix(hex(0xf4a6bd), hex(0xe07b9c), shade);
    for (int i = 0; i < 5; ++i) {
        cairo_save(cr);
        cairo_translate(cr, x, y);
        // Each of the five petals is turned by a further 72°, pushed half a radius out from the
        // centre and squashed to an ellipse. For radius 40 that is 22 by 16.8 px, centred 20 px
        // from the flower's centre.
        cairo_rotate(cr, turn + i * 2 * M_PI / 5);
        cairo_translate(cr, radius * 0.5, 0);
        cairo_scale(cr, radius * 0.55, radius * 0.42);
        // The gradient is built in the petal's unit space and centred at −0.6, toward the flower's
        // middle, so the deep pink sits at the petal's base and fades to light at its tip.
        cairo_pattern_t* petal = cairo_pattern_create_radial(-0.6, 0, 0, -0.6, 0, 1.6);
        addGradientStop(petal, 0, deep);
        addGradientStop(petal, 1, light);
        cairo_set_source(cr, petal);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_pattern_destroy(petal);
        // Restoring undoes this petal's translate, rotate and scale before the next petal and
        // before the flower's centre is drawn in plain coordinates.
        cairo_restore(cr);
    }
    // A dark disc of 0.14 radius, then seven yellow stamen dots on a ring at 0.28 radius, turned
    // with the petals.
    setColor(cr, hex(0xc4456b));
    cairo_arc(cr, x, y, radius * 0.14, 0, 2 * M_PI);
    cairo_fill(cr);
    for (int i = 0; i < 7; ++i) {
        const double a = turn + i * 2 * M_PI / 7;
        setColor(cr, hex(0xf7d36b));
        cairo_arc(cr, x + std::cos(a) * radius * 0.28, y + std::sin(a) * radius * 0.28, radius * 0.045, 0, 2 * M_PI);
        cairo_fill(cr);
    }
}

void paintBackground(cairo_t* cr) {
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, kHeight);
    addGradientStop(sky, 0, hex(0xbcd6ee));
    addGradientStop(sky, 0.55, hex(0xe9e2ef));
    addGradientStop(sky, 1, hex(0xf8dce3));
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    cairo_pattern_destroy(sky);
    // The fixed seed draws the same 70 pale discs on every call. The master and the closed-eye
    // painting therefore match everywhere except the eyes.
    PaintRandom random(0xb0ce);
    for (int i = 0; i < 70; ++i) {
        softDisc(cr, random.range(0, kWidth), random.range(0, kHeight), random.range(25, 110),
                 mix(hex(0xffffff), hex(0xffc2d3), random.next()), random.range(0.15, 0.4));
    }
}

// A tapering branch from (x0, y0) bending toward (x1, y1), with blossoms along it.
void paintBranch(cairo_t* cr, double x0, double y0, double x1, double y1, double bend, double width,
                 PaintRandom& random) {
    // The control point is the chord's midpoint pushed sideways by `bend` times the chord. For the
    // west branch, (−40, 180) to (1050, 120) with bend 0.25 gives (490, −122.5), so the branch
    // bows upward.
    const double cx = (x0 + x1) / 2 + bend * (y1 - y0), cy = (y0 + y1) / 2 - bend * (x1 - x0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // Three passes over one curve, each lighter and narrower (width ×1, ×0.7, ×0.4), give the bark
    // a lit ridge along its middle.
    for (int layer = 0; layer < 3; ++layer) {
        setColor(cr, mix(hex(0x4a2e24), hex(0x7a5646), layer * 0.4));
        cairo_set_line_width(cr, width * (1 - layer * 0.3));
        cairo_move_to(cr, x0, y0);
        cairo_curve_to(cr, cx, cy, cx, cy, x1, y1);
        cairo_stroke(cr);
    }
    for (int i = 0; i < 36; ++i) {
        // t starts at 0.15, which keeps blossoms off the branch's base, where it enters from
        // outside the picture.
        const double t = random.range(0.15, 1.0);
        const double u = 1 - t;
        // The same cubic Bézier that was stroked, with both middle controls at (cx, cy), so each
        // blossom lands near the branch. It is then jittered by up to ±60 by ±50 px.
        const double x = u * u * u * x0 + 3 * u * u * t * cx + 3 * u * t * t * cx + t * t * t * x1;
        const double y = u * u * u * y0 + 3 * u * u * t * cy + 3 * u * t * t * cy + t * t * t * y1;
        paintBlossom(cr, x + random.range(-60, 60), y + random.range(-50, 50), random.range(26, 46),
                     random.range(0, 2 * M_PI), random.next());
    }
}

void paintEye(cairo_t* cr, double x, double y, bool closed) {
    // The eye is 124 px wide. Open and closed share the same corners at y, so a closed eye covers
    // the open one in the same place.
    const double rx = 62, ry = 46;
    // A closed eye is a lid line sagging below y, over a wider translucent stroke 4 px higher as
    // its shadow. It draws no iris, which is why the patch must come from a full repaint and not
    // be drawn over the open eye.
    if (closed) {
        // A lid line with a soft shadow above and a few lashes.
        setColor(cr, hex(0xa85c22), 0.5);
        cairo_set_line_width(cr, 10);
        cairo_move_to(cr, x - rx, y - 4);
        cairo_curve_to(cr, x - rx * 0.4, y + ry * 0.45, x + rx * 0.4, y + ry * 0.45, x + rx, y - 4);
        cairo_stroke(cr);
        setColor(cr, hex(0x2b1a10));
        cairo_set_line_width(cr, 5);
        cairo_move_to(cr, x - rx, y);
        cairo_curve_to(cr, x - rx * 0.4, y + ry * 0.5, x + rx * 0.4, y + ry * 0.5, x + rx, y);
        cairo_stroke(cr);
        return;
    }
    cairo_save(cr);
    cairo_move_to(cr, x - rx, y);
    cairo_curve_to(cr, x - rx * 0.5, y - ry * 1.3, x + rx * 0.5, y - ry * 1.3, x + rx, y);
    cairo_curve_to(cr, x + rx * 0.5, y + ry * 1.1, x - rx * 0.5, y + ry * 1.1, x - rx, y);
    cairo_close_path(cr);
    // The almond outline becomes the clip, and the path is kept for the iris fill. The pupil and
    // catchlight drawn after it cannot spill out of the eye.
    cairo_clip_preserve(cr);
    cairo_pattern_t* iris = cairo_pattern_create_radial(x, y - 6, 4, x, y, rx);
    addGradientStop(iris, 0, hex(0xd8e86a));
    addGradientStop(iris, 0.6, hex(0x7fae3c));
    addGradientStop(iris, 1, hex(0x3f6b22));
    cairo_set_source(cr, iris);
    cairo_fill(cr);
    cairo_pattern_destroy(iris);
    cairo_save(cr);
    cairo_translate(cr, x, y);
    // The pupil is a unit circle scaled to 13 by 40 px, a slit. The path is built under the scale
    // and the transform is restored before filling, which leaves the path's shape unchanged.
    cairo_scale(cr, 13, 40);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
    setColor(cr, hex(0x101010));
    cairo_fill(cr);
    setColor(cr, hex(0xffffff), 0.9);
    cairo_arc(cr, x + 14, y - 16, 9, 0, 2 * M_PI);
    cairo_fill(cr);
    // Restoring lifts the clip before the outline, so the whole 5 px stroke shows, including the
    // half that falls outside the almond.
    cairo_restore(cr);
    setColor(cr, hex(0x2b1a10));
    cairo_set_line_width(cr, 5);
    cairo_move_to(cr, x - rx, y);
    cairo_curve_to(cr, x - rx * 0.5, y - ry * 1.3, x + rx * 0.5, y - ry * 1.3, x + rx, y);
    cairo_curve_to(cr, x + rx * 0.5, y + ry * 1.1, x - rx * 0.5, y + ry * 1.1, x - rx, y);
    cairo_close_path(cr);
    cairo_stroke(cr);
}

void paintCat(cairo_t* cr, bool eyesClosed) {
    const RGB fur = hex(0xe59a4f);
    const RGB furDark = hex(0xb8652a);
    // For each side an outer fur triangle is drawn, then a smaller pink inner triangle on top of
    // it.
    for (const double side : {-1.0, 1.0}) {
        cairo_move_to(cr, kCatX + side * 250, kCatY - 90);
        cairo_line_to(cr, kCatX + side * 230, kCatY - 330);
        cairo_line_to(cr, kCatX + side * 80, kCatY - 210);
        cairo_close_path(cr);
        setColor(cr, fur);
        cairo_fill(cr);
        cairo_move_to(cr, kCatX + side * 220, kCatY - 130);
        cairo_line_to(cr, kCatX + side * 215, kCatY - 280);
        cairo_line_to(cr, kCatX + side * 120, kCatY - 200);
        cairo_close_path(cr);
        setColor(cr, hex(0xf2b7b0));
        cairo_fill(cr);
    }
    cairo_save(cr);
    cairo_translate(cr, kCatX, kCatY);
    // The head is a unit circle scaled to a 300 by 245 px ellipse. The gradient's light centre at
    // −0.2 lights the upper face.
    cairo_scale(cr, 300, 245);
    cairo_pattern_t* head = cairo_pattern_create_radial(0, -0.2, 0.1, 0, 0, 1.05);
    addGradientStop(head, 0, hex(0xf3b876));
    addGradientStop(head, 0.7, fur);
    addGradientStop(head, 1, furDark);
    cairo_set_source(cr, head);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(head);
    cairo_restore(cr);
    // Tabby stripes on the forehead and cheeks.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    setColor(cr, furDark, 0.8);
    cairo_set_line_width(cr, 14);
    // Three forehead stripes from 225 to 150 px above the centre, drawn toward the middle (dx ×
    // 0.8).
    for (const double dx : {-40.0, 0.0, 40.0}) {
        cairo_move_to(cr, kCatX + dx, kCatY - 225);
        cairo_line_to(cr, kCatX + dx * 0.8, kCatY - 150);
        cairo_stroke(cr);
    }
    for (const double side : {-1.0, 1.0}) {
        for (int i = 0; i < 3; ++i) {
            // The cheek stripes start at ±300 px, the head's edge, and run inward.
            cairo_move_to(cr, kCatX + side * 300, kCatY + 10 + i * 38);
            cairo_line_to(cr, kCatX + side * 215, kCatY + 20 + i * 30);
            cairo_stroke(cr);
        }
    }
    // The eyes are the only part drawn differently for a closed-eye painting.
    paintEye(cr, kCatX - kEyeDX, kCatY + kEyeDY, eyesClosed);
    paintEye(cr, kCatX + kEyeDX, kCatY + kEyeDY, eyesClosed);
    // Muzzle, nose and mouth.
    for (const double side : {-1.0, 1.0}) softDisc(cr, kCatX + side * 48, kCatY + 95, 80, hex(0xfff4e6), 0.9);
    cairo_move_to(cr, kCatX - 24, kCatY + 48);
    cairo_line_to(cr, kCatX + 24, kCatY + 48);
    cairo_line_to(cr, kCatX, kCatY + 72);
    cairo_close_path(cr);
    setColor(cr, hex(0xe5828d));
    cairo_fill(cr);
    setColor(cr, hex(0x5a3322));
    cairo_set_line_width(cr, 4);
    cairo_move_to(cr, kCatX, kCatY + 72);
    cairo_line_to(cr, kCatX, kCatY + 92);
    cairo_curve_to(cr, kCatX - 10, kCatY + 108, kCatX - 30, kCatY + 106, kCatX - 38, kCatY + 94);
    cairo_move_to(cr, kCatX, kCatY + 92);
    cairo_curve_to(cr, kCatX + 10, kCatY + 108, kCatX + 30, kCatY + 106, kCatX + 38, kCatY + 94);
    cairo_stroke(cr);
    setColor(cr, hex(0xffffff), 0.85);
    cairo_set_line_width(cr, 2.5);
    for (const double side : {-1.0, 1.0}) {
        for (int i = 0; i < 3; ++i) {
            cairo_move_to(cr, kCatX + side * 90, kCatY + 85 + i * 12);
            cairo_curve_to(cr, kCatX + side * 200, kCatY + 60 + i * 22, kCatX + side * 280, kCatY + 70 + i * 30,
                           kCatX + side * 360, kCatY + 60 + i * 40);
            cairo_stroke(cr);
        }
    }
}

void paintScene(cairo_t* cr, bool eyesClosed) {
    paintBackground(cr);
    // One generator is shared by the three branches in turn. Drawing a different number of values
    // for one branch shifts the blossoms of every later branch.
    PaintRandom random(0xc4e77);
    paintBranch(cr, -40, 180, 1050, 120, 0.25, 34, random);
    paintBranch(cr, kWidth + 40, 60, 1650, 260, -0.2, 30, random);
    paintBranch(cr, kWidth + 40, 700, 2050, 420, 0.15, 22, random);
    // The cat is painted after the branches and before the bush, so the bush covers its chin and
    // lower head.
    paintCat(cr, eyesClosed);
    // The bush the cat peeks out of hides its chin.
    PaintRandom bush(0xb005);
    for (int i = 0; i < 160; ++i) {
        const double x = bush.range(-60, kWidth + 60);
        // `rise` is 1 under the cat and about 0.535 at the edges (cos 1.5 ≈ 0.07). Leaves
        // therefore reach up to 350 px at the centre and about 257 px at the sides, framing the
        // face.
        const double rise = 0.5 + 0.5 * std::cos((x - kCatX) / kWidth * 3.0);
        const double y = kHeight - bush.range(0, 150 + 200 * rise);
        softDisc(cr, x, y, bush.range(50, 110), mix(hex(0x5f8a3a), hex(0x3b6128), bush.next()), 0.9);
    }
    // The blossoms reach 30 px higher than the leaves at each point (150 + 230 × rise), so flowers
    // crown the foliage.
    for (int i = 0; i < 420; ++i) {
        const double x = bush.range(-40, kWidth + 40);
        const double rise = 0.5 + 0.5 * std::cos((x - kCatX) / kWidth * 3.0);
        const double y = kHeight - bush.range(0, 150 + 230 * rise);
        paintBlossom(cr, x, y, bush.range(24, 44), bush.range(0, 2 * M_PI), bush.next());
    }
}

// Converts a rectangle in master pixels to a region node against the 2560 by 1440 size.
nlohmann::json region(double x, double y, double width, double height) {
    return regionNode(x, y, width, height, kWidth, kHeight);
}

// A flowering branch that sways about where it enters the picture. The mask is the zone's
// rectangle with wide feathered edges: behind the branch lies only soft sky, which hides the
// seam where the moving part meets the still one.
nlohmann::json branchZone(const std::string& id, double left, double top, double right, double bottom, double pivotU,
                          double pivotV, double period, double phase) {
    // The inset keeps the mask's polygon slightly inside the zone's rectangle, so its feathered
    // edge fades out before the zone's border.
    const double inset = 0.004;
    return {{"id", id},
            {"mode", "sway"},
            {"fps", 10},
            {"region", fractionRegion(left, top, right, bottom)},
            {"mask", polygonMask({{left + inset, top + inset},
                                  {right - inset, top + inset},
                                  {right - inset, bottom - inset},
                                  {left + inset, bottom - inset}},
                                 40)},
            {"pivot", {{"u", pivotU}, {"v", pivotV}}},
            {"period", period},
            {"phase", phase},
            {"displacementPx", 6}};
}

}  // namespace

void paintBlossomPeek(ThemeWriter& writer, const ThemeEffects& effects) {
    // The patch spans x 1082 to 1478 and y 762 to 912. That covers both eyes, which reach from x
    // 1110 to 1450, with margin for the lid outlines.
    const int patchX = static_cast<int>(kCatX - kEyeDX - 90), patchY = static_cast<int>(kCatY + kEyeDY - 80);
    const PixelRect patch{patchX, patchY, patchX + static_cast<int>(2 * (kEyeDX + 90)), patchY + 150};
    // Both paintings come from paintScene with one flag changed. The region returned for the
    // cut-out is what the manifest records as the closed patch.
    const nlohmann::json patchRegion =
        paintMasterAndBlinkPatch(writer, paintScene, "eyes-closed.png", patch);

    nlohmann::json& manifest = writer.manifest();
    // Each eye region is 140 by 110 px around its eye. The left one covers x 1102 to 1242 and y
    // 782 to 892, inside the patch.
    manifest["blinks"] = {{{"closedPatchRes", "eyes-closed.png"},
                           {"closedPatch", patchRegion},
                           {"leftEye", region(kCatX - kEyeDX - 70, kCatY + kEyeDY - 60, 140, 110)},
                           {"rightEye", region(kCatX + kEyeDX - 70, kCatY + kEyeDY - 60, 140, 110)},
                           {"timesInSpan", {0.08, 0.31, 0.55, 0.58, 0.83}},
                           {"periodLoops", 2},
                           {"durationSeconds", 0.5}}};
    // Each pivot v, as a fraction of the 1440 px height, falls at its branch's base: 0.125 × 1440
    // = 180, 0.04 × 1440 ≈ 58 near 60, and 0.49 × 1440 ≈ 706 near 700. The periods and phases
    // differ so the three branches do not sway in step.
    manifest["zones"] = {branchZone("branch-west", 0, 0, 0.46, 0.19, 0, 0.125, 8, 0),
                         branchZone("branch-north", 0.6, 0, 1, 0.27, 1, 0.04, 6, 0.35),
                         branchZone("branch-east", 0.76, 0.22, 1, 0.58, 1, 0.49, 8, 0.6)};
    // A spring morning: the light warms as the sun comes out and cools a little as it passes.
    manifest["light"] = {{"amount", 0.01}, {"warmColor", 0xffffe0c8}, {"coolColor", 0xffd0dcff}, {"cyclesPerLoop", 1}};
    // Petals, mist and dew are written only when the tree's effect modules are allowed. Without
    // them the manifest keeps only the blinks, zones and light.
    if (effects.treeModules) {
        manifest["particles"] = {{{"kind", "PETAL"},
                                  {"region", fractionRegion(0, 0, 1, 1)},
                                  {"count", 26},
                                  {"seed", 424242},
                                  {"sizeDp", 8},
                                  {"color", 0xffffd0dc},
                                  {"alpha", 0.9}}};
        // Morning mist rising off the bush.
        manifest["steam"] = {{{"u", 0.18}, {"v", 0.86}, {"width", 0.22}, {"height", 0.3}, {"cyclesPerLoop", 1},
                              {"alpha", 0.32}, {"volumes", 5}, {"tailFade", 0.5}},
                             {{"u", 0.82}, {"v", 0.88}, {"width", 0.2}, {"height", 0.28}, {"cyclesPerLoop", 1},
                              {"alpha", 0.3}, {"volumes", 5}, {"tailFade", 0.5}}};
        // Dew catching the light among the blossoms.
        PaintRandom random(0xde3);
        manifest["twinkles"] = nlohmann::json::array();
        // Fourteen twinkles fall in the bush band (v 0.8 to 0.97) and eight up among the branches
        // (v 0.02 to 0.2). For a next() value in [0, 1), cyclesPerLoop is 1 or 2.
        for (int i = 0; i < 22; ++i) {
            const bool bush = i < 14;
            manifest["twinkles"].push_back({{"u", random.range(0.03, 0.97)},
                                            {"v", bush ? random.range(0.8, 0.97) : random.range(0.02, 0.2)},
                                            {"sizeDp", random.range(2, 4.5)},
                                            {"cyclesPerLoop", 1 + static_cast<int>(random.next() * 2)},
                                            {"phase", random.range(0, 10)},
                                            {"color", 0xfffff8ee},
                                            {"alpha", 0.85}});
        }
    }
}

}  // namespace zorvik::themes
