// "Firefly lake": a mountain lake at dusk under the first stars and a young moon, reeds and pines
// along the shore. Rings open on the still water; on a full engine, fireflies rise from the reeds
// and the stars twinkle.
#include <cmath>
#include <vector>

#include "themes/builtin_themes.h"
#include "themes/paint_kit.h"
#include "themes/theme_parts.h"

namespace zorvik::themes {
namespace {

constexpr int kWidth = 2560;
constexpr int kHeight = 1440;
constexpr double kShore = 0.56 * kHeight;
constexpr double kMoonX = 0.76 * kWidth;
constexpr double kMoonY = 0.17 * kHeight;

void paintSky(cairo_t* cr) {
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, kShore);
    addGradientStop(sky, 0, hex(0x0d1433));
    addGradientStop(sky, 0.45, hex(0x2c2c62));
    addGradientStop(sky, 0.8, hex(0x8a5a86));
    addGradientStop(sky, 1, hex(0xf0a36e));
    cairo_set_source(cr, sky);
    cairo_rectangle(cr, 0, 0, kWidth, kShore + 2);
    cairo_fill(cr);
    cairo_pattern_destroy(sky);
    PaintRandom random(0x57a25);
    for (int i = 0; i < 420; ++i) {
        const double y = std::pow(random.next(), 1.6) * kShore * 0.7;
        const double brightness = (1 - y / (kShore * 0.7)) * random.range(0.3, 1.0);
        setColor(cr, hex(0xf4f2ff), brightness);
        cairo_arc(cr, random.range(0, kWidth), y, random.range(0.8, 2.4), 0, 2 * M_PI);
        cairo_fill(cr);
    }
    softDisc(cr, kMoonX, kMoonY, 260, hex(0xf6e9c8), 0.25);
    // A crescent: the disc less a shifted disc of sky.
    cairo_push_group(cr);
    setColor(cr, hex(0xfbf1d6));
    cairo_arc(cr, kMoonX, kMoonY, 62, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
    cairo_arc(cr, kMoonX + 30, kMoonY - 14, 58, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
}

// A mountain range between two heights along the horizon line.
void paintRange(cairo_t* cr, double height, double roughness, std::uint64_t seed, RGB color) {
    PaintRandom random(seed);
    cairo_move_to(cr, 0, kShore + 2);
    double level = random.range(0.3, 1.0);
    for (int i = 0; i <= 64; ++i) {
        level = std::clamp(level + random.range(-roughness, roughness), 0.15, 1.0);
        cairo_line_to(cr, i * kWidth / 64.0, kShore - level * height);
    }
    cairo_line_to(cr, kWidth, kShore + 2);
    cairo_close_path(cr);
    setColor(cr, color);
    cairo_fill(cr);
}

void paintLake(cairo_t* cr) {
    cairo_pattern_t* lake = cairo_pattern_create_linear(0, kShore, 0, kHeight);
    addGradientStop(lake, 0, hex(0xc98a6a));
    addGradientStop(lake, 0.2, hex(0x5a4470));
    addGradientStop(lake, 0.6, hex(0x1e2248));
    addGradientStop(lake, 1, hex(0x0c1028));
    cairo_set_source(cr, lake);
    cairo_rectangle(cr, 0, kShore, kWidth, kHeight - kShore);
    cairo_fill(cr);
    cairo_pattern_destroy(lake);
    // The mountains' reflection, darker and softer.
    cairo_save(cr);
    // Mirrored about the shore line and squashed: y' = shore + 0.7 × (shore − y).
    cairo_translate(cr, 0, 1.7 * kShore);
    cairo_scale(cr, 1, -0.7);
    paintRange(cr, 0.16 * kHeight, 0.12, 0x3a, hex(0x3a3262));
    paintRange(cr, 0.08 * kHeight, 0.08, 0x3b, hex(0x2a2750));
    cairo_restore(cr);
    PaintRandom random(0x1a4e);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 700; ++i) {
        const double depth = random.next();
        const double y = kShore + 4 + depth * (kHeight - kShore);
        const double spread = 30 + depth * 240;
        const bool moonPath = random.next() < 0.45;
        const double x = moonPath ? kMoonX + random.range(-1, 1) * spread : random.range(0, kWidth);
        setColor(cr, moonPath ? hex(0xf8ecc8) : hex(0x8c86b8), moonPath ? random.range(0.2, 0.6) : 0.12);
        cairo_set_line_width(cr, 1 + depth * 2);
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x + 10 + depth * random.range(10, 90), y);
        cairo_stroke(cr);
    }
}

void paintPine(cairo_t* cr, double x, double base, double height, RGB color) {
    setColor(cr, color);
    const int tiers = 7;
    for (int i = 0; i < tiers; ++i) {
        const double t = static_cast<double>(i) / tiers;
        const double top = base - height * (t + 1.0 / tiers) - height * 0.05;
        const double bottom = base - height * t * 0.92;
        const double half = height * 0.22 * (1 - t * 0.8);
        cairo_move_to(cr, x, top);
        cairo_line_to(cr, x + half, bottom);
        cairo_line_to(cr, x - half, bottom);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
}

void paintShores(cairo_t* cr) {
    PaintRandom random(0x5e11);
    const RGB near = hex(0x070b14);
    for (int i = 0; i < 9; ++i) paintPine(cr, random.range(-80, 420), kShore + 30, random.range(260, 520), near);
    for (int i = 0; i < 7; ++i)
        paintPine(cr, random.range(kWidth - 380, kWidth + 80), kShore + 20, random.range(220, 460), near);
    // The near bank with reeds.
    cairo_move_to(cr, 0, kHeight);
    for (int i = 0; i <= 64; ++i) {
        const double u = i / 64.0;
        cairo_line_to(cr, u * kWidth, kHeight - 80 - 60 * std::sin(u * 3.3 + 0.4) - 40 * u);
    }
    cairo_line_to(cr, kWidth, kHeight);
    cairo_close_path(cr);
    setColor(cr, near);
    cairo_fill(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 260; ++i) {
        const double x = random.range(0, kWidth);
        const double base = kHeight - 70;
        const double height = random.range(80, 300) * (x < 0.3 * kWidth || x > 0.7 * kWidth ? 1.3 : 0.7);
        setColor(cr, mix(near, hex(0x1c2238), random.next() * 0.5));
        cairo_set_line_width(cr, random.range(2, 5));
        cairo_move_to(cr, x, base);
        cairo_curve_to(cr, x, base - height * 0.5, x + random.range(-30, 30), base - height * 0.8,
                       x + random.range(-50, 50), base - height);
        cairo_stroke(cr);
    }
}

// Masks for the zones, the size of the master: the open sky above the ranges and pines (where
// the aurora may show) and the open lake between the far shore and the reeds (where the water
// may move). Silhouettes are cut out of a full shape, so the masks follow the painting exactly.
Surface paintSkyMask() {
    return paintCutOutMask(0, 0, kWidth, kShore, [](cairo_t* cr) {
        paintRange(cr, 0.16 * kHeight, 0.12, 0x3a, hex(0));
        paintRange(cr, 0.08 * kHeight, 0.08, 0x3b, hex(0));
        paintShores(cr);
    });
}

Surface paintLakeMask() {
    return paintCutOutMask(0, kShore + 6, kWidth, kHeight - kShore - 6, paintShores);
}

// The aurora over the open sky only: below the shore the lake and the banks hide it, so its zone
// ends there. The curtains are placed, swayed and raised in units of the zone's height, so they
// sit lower and reach and sway further than over the whole screen to fill the same sky. Soft as
// they are, a forms pass at a quarter of the resolution looks the same as at half.
nlohmann::json auroraZone() {
    return {{"id", "aurora"},
            {"mode", "field"},
            {"style", "auroraVeil"},
            {"styleVersion", 1},
            {"region", fractionRegion(0, 0, 1, kShore / kHeight)},
            {"period", 24},
            {"palette", {{0.12, 0.75, 0.55}, {0.35, 0.9, 0.7}, {0.55, 0.4, 0.85}, {0.85, 0.45, 0.7}}},
            {"seed", 1861},
            {"composite", "screen"},
            {"fps", 12},
            {"renderScale", 0.25},
            {"mask", "sky-mask.png"},
            {"posterTime", 6},
            {"parameters",
             {{"curtains", 2}, {"intensity", 1.0}, {"height", 0.55}, {"drift", 0.18}, {"folds", 0.8}, {"rays", 0.7},
              {"stars", 0}, {"altitude", -0.06}, {"harmonics", {2, 2}}}}};
}

// The lake moves a little, and the moon's path on it shivers and glints.
nlohmann::json lakeZone() {
    const double moonU = kMoonX / kWidth;
    const double top = kShore / kHeight;
    nlohmann::json ripples = nlohmann::json::array();
    PaintRandom random(0x1a4f);
    for (int i = 0; i < 6; ++i) {
        const double depth = (i + 0.5) / 6;
        const double spread = (30 + depth * 240) / kWidth;
        ripples.push_back({{"fromU", moonU - spread},
                           {"toU", moonU + spread},
                           {"v", top + 0.02 + depth * 0.28},
                           {"lengthU", 0.02 + 0.04 * depth},
                           {"color", 0xfff8ecc8},
                           {"alpha", 0.18 + 0.1 * depth},
                           {"amplitudeV", 0.0006 + 0.001 * depth},
                           {"waves", 2},
                           {"crestTurns", 1},
                           {"strokeDp", 0.7 + depth},
                           {"phase", random.next()},
                           {"cyclesPerPeriod", 1 + i % 3}});
    }
    nlohmann::json bands = {{{"fromU", 0.0},
                             {"toU", 1.0},
                             {"v", top + 0.03},
                             {"lengthU", 0.4},
                             {"color", 0xffc98a6a},
                             {"alpha", 0.12},
                             {"thicknessV", 0.006},
                             {"cyclesPerPeriod", 1}},
                            {{"fromU", 0.0},
                             {"toU", 1.0},
                             {"v", top + 0.12},
                             {"lengthU", 0.3},
                             {"color", 0xff8c86b8},
                             {"alpha", 0.1},
                             {"thicknessV", 0.008},
                             {"phase", 0.5},
                             {"cyclesPerPeriod", 2}}};
    return {{"id", "lake"},
            {"mode", "water"},
            {"fps", 20},
            {"region", fractionRegion(0, top, 1, 1)},
            {"mask", "lake-mask.png"},
            {"flow", {{"generated", "tiling-sine-v1"}, {"seed", 5150}, {"size", 256}}},
            {"displacementPx", 2},
            {"bands", bands},
            {"ripples", ripples},
            {"glint", {{"amount", 0.2}, {"threshold", 0.7}, {"wavelengthPx", 120}, {"cyclesPerPeriod", 2}}},
            {"flicker", {{"amount", 0.12}, {"threshold", 0.55}, {"cycles", {3, 5, 7, 11}}}}};
}

}  // namespace

void paintFireflyLake(ThemeWriter& writer, const ThemeEffects& effects) {
    Surface master = paintMasterSurface([](cairo_t* cr) {
        paintSky(cr);
        paintRange(cr, 0.16 * kHeight, 0.12, 0x3a, hex(0x302a58));
        paintRange(cr, 0.08 * kHeight, 0.08, 0x3b, hex(0x1e1c3c));
        paintLake(cr);
        paintShores(cr);
    });
    writer.setMaster("master.webp", master.get());
    writer.addPNG("sky-mask.png", paintSkyMask().get());
    writer.addPNG("lake-mask.png", paintLakeMask().get());

    nlohmann::json& manifest = writer.manifest();
    manifest["zones"] = {auroraZone(), lakeZone()};
    manifest["waterRings"] =
        waterRings({{0.36, 0.66, 0.025, 0.0, 1}, {0.58, 0.74, 0.03, 0.45, 1}, {0.72, 0.63, 0.015, 0.2, 2}}, 0xf6e6c4,
                   0.35, 0.25, 1.2);
    // The night's light cools and warms a touch as the moon's glow breathes.
    manifest["light"] = {{"amount", 0.008}, {"warmColor", 0xfff6e0c0}, {"coolColor", 0xff8090d0}, {"cyclesPerLoop", 1}};
    if (effects.treeModules) {
        // Fireflies as atmosphere: a busy swarm over the reeds and a few far out over the water.
        manifest["particles"] = {{{"kind", "FIREFLY"},
                                  {"region", fractionRegion(0.02, 0.62, 0.98, 0.95)},
                                  {"count", 40},
                                  {"seed", 1859},
                                  {"sizeDp", 5},
                                  {"color", 0xffd8ff7a},
                                  {"alpha", 0.9},
                                  {"flight", 0.05},
                                  {"flightCycles", 2}},
                                 {{"kind", "FIREFLY"},
                                  {"region", fractionRegion(0.1, 0.57, 0.9, 0.66)},
                                  {"count", 14},
                                  {"seed", 2107},
                                  {"sizeDp", 3},
                                  {"color", 0xffe8ff9a},
                                  {"alpha", 0.7},
                                  {"flight", 0.03},
                                  {"flightCycles", 1}}};
        PaintRandom random(0x7e1);
        manifest["twinkles"] = nlohmann::json::array();
        for (int i = 0; i < 40; ++i) {
            manifest["twinkles"].push_back({{"u", random.range(0.03, 0.97)},
                                            {"v", std::pow(random.next(), 1.4) * 0.34 + 0.01},
                                            {"sizeDp", random.range(1.5, 4)},
                                            {"cyclesPerLoop", 1 + static_cast<int>(random.next() * 3)},
                                            {"phase", random.range(0, 10)},
                                            {"color", 0xfff4f2ff},
                                            {"alpha", random.range(0.6, 0.95)},
                                            {"layer", "sky"}});
        }
        manifest["shootingStars"] = {{{"fromU", 0.16},
                                      {"fromV", 0.06},
                                      {"toU", 0.38},
                                      {"toV", 0.2},
                                      {"periodLoops", 2},
                                      {"at", 0.35},
                                      {"durationSeconds", 1.1},
                                      {"layer", "sky"}}};
    }
}

}  // namespace zorvik::themes
