// The water and weather modules of the reference renderer on a 1920×1080 frame with caches warm,
// each against a floor of the same Cairo draws at places worked out beforehand: the water
// patch with 512 bands and 512 ripples, 512 ring entries of 8 rings, 16 foam entries of 64
// strokes, 4096 rain streaks, rain on glass at 4 windows (8000 beads, 96 runners) and 12 tailed
// swimmers against the same image draws. The first, cold rain-glass frame is printed.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "bench/ratio_reporter.h"
#include "base/dispatch.h"
#include "base/number_text.h"
#include "core/reference/scene_renderer.h"
#include "core/package/loaded_scene.h"
#include "core/simulations/scene_noise.h"
#include "core/simulations/v2_rain_glass.h"
#include "core/simulations/v2_swimmer.h"
#include "helpers/package_builder_v2.h"
#include "helpers/swimmer_paths.h"
#include "tests/core/reference/modules/modules_test_support.h"

namespace zorvik {
namespace {

using nlohmann::json;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr Rect kArtwork{0, 0, kWidth, kHeight};
constexpr double kTime = 4.3;
constexpr double kLoop = 12;
constexpr double kTau = 2 * std::numbers::pi;

json box(double left, double top, double right, double bottom) {
    return {{"left", left}, {"top", top}, {"right", right}, {"bottom", bottom}};
}

// Every benchmark and floor draws into a flipped canvas of the full frame with high interpolation
// quality, so image resampling is the same on both sides of each pair.
std::unique_ptr<BitmapContext> canvas() {
    auto context = test::flippedCanvas(kWidth, kHeight);
    context->setInterpolationQuality(InterpolationQuality::high);
    return context;
}

// Smoothstep of x clamped to 0..1: x = 0.5 gives 0.25 × 2 = 0.5, any x ≤ 0 gives 0 and any x ≥ 1
// gives 1.
double smooth(double x) {
    const double t = std::clamp(x, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// A version-1 scene over the whole frame (no desktop node: one point per dp at this width is
// not what matters, only that both sides draw the same).
std::unique_ptr<SceneRenderer> renderer(const json& scene) {
    // The scene JSON is dumped to text and paired with a 192×108 checker image; density is forced
    // to 1, so the floors can turn fractions into pixels by multiplying by kWidth and kHeight with
    // no further scaling.
    auto made = std::make_unique<SceneRenderer>(
        test::sceneWith(test::checkerImage(192, 108, 8), scene.dump()));
    made->density = 1;
    return made;
}

// ---- Water surface: patch, 512 bands and 512 ripples ----

const json& waterScene() {
    // Built once and kept static, so the benchmark and its floor read the same scene. Band and
    // ripple v cycles through 32 rows, from 0.55 at i % 32 = 0 to 0.95 at i % 32 = 31, so each row
    // holds 16 entries that differ only in phase.
    static const json scene = [] {
        json bands = json::array(), ripples = json::array();
        for (int i = 0; i < 512; ++i) {
            const double v = 0.55 + 0.4 * (i % 32) / 31;
            bands.push_back({{"fromU", 0.1}, {"toU", 0.9}, {"v", v}, {"phase", i * 0.618}, {"lengthU", 0.03},
                             {"thicknessU", 0.004}, {"alpha", 0.5}, {"color", 0xFFF0D0}});
            ripples.push_back({{"fromU", 0.9}, {"toU", 0.1}, {"v", v}, {"phase", i * 0.382}, {"lengthU", 0.02},
                               {"amplitudeV", 0.003}, {"alpha", 0.6}, {"color", 0xFFFFFF}});
        }
        // The water region is the lower half of the artwork, box(0, 0.5, 1, 1).
        return json{{"loopSeconds", kLoop},
                    {"waterSurface", {{"region", box(0, 0.5, 1, 1)}, {"loopsPerPeriod", 1}, {"bands", bands},
                                      {"ripples", ripples}}}};
    }();
    return scene;
}

void BM_WaterSurface(benchmark::State& state) {
    auto r = renderer(waterScene());
    auto context = canvas();
    // One untimed draw before the loop builds the renderer's caches, so every timed iteration
    // measures a warm frame.
    r->drawWaterSurface(*context, true, kArtwork, kTime);
    for (auto _ : state) r->drawWaterSurface(*context, true, kArtwork, kTime);
}

struct Glow {
    Point at;
    double rx, ry, alpha;
    std::vector<GradientStop> stops;
};
struct Ripple {
    std::vector<Point> points;
    double alpha, width;
    std::vector<GradientStop> stops;
    double x0, half;
};

// Every position, alpha and gradient is worked out once before the loop, so the timed part holds
// only the context calls.
void BM_WaterSurfaceFloor(benchmark::State& state) {
    auto r = renderer(waterScene());
    const ImageRef patch = r->waterSurfacePatch(kArtwork);
    const SceneNode water = SceneNode::decode(waterScene()["waterSurface"].dump());
    // Patch motion at kTime: sway = 2π·3·4.3/12 ≈ 6.75 rad. The patch is offset by 0.9·cos(sway)
    // in x and 2.2·sin(rise angle) in y, and its alpha swings 0.38 ± 0.08 with cos(sway).
    const double period = kLoop, sway = kTau * 3 * kTime / period, rise = std::sin(kTau * 5 * kTime / period);
    const Rect region = SceneRenderer::region(water.member("region"), kArtwork);
    const Rect patchRect{region.x + 0.9 * std::cos(sway), region.y + 2.2 * rise, region.width, region.height};
    const double patchAlpha = 0.38 + 0.08 * std::cos(sway);
    std::vector<Glow> glows;
    std::vector<Ripple> ripples;
    for (const SceneNode& band : water.member("bands").arrayValue()) {
        // Each band moves across u at two passes per loop. For phase 0: k = fract(4.3/12·2) ≈
        // 0.717, u ≈ 0.1 + 0.8·0.717 ≈ 0.673, and a = 0.5·sin²(πk) ≈ 0.30 before the region mask.
        const double k = SceneRenderer::fract(kTime / period * 2 + band.number("phase", 0));
        const double u = 0.1 + 0.8 * k, v = band.number("v", 0);
        const double a = 0.5 * std::pow(std::sin(std::numbers::pi * k), 2) * SceneRenderer::regionMask(water, u, v);
        // Bands at or below 0.003 alpha are skipped, so fewer than 512 glows may be drawn.
        if (a <= 0.003) continue;
        const Color c = SceneRenderer::sceneColor(0xFFF0D0, 1);
        // The glow is an ellipse of radii 0.03·1920 = 57.6 px and 0.004·1920 ≈ 7.7 px. Its
        // gradient falls to half alpha (128/255) at 0.42 and to zero at the rim.
        glows.push_back({{u * kWidth, v * kHeight}, 0.03 * kWidth, 0.004 * kWidth, a,
                         {{0, c}, {0.42, {c.red, c.green, c.blue, 128 / 255.0}}, {1, {c.red, c.green, c.blue, 0}}}});
    }
    for (const SceneNode& ripple : water.member("ripples").arrayValue()) {
        // Ripples travel at three passes per loop and run the other way, from u = 0.9 toward 0.1,
        // as k grows.
        const double k = SceneRenderer::fract(kTime / period * 3 + ripple.number("phase", 0));
        const double u = 0.9 - 0.8 * k, v = ripple.number("v", 0);
        const double a = 0.6 * std::pow(std::sin(std::numbers::pi * k), 2) * SceneRenderer::regionMask(water, u, v);
        if (a <= 0.003) continue;
        // The stroke gradient is clear at both ends and fully opaque between 0.22 and 0.78. x0 is
        // the ripple's centre, and half = 0.02·1920 = 38.4 px is half its span.
        Ripple made{{}, a, 1.4, {{0, {1, 1, 1, 0}}, {0.22, {1, 1, 1, 1}}, {0.78, {1, 1, 1, 1}}, {1, {1, 1, 1, 0}}},
                    u * kWidth, 0.02 * kWidth};
        // There are 49 points across x0 ± half. The vertical wobble has an envelope of sin(πs), so
        // it is zero at both ends, peaks at 0.003·1920 ≈ 5.8 px, and has three waves across the
        // span that shift with k.
        for (int i = 0; i <= 48; ++i) {
            const double s = i / 48.0;
            made.points.push_back({made.x0 + made.half * (2 * s - 1),
                                   v * kHeight + std::sin(std::numbers::pi * s) * 0.003 * kWidth *
                                                     std::sin(kTau * 3 * s + kTau * 2 * k)});
        }
        ripples.push_back(std::move(made));
    }
    auto context = canvas();
    for (auto _ : state) {
        // The patch is drawn with its own alpha before the clip is set. Glows and ripples are then
        // clipped to the region and added with plusLighter.
        context->saveGState();
        context->setAlpha(patchAlpha);
        SceneRenderer::drawUprightImage(*context, *patch, patchRect);
        context->restoreGState();
        context->saveGState();
        context->clipToRect(region);
        context->setBlendMode(BlendMode::plusLighter);
        for (const Glow& g : glows) {
            context->saveGState();
            context->setAlpha(g.alpha);
            context->translate(g.at.x, g.at.y);
            // Scaling by rx and ry turns the unit-radius radial gradient into the band's ellipse
            // around the translated centre.
            context->scale(g.rx, g.ry);
            context->drawRadialGradient(g.stops, {0, 0}, 0, {0, 0}, 1);
            context->restoreGState();
        }
        for (const Ripple& ripple : ripples)
            for (const auto& [alpha, width] : {std::pair{0.4 * ripple.alpha, 2.6 * ripple.width},
                                               std::pair{ripple.alpha, ripple.width}}) {
                context->saveGState();
                context->setAlpha(alpha);
                context->setLineWidth(width);
                context->setLineCap(LineCap::round);
                context->setLineJoin(LineJoin::round);
                context->beginPath();
                context->moveTo(ripple.points[0].x, ripple.points[0].y);
                for (std::size_t i = 1; i < ripple.points.size(); ++i)
                    context->addLineTo(ripple.points[i].x, ripple.points[i].y);
                // The gradient runs horizontally across the ripple's span, so both ends of the
                // stroke fade out whatever the wobble.
                context->strokePathWithLinearGradient(ripple.stops, {ripple.x0 - ripple.half, 0},
                                                      {ripple.x0 + ripple.half, 0});
                context->restoreGState();
            }
        context->restoreGState();
    }
}

// ---- Rings: 512 entries of 8 ----

const json& ringScene() {
    static const json scene = [] {
        json rings = json::array();
        // The 512 rings sit on a grid of 32 columns (u 0.02..0.98) and 16 rows (v 0.5..0.95). The
        // row comes from the integer division i / 32.
        for (int i = 0; i < 512; ++i)
            rings.push_back({{"u", 0.02 + 0.96 * (i % 32) / 31}, {"v", 0.5 + 0.45 * (i / 32) / 15}, {"radius", 0.02},
                             {"ringCount", 8}, {"phase", i * 0.13}, {"alpha", 0.4}, {"color", 0xFFFFFF}});
        return json{{"loopSeconds", kLoop}, {"waterRings", rings}};
    }();
    return scene;
}

void BM_WaterRings(benchmark::State& state) {
    auto r = renderer(ringScene());
    auto context = canvas();
    for (auto _ : state) r->drawWaterRings(*context, kArtwork, kTime);
}

void BM_WaterRingsFloor(benchmark::State& state) {
    struct Ring {
        Rect rect;
        double width, alpha;
    };
    std::vector<Ring> rings;
    for (const json& entry : ringScene()["waterRings"]) {
        const double x = entry["u"].get<double>() * kWidth, y = entry["v"].get<double>() * kHeight;
        for (int i = 0; i < 8; ++i) {
            // The eight rings of an entry are staggered by 1/8 in phase p and all share one loop.
            // Alpha is 0.4·sin²(πp), so a ring fades in as it grows and fades out as it reaches
            // full size.
            const double p = SceneRenderer::fract(i / 8.0 + entry["phase"].get<double>() + kTime / kLoop);
            const double a = std::pow(std::sin(std::numbers::pi * p), 2) * 0.4;
            // Rings at or below 0.004 alpha are dropped, so the floor may stroke fewer than 4096
            // ellipses.
            if (a <= 0.004) continue;
            // The radius grows from 8% to 100% of 0.02·1920 = 38.4 px, that is from about 3.1 to
            // 38.4 px. The ellipse is squashed to 0.3 of its height, and the line width shrinks
            // from 1.8 at p = 0 to 1.05 at p = 1.
            const double radius = (0.92 * p + 0.08) * 0.02 * kWidth;
            rings.push_back({{x - radius, y - radius * 0.3, 2 * radius, 2 * radius * 0.3}, (1.2 - 0.5 * p) * 1.5, a});
        }
    }
    auto context = canvas();
    for (auto _ : state) {
        context->saveGState();
        context->setBlendMode(BlendMode::plusLighter);
        // Each ring carries its alpha in the stroke colour rather than in setAlpha, so no graphics
        // state is saved per ring.
        for (const Ring& ring : rings) {
            context->setStrokeColor({1, 1, 1, ring.alpha});
            context->setLineWidth(ring.width);
            context->beginPath();
            context->addEllipse(ring.rect);
            context->strokePath();
        }
        context->restoreGState();
    }
}

// ---- Foam: 16 entries of 64 strokes ----

const json& foamScene() {
    static const json scene = [] {
        json foam = json::array();
        for (int i = 0; i < 16; ++i)
            foam.push_back({{"region", box(0.05 + 0.056 * i, 0.55, 0.1 + 0.056 * i, 0.95)}, {"count", 64}, {"seed", i},
                            {"lengthDp", 24}, {"cyclesPerLoop", 1}, {"alpha", 0.8}, {"glide", 0.02}, {"color", 0xFFFFFF}});
        return json{{"loopSeconds", kLoop}, {"foam", foam}};
    }();
    return scene;
}

void BM_Foam(benchmark::State& state) {
    auto r = renderer(foamScene());
    auto context = canvas();
    for (auto _ : state) r->drawFoam(*context, kArtwork, kTime);
}

void BM_FoamFloor(benchmark::State& state) {
    struct Stroke {
        double cx, cy, length, alpha, depth;
    };
    std::vector<Stroke> strokes;
    for (const json& entry : foamScene()["foam"]) {
        const SceneNode region = SceneNode::decode(entry["region"].dump());
        const double left = region.number("left", 0), top = region.number("top", 0);
        const double right = region.number("right", 0), bottom = region.number("bottom", 0);
        for (int i = 0; i < 64; ++i) {
            // A fresh noise stream is seeded per stroke from seed·53 + i·19, so the five values
            // must be drawn in this order: each next() advances the stream.
            SceneNoise noise(entry["seed"].get<std::uint64_t>() * 53 + static_cast<std::uint64_t>(i) * 19);
            const double r1 = noise.next(), r2 = noise.next(), r3 = noise.next(), r4 = noise.next(), r5 = noise.next();
            const double x = left + r1 * (right - left), y = top + r2 * (bottom - top);
            // The speed factor 1 + min(floor(2·r5), 1) is 1 when r5 < 0.5 and 2 otherwise, so half
            // the strokes glide twice per loop.
            const double u = SceneRenderer::fract(r3 + (1 + std::min(std::floor(2 * r5), 1.0)) * kTime / kLoop);
            // The loop envelope is scaled by the region's weight at (x, y); strokes at or below
            // 0.01 are skipped.
            const double e = std::pow(std::sin(std::numbers::pi * u), 2) * 0.8 * SceneRenderer::regionWeight(region, x, y);
            if (e <= 0.01) continue;
            // The depth b goes from 0 at the region's top to 1 at its bottom; lower strokes come
            // out longer, brighter and wider.
            const double b = std::clamp((y - top) / (bottom - top), 0.0, 1.0);
            // The x glide is (u − 0.5)·0.02 of the width, that is ±19.2 px. The length is 24 px
            // times 0.6..1.4 from r4, times 0.45..1 from depth.
            strokes.push_back({kWidth * (x + (u - 0.5) * 0.02), y * kHeight,
                               24 * (0.6 + 0.8 * r4) * (0.45 + 0.55 * b), e * (0.6 + 0.4 * b), b});
        }
    }
    auto context = canvas();
    for (auto _ : state) {
        context->saveGState();
        context->setLineCap(LineCap::round);
        for (const Stroke& s : strokes)
            for (const auto& [alpha, width] :
                 {std::pair{s.alpha * 0.3, 2.2 + 2.4 * s.depth}, std::pair{s.alpha, 1 + 1.1 * s.depth}}) {
                context->setStrokeColor({1, 1, 1, alpha});
                context->setLineWidth(width);
                context->beginPath();
                context->moveTo(s.cx - s.length / 2, s.cy);
                context->addQuadCurveTo(s.cx, s.cy - 0.06 * s.length, s.cx + s.length / 2, s.cy);
                context->strokePath();
            }
        context->restoreGState();
    }
}

// ---- Streaks: 4096 ----

const json kStreakScene = {{"loopSeconds", kLoop}, {"rainGlass", {{{"region", box(0, 0, 1, 1)}, {"count", 4096}}}}};

void BM_RainStreaks(benchmark::State& state) {
    auto r = renderer(kStreakScene);
    auto context = canvas();
    // An untimed first draw fills the caches before timing starts.
    r->drawRainStreaks(*context, kArtwork, kTime);
    for (auto _ : state) r->drawRainStreaks(*context, kArtwork, kTime);
}

void BM_RainStreaksFloor(benchmark::State& state) {
    auto r = renderer(kStreakScene);
    // Four samples per streak from the renderer's sequence for 37, taken in order as a, b, c and
    // e.
    const std::vector<double> samples = r->randomSamples(37, 4 * 4096);
    struct Streak {
        double x, y, unit, sway, length, strength;
    };
    std::vector<Streak> streaks;
    for (int i = 0; i < 4096; ++i) {
        const double a = samples[4 * i], b = samples[4 * i + 1], c = samples[4 * i + 2], e = samples[4 * i + 3];
        // v is how far down the frame the streak has fallen, three falls per loop: at kTime,
        // 4.3/12·3 ≈ 1.075 plus a.
        const double v = SceneRenderer::fract(kTime / kLoop * 3 + a);
        // Strength fades in over the first 8% of the fall and out over the last 12%. At v = 0.04
        // it is 0.65·0.5 = 0.325, and mid-fall it is 0.65.
        const double strength = 0.65 * smooth(v / 0.08) * smooth((1 - v) / 0.12);
        // The negated test drops zero strength, which happens at v = 0 and v = 1.
        if (!(strength > 0)) continue;
        // unit ranges 0.7..2.5 and scales the widths, the sway and both head ellipses.
        const double unit = 1.8 * c + 0.7;
        // x is inset by 4% of the width on each side. The length ranges 12..57 px. The sway
        // amplitude changes with both the fall position and b.
        streaks.push_back({kWidth * (0.92 * b + 0.04), v * kHeight, unit,
                           (std::sin(2 * kTau * v + 6 * b) + 0.5) * unit, 45 * e + 12, strength});
    }
    auto context = canvas();
    for (auto _ : state) {
        context->saveGState();
        context->clipToRect(kArtwork);
        context->setLineCap(LineCap::round);
        for (const Streak& s : streaks) {
            for (const auto& [width, red, green, blue, byte] :
                 {std::tuple{0.85 * s.unit, 38, 62, 67, 48}, std::tuple{0.32 * s.unit, 228, 238, 239, 95}}) {
                context->setLineWidth(width);
                context->setStrokeColor({red / 255.0, green / 255.0, blue / 255.0, s.strength * byte / 255.0});
                context->beginPath();
                context->moveTo(s.x - s.sway, s.y - s.length);
                context->addCurveTo(s.x + s.sway, s.y - 0.64 * s.length, s.x - s.sway / 2, s.y - 0.22 * s.length, s.x,
                                    s.y);
                context->strokePath();
            }
            // The head is a dark ellipse, then a smaller pale highlight offset inside it.
            context->setFillColor(SceneRenderer::sceneColor(0xFF243D43, s.strength * 90 / 255));
            context->fillEllipse({s.x - s.unit, s.y - 1.15 * s.unit, 2 * s.unit, 2.6 * s.unit});
            context->setFillColor(SceneRenderer::sceneColor(0xFFF0F5F4, s.strength * 185 / 255));
            context->fillEllipse({s.x - 0.62 * s.unit, s.y - 0.88 * s.unit, 0.74 * s.unit, 1.38 * s.unit});
        }
        context->restoreGState();
    }
}

// ---- Rain on glass: 4 windows, 8000 beads, 96 runners ----

std::shared_ptr<LoadedScene> glassScene() {
    static const std::shared_ptr<LoadedScene> scene = [] {
        // The builder is static, so it lives for the whole run, like the scene loaded from its
        // directory.
        static test::V2PackageBuilder builder;
        builder.setPNGMaster(192, 108);
        builder.document["period"] = 72;
        json windows = json::array();
        // There are four side-by-side windows, each a single pane 0.215 wide stepped by 0.245.
        // Each has 2000 beads and 24 runners, for 8000 beads and 96 runners in all.
        for (int i = 0; i < 4; ++i)
            windows.push_back({{"panes", {box(0.02 + 0.245 * i, 0.05, 0.235 + 0.245 * i, 0.95)}},
                               {"light", {{"u", 0.5}, {"v", 0}}},
                               {"seed", i + 1},
                               {"beads", 2000},
                               {"runners", 24}});
        builder.document["rainGlass"] = windows;
        builder.write();
        return LoadedScene::load(builder.directory());
    }();
    return scene;
}

std::unique_ptr<SceneRenderer> glassRenderer() {
    auto r = std::make_unique<SceneRenderer>(glassScene());
    // Unlike renderer(), density comes from pointsPerDp for this frame. The floor reads it back
    // from the renderer so that its cache keys and scaling agree.
    r->density = r->pointsPerDp(kWidth, kHeight, kArtwork);
    return r;
}

// Overwritten on each call of BM_RainGlass, so main prints the value from the last call.
double firstGlassFrameMs = 0;

void BM_RainGlass(benchmark::State& state) {
    auto r = glassRenderer();
    auto context = canvas();
    // Only the first draw is timed here, with a fresh renderer whose models and images are not
    // built yet.
    const auto start = std::chrono::steady_clock::now();
    r->drawRainGlass(*context, kArtwork, kTime);
    firstGlassFrameMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (auto _ : state) r->drawRainGlass(*context, kArtwork, kTime);
}

// The images the glass drawer places at kTime, each with its full transform, drawn in order.
void BM_RainGlassFloor(benchmark::State& state) {
    auto r = glassRenderer();
    auto warm = canvas();
    // The warm draw fills rainModels and the rainImages caches that the placement loop below
    // reads.
    r->drawRainGlass(*warm, kArtwork, kTime);  // the models' lives and images
    struct Placed {
        ImageRef image;
        double x, y, rotation, sx, sy, alpha;
        Rect rect;
    };
    struct Pane {
        Rect clip;
        std::vector<Placed> images;
    };
    std::vector<Pane> panes;
    const double d = r->density;
    for (std::size_t i = 0; i < r->rainModels->size(); ++i) {
        const V2RainGlass& model = (*r->rainModels)[i];
        // Looks up the image cache the warm draw filled, under the key model index, density text
        // and ":1.0".
        V2ImageCache& map = r->rainImages[std::to_string(i) + ":" + numberText(d) + ":1.0"];
        for (std::size_t p = 0; p < model.panes.size(); ++p) {
            const Rect& pane = model.panes[p];
            // Pane rects are in dp; multiplying by density gives the clip in points.
            Pane placed{{d * pane.x, d * pane.y, d * pane.width, d * pane.height}, {}};
            // Each image is stored with its frame's centre and a rect centred on the origin, so
            // the rotation and scale applied later pivot on the image's middle.
            const auto drop = [&](const V2RainGlass::Drop& drop) {
                const ImageRef image = model.dropImage(drop, map, d, 1);
                const Rect f = V2RainGlass::dropFrame(drop, image->width(), image->height(), kArtwork, d, 1, true);
                placed.images.push_back({image, f.midX(), f.midY(), drop.rotation, drop.sx, drop.sy, drop.alpha,
                                         {-f.width / 2, -f.height / 2, f.width, f.height}});
            };
            const auto film = [&](const V2RainGlass::Film& film) {
                const ImageRef image = model.filmImageFor(film, map, d, 1);
                const auto at = film.placement(kArtwork, d);
                // Films are narrowed by film.narrow across their width and stretched along their
                // axis to the placement's length.
                const double w = film.narrow * image->width();
                placed.images.push_back(
                    {image, at.midX, at.midY, at.angle, 1, 1, film.alpha, {-w / 2, -at.length / 2, w, at.length}});
            };
            // Runner lives are computed once per pane and reused by the four passes below.
            std::vector<std::pair<V2RainGlass::Life, double>> lives;
            for (const int slot : model.runnersByPane[p]) {
                const auto [life, u] = model.runnerLife(slot, kTime);
                lives.emplace_back(life, u);
            }
            V2RainGlass::FilmBuffer films;
            // The order of passes fixes the stacking: every runner's films, then beads, then
            // residues, then tail films, then heads, so heads end up on top. The films and residue
            // buffers are refilled per life, and their empty entries are skipped.
            for (const auto& [life, u] : lives) {
                life.films(films, u, model);
                for (const auto& f : films)
                    if (f) film(*f);
            }
            for (const int slot : model.beadsByPane[p])
                if (const auto bead = model.beadDrop(slot, kTime)) drop(*bead);
            V2RainGlass::DropBuffer residues;
            for (const auto& [life, u] : lives) {
                model.residueDrops(life, residues, u);
                for (const auto& res : residues)
                    if (res) drop(*res);
            }
            for (const auto& [life, u] : lives)
                if (const auto f = model.tailFilm(life, u)) film(*f);
            for (const auto& [life, u] : lives)
                if (const auto head = model.headDrop(life, u)) drop(*head);
            panes.push_back(std::move(placed));
        }
    }
    auto context = canvas();
    // Each pane is clipped on its own. Rotation and scale are skipped when they are the identity,
    // which keeps the transform work close to what the placement recorded.
    for (auto _ : state) {
        for (const Pane& pane : panes) {
            context->saveGState();
            context->clipToRect(pane.clip);
            for (const Placed& p : pane.images) {
                context->saveGState();
                context->setAlpha(p.alpha);
                context->translate(p.x, p.y);
                if (p.rotation != 0) context->rotate(p.rotation);
                if (p.sx != 1 || p.sy != 1) context->scale(p.sx, p.sy);
                SceneRenderer::drawUprightImage(*context, *p.image, p.rect);
                context->restoreGState();
            }
            context->restoreGState();
        }
    }
}


// ---- Swimmers: 12 with fins ----

std::shared_ptr<LoadedScene> swimmerScene() {
    static const std::shared_ptr<LoadedScene> scene = [] {
        static test::V2PackageBuilder builder;
        builder.setPNGMaster(192, 108);
        // The fish frame is 96×48 and the fin is 24×24.
        builder.addPNG("fish.png", 96, 48);
        builder.addPNG("fin.png", 24, 24);
        json swimmers = json::array();
        // There are 12 swimmers, spread evenly at phases of 1/12 around the same oval path. Each
        // tail pivots at the fin's left middle and is anchored at 0.1 across the body.
        for (int i = 0; i < 12; ++i)
            swimmers.push_back({{"files", {"fish.png"}},
                                {"width", 0.06},
                                {"loopsPerLap", 1},
                                {"phase", i / 12.0},
                                {"path", test::ovalPath()},
                                {"alpha", 0.9},
                                {"tail", {{"file", "fin.png"}, {"pivot", {{"u", 0}, {"v", 0.5}}},
                                          {"anchor", {{"u", 0.1}, {"v", 0.5}}}}}});
        builder.document["swimmers"] = swimmers;
        builder.write();
        return LoadedScene::load(builder.directory());
    }();
    return scene;
}

std::unique_ptr<SceneRenderer> swimmerRenderer() {
    auto r = std::make_unique<SceneRenderer>(swimmerScene());
    r->density = r->pointsPerDp(kWidth, kHeight, kArtwork);
    return r;
}

void BM_Swimmers(benchmark::State& state) {
    auto r = swimmerRenderer();
    auto context = canvas();
    // An untimed first draw builds the swimmer models and frame images before timing starts.
    r->drawSwimmers(*context, false, kArtwork, kTime);
    for (auto _ : state) r->drawSwimmers(*context, false, kArtwork, kTime);
}

// The same layers and image draws at poses worked out beforehand.
void BM_SwimmersFloor(benchmark::State& state) {
    auto r = swimmerRenderer();
    auto warm = canvas();
    // The warm draw fills swimmerModels and swimmerImages, which are read below.
    r->drawSwimmers(*warm, false, kArtwork, kTime);  // the models and their frames
    struct Placed {
        double alpha;
        Rect clip;
        Point origin;
        AffineTransform body, fin;
        Rect bodyRect, finRect;
        ImageRef frame, finImage;
    };
    std::vector<Placed> placed;
    const double d = r->density;
    for (std::size_t i = 0; i < r->swimmerModels->size(); ++i) {
        const V2Swimmer& model = *(*r->swimmerModels)[i];
        // at() throws if the warm draw left no images for this index.
        const auto& [frames, fin] = r->swimmerImages.at(static_cast<int>(i));
        const V2Swimmer::Pose pose = model.pose(kTime);
        // The clip is the swimmer's bounds grown by 2 px on every side.
        const Rect b = model.bounds(pose, kArtwork, d);
        placed.push_back({pose.alpha, {b.x - 2, b.y - 2, b.width + 4, b.height + 4},
                          V2Swimmer::origin(pose, kArtwork, d), model.bodyTransform(pose), model.finTransform(pose, d),
                          model.bodyRect(d), model.finRect(d), frames[static_cast<std::size_t>(pose.image)], fin});
    }
    auto context = canvas();
    for (auto _ : state) {
        for (const Placed& p : placed) {
            context->saveGState();
            context->setAlpha(p.alpha);
            context->clipToRect(p.clip);
            // Body and fin are drawn into one transparency layer, so they are composited together
            // inside the clip before the layer ends.
            context->beginTransparencyLayer();
            context->translate(p.origin.x, p.origin.y);
            context->concatTransform(p.body);
            SceneRenderer::drawUprightImage(*context, *p.frame, p.bodyRect);
            // The fin transform is concatenated after the body transform, so the fin is placed
            // relative to the body, not the frame.
            context->concatTransform(p.fin);
            SceneRenderer::drawUprightImage(*context, *p.finImage, p.finRect);
            context->endTransparencyLayer();
            context->restoreGState();
        }
    }
}

// Each pair runs three repetitions. The swimmer pair reports in microseconds because its frames
// are much smaller.
BENCHMARK(BM_WaterSurface)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_WaterSurfaceFloor)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_WaterRings)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_WaterRingsFloor)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_Foam)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_FoamFloor)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_RainStreaks)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_RainStreaksFloor)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_RainGlass)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_RainGlassFloor)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_Swimmers)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_SwimmersFloor)->Unit(benchmark::kMicrosecond)->Repetitions(3);

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
    // The current thread is adopted by the main queue before any benchmark runs.
    zorvik::MainQueue::shared().adoptCurrentThread();
    // Each benchmark is paired with its floor and a label for the ratio report.
    const int result = runWithRatios(
        argc, argv,
        {{"BM_WaterSurface", "BM_WaterSurfaceFloor", "water patch, 512 bands, 512 ripples / same draws", 1.3},
         {"BM_WaterRings", "BM_WaterRingsFloor", "512 ring entries x 8 / same strokes", 1.3},
         {"BM_Foam", "BM_FoamFloor", "16 foam entries x 64 strokes / same strokes", 1.5},
         {"BM_RainStreaks", "BM_RainStreaksFloor", "4096 rain streaks / same draws", 1.5},
         {"BM_RainGlass", "BM_RainGlassFloor", "rain glass, 4 windows, 8000 beads, 96 runners / same image draws",
          1.5},
         {"BM_Swimmers", "BM_SwimmersFloor", "12 tailed swimmers / same layers and image draws", 1.3}});
    // Printed after every benchmark has run, from the global set by BM_RainGlass.
    std::printf("rain glass first frame (cold models and images): %.1f ms\n", zorvik::firstGlassFrameMs);
    return result;
}
