// The air modules of the reference renderer on a 1920×1080 frame with caches warm, each against a
// floor of the same Cairo fills, strokes, gradients and image draws at places worked out
// beforehand: every particle kind at 512 (leaves at 64), steam with twinkles and shooting
// stars, crossing and hovering flocks, and a fan of rays. The first frame of the mark kinds
// (marks made) and the bytes their marks hold are printed too.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/simulations/scene_noise.h"
#include "core/simulations/v2_leaf_model.h"
#include "core/simulations/v2_particle_images.h"
#include "core/simulations/v2_particles.h"
#include "tests/core/reference/air/air_test_support.h"

namespace zorvik {
namespace {

// Shared by every case so a renderer and its floor pose the same frame: kTime is 3.3 s into a 12 s
// loop, and kLoop has to match the "loopSeconds":12 written into each scene below, or the floors
// would pose a different moment than the renderer draws.
constexpr double pi = std::numbers::pi;
constexpr double tau = 2 * pi;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr Rect kArtwork{0, 0, kWidth, kHeight};
constexpr double kDensity = 1.25;  // 1920 points over a 1536 dp artwork
constexpr double kTime = 3.3;
constexpr double kLoop = 12;

// A fresh 1920x1080 flipped bitmap per benchmark; high interpolation is set here so the renderer's
// image draws and the floors' image draws scale marks and cells with the same quality.
std::unique_ptr<BitmapContext> canvas() {
    auto context = test::flippedCanvas(kWidth, kHeight);
    context->setInterpolationQuality(InterpolationQuality::high);
    return context;
}

// Built by string concatenation; the seed 17 here must match the randomSamples(17, ...) calls in
// vectorPlaces and markPlaces, or the floors would place particles from different samples. The
// text ends with the entry's closing brace, which atmosphereScene relies on when it appends leaf
// fields.
std::string particleEntry(const std::string& kind, int count, double sizeDp) {
    return R"({"kind":")" + kind + R"(","count":)" + std::to_string(count) + R"(,"seed":17,"alpha":0.8,"sizeDp":)" +
           std::to_string(sizeDp) + R"(,"color":16769216,"region":{"left":0.02,"top":0.02,"right":0.98,"bottom":0.98}})";
}

// One renderer per case, made on first use and kept warm.
SceneRenderer& renderer(const std::string& name, const std::function<std::shared_ptr<LoadedScene>()>& make) {
    // Lives for the whole run, so a renderer keeps its samples, marks and cells across iterations
    // and repetitions, and a case and its floor that pass the same name (such as "SNOW/vector" or
    // "flocks") share one renderer.
    static std::map<std::string, std::unique_ptr<SceneRenderer>> renderers;
    // operator[] inserts a null pointer for a new name, which the test below turns into a renderer
    // made once; for a known name `make` is never called and density is not set again.
    auto& held = renderers[name];
    if (!held) {
        held = std::make_unique<SceneRenderer>(make());
        held->density = kDensity;
    }
    return *held;
}

// LEAF gets 64 particles of 24 dp, every other kind 512 of 5 dp; v2 picks the version-2 loader
// with a 1536 dp artwork, otherwise the plain loader.
std::shared_ptr<LoadedScene> atmosphereScene(const std::string& kind, bool v2) {
    const int count = kind == "LEAF" ? 64 : 512;
    std::string entry = particleEntry(kind, count, kind == "LEAF" ? 24 : 5);
    if (kind == "LEAF") {
        // Drops the entry's closing brace so the sheet, cells and sources land inside the same
        // object; the appended text closes it again.
        entry.pop_back();
        entry += R"(,"sheet":"leaves.png","lifeLoops":1,"cells":[{"x":0,"y":0,"width":32,"height":32},)"
                 R"({"x":32,"y":0,"width":32,"height":32,"back":0}],"sources":[{"u":0.2,"v":0.1},{"u":0.6,"v":0.05}]})";
    }
    const std::string node = R"({"loopSeconds":12,"atmosphere":[)" + entry + "]}";
    // Passed for every kind, though only a LEAF entry names this sheet; it is a solid 64x32 image
    // holding the two 32x32 cells.
    ImageMap images{{"leaves.png", test::solidImage(64, 32, {180, 90, 20, 255})}};
    return v2 ? test::v2SceneWith(node, 12, 1536, images) : test::sceneWith(nullptr, node, nullptr, images);
}

// The first element of the module's array in the manifest; each scene built here has exactly one
// atmosphere entry.
const SceneNode& firstEntry(SceneRenderer& r, const char* module) {
    return r.scene->manifest().scene.member(module).arrayValue()[0];
}

// ---- Particles ----

struct Place {
    // One particle with everything drawShapes needs: position, radius, alpha, rotation, horizontal
    // scale and stroke scale, all worked out before timing.
    double x, y, r, a, angle, scaleX, strokeScale;
};

// Poses each of the 512 particles at kTime with the same call the renderer's pose uses, from five
// samples per particle (s[5*i] to s[5*i+4]).
std::vector<Place> vectorPlaces(SceneRenderer& r, const std::string& kind) {
    const SceneNode& entry = firstEntry(r, "atmosphere");
    const Rect region = SceneRenderer::region(entry.member("region"), kArtwork);
    const auto& s = r.randomSamples(17, 5 * 512);
    std::vector<Place> places;
    for (int i = 0; i < 512; ++i) {
        const V2Particles::Pose p = V2Particles::pose(entry, i, s, false, kTime, kLoop, region, kDensity);
        // The negated test drops zero, negative and NaN alphas alike.
        if (!(p.alpha > 0)) continue;
        double y = p.position.y;
        if (kind == "FIREFLY") {
            const double theta = tau * (SceneRenderer::fract(kTime / kLoop) + s[5 * i + 2]);
            // Fireflies get their own height: a band from 8% to 92% of the region picked by sample
            // 4 (s=0 gives 0.08, s=1 gives 0.92), plus a cosine bob of 2.5% of the region's
            // height.
            y = region.minY() + region.height * (0.84 * s[5 * i + 4] + 0.08) +
                0.025 * region.height * std::cos(theta + tau * s[5 * i + 2]);
        }
        // Radius 5 dp times density, scaled by sample 1 from 0.5 to 1.25: with kDensity 1.25 that
        // is 3.125 px at s=0 up to 7.8125 px at s=1.
        places.push_back({p.position.x, y, 5 * kDensity * (0.75 * s[5 * i + 1] + 0.5), p.alpha, p.angle, p.scaleX,
                          p.strokeScale});
    }
    return places;
}

void fillCircle(BitmapContext& c, double x, double y, double r) { c.fillEllipse({x - r, y - r, 2 * r, 2 * r}); }

// The drawer's shapes, with nothing left to work out.
void drawShapes(BitmapContext& c, const std::string& kind, const std::vector<Place>& places, const Rect& region) {
    // Kept as a double because sceneColor takes the colour as a number, the same form the manifest
    // gives.
    const double color = 16769216;
    // Used only by the FIREFLY branch: a radial glow of three stops fading to nothing at radius 1,
    // scaled per particle below.
    const std::vector<GradientStop> glow{{0, SceneRenderer::sceneColor(double(0xA0FFE0C0))},
                                         {0.32, SceneRenderer::sceneColor(double(0x28FFE0C0))},
                                         {1, SceneRenderer::sceneColor(double(0x00FFE0C0))}};
    // One clip to the region for the whole loop, restored at the end so the next iteration starts
    // unclipped.
    c.saveGState();
    c.clipToRect(region);
    for (const Place& p : places) {
        const double r = p.r;
        const Color colour = SceneRenderer::sceneColor(color, p.a);
        c.setFillColor(colour);
        c.setStrokeColor(colour);
        if (kind == "PETAL") {
            // Each rotated shape gets its own saved state, so translate, rotate and scale never
            // pile up from one particle to the next.
            c.saveGState();
            c.translate(p.x, p.y);
            c.rotate(p.angle);
            c.scale(p.scaleX, 1);
            c.beginPath();
            c.moveTo(-r, 0);
            c.addCurveTo(-0.2 * r, -r, r, -0.4 * r, r, 0.15 * r);
            c.addCurveTo(0.3 * r, 0.8 * r, -0.7 * r, r, -r, 0);
            c.fillPath();
            c.restoreGState();
        } else if (kind == "SNOW") {
            fillCircle(c, p.x, p.y, r / 2);
        } else if (kind == "STAR") {
            // Three discs widest first, at an eighth, a third and the full alpha, so the bright
            // 0.45r core lies on top of the 3r and 1.6r halos.
            c.setFillColor(SceneRenderer::sceneColor(color, p.a / 8));
            fillCircle(c, p.x, p.y, 3 * r);
            c.setFillColor(SceneRenderer::sceneColor(color, p.a / 3));
            fillCircle(c, p.x, p.y, 1.6 * r);
            c.setFillColor(colour);
            fillCircle(c, p.x, p.y, 0.45 * r);
        } else if (kind == "EMBER") {
            c.fillEllipse({p.x - 0.35 * r, p.y - r, 0.7 * r, 2 * r});
        } else if (kind == "RAIN") {
            // A slanted streak from 3r above to 3r below, half r to the left at the bottom, never
            // thinner than 0.5 px.
            SceneRenderer::line(c, p.x, p.y - 3 * r, p.x - 0.5 * r, p.y + 3 * r, std::max(0.15 * r, 0.5), color, p.a);
        } else if (kind == "STEAM") {
            c.setStrokeColor(SceneRenderer::sceneColor(color, p.a / 2));
            // The stroke width follows the pose's stroke scale; the curl rises 10r above the
            // particle.
            c.setLineWidth(p.strokeScale * r);
            c.beginPath();
            c.moveTo(p.x, p.y);
            c.addCurveTo(p.x - 3 * r, p.y - 3 * r, p.x + 3 * r, p.y - 6 * r, p.x, p.y - 10 * r);
            c.strokePath();
        } else if (kind == "SEED") {
            c.saveGState();
            c.translate(p.x, p.y);
            c.rotate(p.angle);
            c.setLineCap(LineCap::round);
            c.setLineWidth(std::max(0.1 * r, 0.7));
            c.beginPath();
            c.moveTo(0, 0);
            c.addLineTo(0.8 * r, 2.8 * r);
            // Five spokes at -π, -3π/4, -π/2, -π/4 and 0, a half fan on the stalk's other side,
            // all stroked in one path.
            for (int j = 0; j < 5; ++j) {
                c.moveTo(0, 0);
                c.addLineTo(r * std::cos(j * pi / 4 - pi), r * std::sin(j * pi / 4 - pi));
            }
            c.strokePath();
            c.restoreGState();
        } else if (kind == "FIREFLY") {
            // The unit gradient is scaled to a 3.6r glow and faded through setAlpha; the state is
            // restored before the 0.3r core so the core is drawn unscaled.
            const double g = 3.6 * r;
            c.saveGState();
            c.setAlpha(p.a);
            c.translate(p.x, p.y);
            c.scale(g, g);
            c.drawRadialGradient(glow, {0, 0}, 0, {0, 0}, 1);
            c.restoreGState();
            fillCircle(c, p.x, p.y, 0.3 * r);
        }
    }
    c.restoreGState();
}

// The first call, outside the loop, makes the samples, marks and cells so that every timed
// iteration draws with them warm.
void atmosphereBench(benchmark::State& state, const std::string& kind, bool v2) {
    SceneRenderer& r = renderer(kind + (v2 ? "/marks" : "/vector"), [&] { return atmosphereScene(kind, v2); });
    auto c = canvas();
    r.drawAtmosphere(*c, false, true, kArtwork, kTime);  // warm the samples, marks and cells
    for (auto _ : state) r.drawAtmosphere(*c, false, true, kArtwork, kTime);
}

// Shares the "/vector" renderer with the atmosphere case, so places come from the same samples;
// they are computed once, leaving only the draws timed.
void vectorFloor(benchmark::State& state, const std::string& kind) {
    SceneRenderer& r = renderer(kind + "/vector", [&] { return atmosphereScene(kind, false); });
    const std::vector<Place> places = vectorPlaces(r, kind);
    const Rect region = SceneRenderer::region(firstEntry(r, "atmosphere").member("region"), kArtwork);
    auto c = canvas();
    for (auto _ : state) drawShapes(*c, kind, places, region);
}

struct ImagePlace {
    // A mark image with the rect it is drawn into and its alpha.
    ImageRef image;
    Rect rect;
    double alpha;
};

// Version-2 snow and embers: each mark at its pose, from the warm cache.
std::vector<ImagePlace> markPlaces(SceneRenderer& r) {
    const SceneNode& entry = firstEntry(r, "atmosphere");
    const Rect region = SceneRenderer::region(entry.member("region"), kArtwork);
    const auto& s = r.randomSamples(17, 5 * 512);
    // Prepares all 512 poses once and asks each for kTime, following the version-2 path rather
    // than the one-shot pose used by vectorPlaces.
    const auto prepared = V2Particles::Prepared::make(entry, 512, s, true, kLoop, region, kDensity);
    std::vector<ImagePlace> places;
    for (int i = 0; i < 512; ++i) {
        const V2Particles::Pose p = prepared->pose(i, kTime);
        if (!(p.alpha > 0)) continue;
        const ImageRef mark = r.particleMark(entry, i, s, region, 1);
        // The mark's own size times its pose scales, centred on the pose position.
        const double w = mark->width() * p.scaleX, h = mark->height() * p.scaleY;
        places.push_back({mark, {p.position.x - w / 2, p.position.y - h / 2, w, h}, p.alpha});
    }
    return places;
}

void markFloor(benchmark::State& state, const std::string& kind) {
    SceneRenderer& r = renderer(kind + "/marks", [&] { return atmosphereScene(kind, true); });
    auto c = canvas();
    // Drawn once first so the marks markPlaces fetches are the ones the renderer's cache already
    // holds.
    r.drawAtmosphere(*c, false, true, kArtwork, kTime);
    const std::vector<ImagePlace> places = markPlaces(r);
    const Rect region = SceneRenderer::region(firstEntry(r, "atmosphere").member("region"), kArtwork);
    for (auto _ : state) {
        c->saveGState();
        c->clipToRect(region);
        for (const ImagePlace& p : places) {
            // No per-image saved state, so each draw sets its alpha before drawing; the clip and
            // the last alpha are undone together by the restore below.
            c->setAlpha(p.alpha);
            SceneRenderer::drawUprightImage(*c, *p.image, p.rect);
        }
        c->restoreGState();
    }
}

// The first frame of a mark kind: every mark made.
void firstMarkFrame(benchmark::State& state, const std::string& kind) {
    // Each iteration builds a new renderer with timing paused, so only the drawing that makes
    // every mark of the frame is timed.
    auto c = canvas();
    std::int64_t bytes = 0, marks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SceneRenderer fresh(atmosphereScene(kind, true));
        fresh.density = kDensity;
        state.ResumeTiming();
        fresh.drawAtmosphere(*c, false, true, kArtwork, kTime);
        state.PauseTiming();
        bytes = 0, marks = 0;
        // Bytes count bytesPerRow times height, so row padding is included; the counters report
        // the totals of the last iteration.
        for (const auto& [key, image] : fresh.crops) bytes += std::int64_t(image->bytesPerRow()) * image->height(), ++marks;
        state.ResumeTiming();
    }
    state.counters["marks"] = double(marks);
    state.counters["markBytes"] = double(bytes);
}

void leafFloor(benchmark::State& state) {
    SceneRenderer& r = renderer("LEAF/vector", [] { return atmosphereScene("LEAF", false); });
    auto c = canvas();
    // Warms the renderer so the scene's images and the leaf sheet are loaded before the model is
    // built.
    r.drawAtmosphere(*c, false, true, kArtwork, kTime);
    const SceneNode& entry = firstEntry(r, "atmosphere");
    const Rect region = SceneRenderer::region(entry.member("region"), kArtwork);
    // The same leaf model the renderer uses, built from the entry, region, artwork, density, loop
    // and the scene's period.
    const V2Particles::LeafModel model(entry, region, kArtwork, kDensity, kLoop, r.scene->period());
    struct Leaf {
        V2Particles::LeafModel::Pose pose;
        ImageRef image;
    };
    std::vector<Leaf> leaves;
    const ImageRef sheet = r.scene->images().at("leaves.png");
    // Leaves with no alpha are left out; each kept leaf holds its cell already cut from the sheet,
    // so the loop below only draws.
    for (int i = 0; i < model.count; ++i) {
        const auto pose = model.pose(i, kTime);
        if (pose.alpha > 0) leaves.push_back({pose, V2Particles::cellImage(sheet, model.cells[pose.cell].rect)});
    }
    for (auto _ : state) {
        c->saveGState();
        c->clipToRect(region);
        // Each leaf: translate to its position, rotate, scale, then draw the cell centred on the
        // origin at the pose's width and height.
        for (const Leaf& l : leaves) {
            c->saveGState();
            c->setAlpha(l.pose.alpha);
            c->translate(l.pose.position.x, l.pose.position.y);
            c->rotate(l.pose.angle);
            c->scale(l.pose.scaleX, l.pose.scaleY);
            SceneRenderer::drawUprightImage(*c, *l.image,
                                            {-l.pose.width / 2, -l.pose.height / 2, l.pose.width, l.pose.height});
            c->restoreGState();
        }
        c->restoreGState();
    }
}

// ---- Steam, twinkles and shooting stars ----

std::shared_ptr<LoadedScene> skyScene() {
    std::string steam, twinkles, stars;
    // Eight plumes at u 0.1 to 0.8, odd ones bold, each with 20 volumes.
    for (int i = 0; i < 8; ++i)
        steam += std::string(i ? "," : "") + R"({"u":)" + std::to_string(0.1 + 0.1 * i) +
                 R"(,"v":0.9,"width":0.06,"height":0.5,"volumes":20,"bold":)" + (i % 2 ? "true" : "false") + "}";
    // A 16 by 4 grid: u runs 0.02 to 0.98 in steps of 0.064, v takes 0.05, 0.15, 0.25 and 0.35,
    // and the phase is the index.
    for (int i = 0; i < 64; ++i)
        twinkles += std::string(i ? "," : "") + R"({"u":)" + std::to_string(0.02 + 0.96 * (i % 16) / 15) + R"(,"v":)" +
                    std::to_string(0.05 + 0.1 * (i / 16)) + R"(,"sizeDp":3,"phase":)" + std::to_string(i) + "}";
    // Every star is in flight at kTime: the window opens at 0.2 of the loop, 2.4 s.
    for (int i = 0; i < 8; ++i)
        stars += std::string(i ? "," : "") + R"({"fromU":0.1,"fromV":)" + std::to_string(0.05 + 0.05 * i) +
                 R"(,"toU":0.9,"toV":)" + std::to_string(0.3 + 0.05 * i) + "}";
    // A version-2 scene with the 12 s loop that kLoop assumes.
    return test::v2SceneWith(R"({"loopSeconds":12,"steam":[)" + steam + R"(],"twinkles":[)" + twinkles +
                             R"(],"shootingStars":[)" + stars + "]}");
}

void BM_Sky(benchmark::State& state) {
    SceneRenderer& r = renderer("sky", skyScene);
    auto c = canvas();
    // One warm draw before timing, as in atmosphereBench.
    r.drawSteamAndStars(*c, kArtwork, kTime);
    for (auto _ : state) r.drawSteamAndStars(*c, kArtwork, kTime);
}

void BM_SkyFloor(benchmark::State& state) {
    SceneRenderer& r = renderer("sky", skyScene);
    // Everything below is worked out before the loop from the same scene the sky case draws,
    // leaving gradients, strokes and fills to time.
    const SceneNode& node = r.scene->manifest().scene;
    struct Glow {
        std::vector<GradientStop> stops;
        double x, y, rx, ry, alpha, angle;
    };
    std::vector<Glow> glows;
    struct Disc {
        Color colour;
        double x, y, r;
    };
    std::vector<Disc> discs;
    // Pairs each colour with its offset; both vectors must be the same length.
    const auto stops = [](const std::vector<double>& colours, const std::vector<double>& at) {
        std::vector<GradientStop> out;
        for (std::size_t i = 0; i < colours.size(); ++i) out.push_back({at[i], SceneRenderer::sceneColor(colours[i])});
        return out;
    };
    for (const SceneNode& plume : node.member("steam").arrayValue())
        for (int i = 0; i < 20; ++i) {
            const auto v = V2Particles::steamVolume(plume, i, kTime, kLoop, kArtwork);
            const bool bold = plume.boolean("bold", false);
            glows.push_back({bold ? stops({0xC8F3EEE4, 0x70F3EEE4, 0x00F3EEE4}, {0, 0.55, 1})
                                  : stops({0xB4F3EEE4, 0x46F3EEE4, 0x00F3EEE4}, {0, 0.4, 1}),
                             v.x, v.y, v.width, v.height, v.alpha, v.angle});
        }
    for (const SceneNode& t : node.member("twinkles").arrayValue()) {
        // sizeDp 3 times density gives 3.75 px: a glow of radius 3.8 times that, 14.25 px, and a
        // core of 0.33 times it, about 1.24 px.
        const double b = V2Particles::twinkleAlpha(t, kTime, kLoop), size = 3 * kDensity;
        const auto colours = V2Particles::glowColors(t);
        const double x = t.number("u", 0) * kWidth, y = t.number("v", 0) * kHeight;
        glows.push_back({stops({colours.colors.begin(), colours.colors.end()}, {0, 0.23, 1}), x, y, 3.8 * size,
                         3.8 * size, b * 205 / 255, 0});
        discs.push_back({SceneRenderer::sceneColor(colours.core, b * 230 / 255), x, y, 0.33 * size});
    }
    struct Segment {
        Point a, b;
        double weight;
    };
    std::vector<Segment> segments;
    // q is the progress through the stars' 1.7 s window opening at 2.4 s: at kTime it is (3.3 -
    // 2.4) / 1.7, about 0.53; fade eases in over its first 12% and out over its last 28%.
    const double q = (kTime - 2.4) / 1.7, fade = SceneRenderer::smoothstep(q / 0.12) * SceneRenderer::smoothstep((1 - q) / 0.28);
    for (const SceneNode& s : node.member("shootingStars").arrayValue()) {
        const Point from{s.number("fromU", 0) * kWidth, s.number("fromV", 0) * kHeight};
        const Point d{(s.number("toU", 0) - s.number("fromU", 0)) * kWidth,
                      (s.number("toV", 0) - s.number("fromV", 0)) * kHeight};
        const auto at = [&](double k) { return Point{from.x + k * d.x, from.y + k * d.y}; };
        // The trail covers at most 0.16 of the path behind the head, cut into 12 segments whose
        // weight grows from 1/144 at the tail to 1 at the head.
        const double m = std::min(q, 0.16);
        for (int i = 0; i < 12; ++i)
            segments.push_back({at(q - m + m * i / 12), at(q - m + m * (i + 1) / 12), fade * (i + 1) * (i + 1) / 144});
        // The head disc at the current point, 1.1 dp across in radius, 1.375 px.
        discs.push_back({{220.0 / 255, 235.0 / 255, 1, fade * 235 / 255}, at(q).x, at(q).y, 1.1 * kDensity});
    }
    auto c = canvas();
    for (auto _ : state) {
        for (const Glow& g : glows) {
            // A zero, negative or NaN radius would collapse the scale, so such puffs are skipped.
            if (!(g.rx > 0 && g.ry > 0)) continue;
            c->saveGState();
            c->setAlpha(g.alpha);
            c->translate(g.x, g.y);
            c->rotate(g.angle);
            c->scale(g.rx, g.ry);
            c->drawRadialGradient(g.stops, {0, 0}, 0, {0, 0}, 1);
            c->restoreGState();
        }
        c->saveGState();
        c->setLineCap(LineCap::round);
        for (const Segment& s : segments)
            for (const auto& [width, alpha] : {std::pair{4.0, 27.0}, std::pair{0.9, 225.0}}) {
                c->setLineWidth(width * kDensity);
                c->setStrokeColor({220.0 / 255, 235.0 / 255, 1, s.weight * alpha / 255});
                c->beginPath();
                c->moveTo(s.a.x, s.a.y);
                c->addLineTo(s.b.x, s.b.y);
                c->strokePath();
            }
        for (const Disc& d : discs) {
            c->setFillColor(d.colour);
            fillCircle(*c, d.x, d.y, d.r);
        }
        c->restoreGState();
    }
}

// ---- Flocks and rays ----

std::shared_ptr<LoadedScene> flockScene() {
    // Eight BIRD flocks of 64 with seeds 1 to 8, in bands stepping 0.05 down the frame; each entry
    // ends in a comma that the HOVER entry below closes.
    std::string flocks;
    for (int i = 0; i < 8; ++i)
        flocks += R"({"kind":"BIRD","count":64,"sizeDp":6,"color":2105376,"seed":)" + std::to_string(i + 1) +
                  R"(,"region":{"left":0.05,"right":0.95,"top":)" + std::to_string(0.05 + 0.05 * i) + R"(,"bottom":)" +
                  std::to_string(0.15 + 0.05 * i) + "}},";
    // One HOVER flock of 512 across the lower half, with its own primary and secondary colours.
    flocks += R"({"kind":"HOVER","count":512,"sizeDp":6,"color":4280295456,"secondaryColor":4284769380,"seed":9,)"
              R"("region":{"left":0.05,"right":0.95,"top":0.5,"bottom":0.95}})";
    return test::sceneWith(nullptr, R"({"loopSeconds":12,"flocks":[)" + flocks + "]}");
}

void BM_Flocks(benchmark::State& state) {
    SceneRenderer& r = renderer("flocks", flockScene);
    auto c = canvas();
    for (auto _ : state) r.drawFlocks(*c, kArtwork, kTime);
}

// Recreates each bird's ten noise draws the way the renderer seeds them, then works out its pose
// at kTime.
void BM_FlocksFloor(benchmark::State& state) {
    SceneRenderer& r = renderer("flocks", flockScene);
    struct V {
        double x, tipY, bodyY, size;
    };
    std::vector<V> vs;
    struct Bird {
        double x, y, angle, size, wing;
    };
    std::vector<Bird> birds;
    for (const SceneNode& flock : r.scene->manifest().scene.member("flocks").arrayValue()) {
        // The region is taken against a unit rect, so positions are fractions that are multiplied
        // by kWidth and kHeight afterwards.
        const Rect g = SceneRenderer::region(flock.member("region"), {0, 0, 1, 1});
        const auto seed = static_cast<std::uint64_t>(flock.number("seed", 1));
        const double sizeDp = flock.number("sizeDp", 0);
        const int count = static_cast<int>(flock.number("count", 0));
        const bool crossing = flock.member("kind").stringValue() == "BIRD";
        for (int i = 0; i < count; ++i) {
            // Crossing birds seed with seed*97 + i*29, hovering ones with seed*131 + i*17.
            SceneNoise noise(seed * (crossing ? 97 : 131) + std::uint64_t(i) * (crossing ? 29 : 17));
            double u[10];
            for (double& v : u) v = noise.next();
            // Turns a draw in [0, 1] into an integer 0 to n-1; the min keeps x = 1 at n-1, so
            // pick(1.0, 10) is 9, not 10.
            const auto pick = [](double x, double n) { return std::min(std::floor(x * n), n - 1); };
            if (crossing) {
                // The crossing path wraps once per loop over 1.3 region widths, starting 0.15
                // widths before the left edge, so birds enter and leave beyond it.
                const double x = (g.minX() - 0.15 * g.width + 1.3 * g.width * SceneRenderer::fract(u[0] + kTime / kLoop)) * kWidth;
                const double y = (g.minY() + (0.2 + 0.6 * u[1]) * g.height +
                                  0.05 * g.height * std::sin(tau * u[3] + tau * (2 + pick(u[2], 2)) * kTime / kLoop)) * kHeight;
                const double size = (0.7 + 0.6 * u[4]) * sizeDp * kDensity;
                // While the phase is past 0.62 the wings hold at 0.15 (a glide); otherwise they
                // flap on a sine of 18 to 27 cycles per loop.
                const double w = SceneRenderer::fract(u[6] + 3 * kTime / kLoop) > 0.62
                                     ? 0.15
                                     : std::sin(tau * u[7] + tau * (18 + pick(u[5], 10)) * kTime / kLoop);
                // The V's tips rise 0.55 size times the wing above y, and its body sits 0.1 size
                // below.
                vs.push_back({x, y - 0.55 * size * w, y + 0.1 * size, size});
            } else {
                // Hover birds orbit a point on two sines of 1-2 and 1-3 cycles per loop; the tilt
                // is a quarter of the heading worked out in pixels from both sines' rates.
                const double theta = tau * u[6] + tau * (1 + pick(u[4], 2)) * kTime / kLoop;
                const double psi = tau * u[7] + tau * (1 + pick(u[5], 3)) * kTime / kLoop;
                const double rx = (0.12 + 0.2 * u[2]) * g.width, ry = (0.08 + 0.14 * u[3]) * g.height;
                birds.push_back({(g.minX() + (0.15 + 0.7 * u[0]) * g.width + rx * std::sin(theta)) * kWidth,
                                 (g.minY() + (0.15 + 0.7 * u[1]) * g.height + ry * std::sin(psi)) * kHeight,
                                 0.25 * std::atan2(double(kHeight) / kWidth * ry * std::cos(psi) * (1 + pick(u[5], 3)),
                                                   rx * std::cos(theta) * (1 + pick(u[4], 2))),
                                 (0.75 + 0.5 * u[9]) * sizeDp * kDensity,
                                 0.2 + 0.8 * std::fabs(std::cos(tau * u[6] + tau * (36 + pick(u[8], 24)) * kTime / kLoop))});
            }
        }
    }
    auto c = canvas();
    for (auto _ : state) {
        c->saveGState();
        c->setLineCap(LineCap::round);
        // All V's share one stroke colour, round caps and one saved state; each hover bird gets
        // its own transform instead.
        c->setStrokeColor(SceneRenderer::sceneColor(2105376, 1.0));
        for (const V& v : vs) {
            c->setLineWidth(std::max(0.16 * v.size, 1.0));
            c->beginPath();
            c->moveTo(v.x - v.size, v.tipY);
            c->addLineTo(v.x, v.bodyY);
            c->moveTo(v.x, v.bodyY);
            c->addLineTo(v.x + v.size, v.tipY);
            c->strokePath();
        }
        c->restoreGState();
        for (const Bird& b : birds) {
            c->saveGState();
            c->translate(b.x, b.y);
            c->rotate(b.angle);
            SceneRenderer::drawBird(*c, b.size, b.wing, 4280295456.0, 4284769380.0);
            c->restoreGState();
        }
    }
}

std::shared_ptr<LoadedScene> rayScene() {
    // 64 rays over 120 degrees from a point above the top centre of the frame.
    return test::sceneWith(nullptr, R"({"loopSeconds":12,"rays":{"originU":0.5,"originV":-0.1,"rayCount":64,)"
                                    R"("spreadDegrees":120,"alpha":0.35,"color":16768426}})");
}

void BM_Rays(benchmark::State& state) {
    SceneRenderer& r = renderer("rays", rayScene);
    auto c = canvas();
    for (auto _ : state) r.drawRays(*c, kArtwork, kWidth, kHeight, kTime);
}

void BM_RaysFloor(benchmark::State& state) {
    const Point o{0.5 * kWidth, -0.1 * kHeight};
    // The shafts reach 1.1 times the diagonal, about 2423 px, past every corner; step puts ray 0
    // at 30 and ray 63 at 150 degrees.
    const double length = 1.1 * std::hypot(kWidth, kHeight), phase = kTime * tau / kLoop, step = 120.0 / 63;
    struct Shaft {
        double a, h, shine;
    };
    std::vector<Shaft> shafts;
    // Each ray sways by up to 2.5 degrees, has a half width of 2 to 5 degrees, and a shine from
    // 0.035 to 0.35.
    for (int i = 0; i < 64; ++i)
        shafts.push_back({(90 - 60 + step * i + 2.5 * std::sin(phase + 0.9 * i)) * pi / 180,
                          (3.5 + 1.5 * std::sin(phase / 2 + i)) * pi / 180, (0.55 + 0.45 * std::sin(phase + 0.7 * i)) * 0.35});
    auto c = canvas();
    for (auto _ : state)
        for (const Shaft& s : shafts) {
            c->saveGState();
            // Rays add where they overlap; the clip to the wedge is undone by the restore so the
            // next ray starts unclipped.
            c->setBlendMode(BlendMode::plusLighter);
            c->beginPath();
            c->moveTo(o.x, o.y);
            c->addLineTo(o.x + length * std::cos(s.a - s.h), o.y + length * std::sin(s.a - s.h));
            c->addLineTo(o.x + length * std::cos(s.a + s.h), o.y + length * std::sin(s.a + s.h));
            c->closePath();
            c->clipToPath();
            c->drawLinearGradient({{0, SceneRenderer::sceneColor(16768426, s.shine)}, {1, SceneRenderer::sceneColor(16768426, 0.0)}},
                                  o, {o.x + 0.75 * length * std::cos(s.a), o.y + 0.75 * length * std::sin(s.a)}, {true, true});
            c->restoreGState();
        }
}

// Listed once so registerAll and main name the same case and floor pairs.
const char* const kVectorKinds[] = {"PETAL", "SNOW", "STAR", "EMBER", "RAIN", "STEAM", "SEED", "FIREFLY"};

void registerAll() {
    for (const char* kind : kVectorKinds) {
        const std::string k = kind;
        // Each vector kind gets the renderer's case and its floor, three repetitions each.
        benchmark::RegisterBenchmark(("BM_Atmosphere_" + k).c_str(), [k](benchmark::State& s) { atmosphereBench(s, k, false); })
            ->Unit(benchmark::kMillisecond)->Repetitions(3);
        benchmark::RegisterBenchmark(("BM_AtmosphereFloor_" + k).c_str(), [k](benchmark::State& s) { vectorFloor(s, k); })
            ->Unit(benchmark::kMillisecond)->Repetitions(3);
    }
    for (const std::string k : {"SNOW", "EMBER"}) {
        benchmark::RegisterBenchmark(("BM_Marks_" + k).c_str(), [k](benchmark::State& s) { atmosphereBench(s, k, true); })
            ->Unit(benchmark::kMillisecond)->Repetitions(3);
        benchmark::RegisterBenchmark(("BM_MarksFloor_" + k).c_str(), [k](benchmark::State& s) { markFloor(s, k); })
            ->Unit(benchmark::kMillisecond)->Repetitions(3);
        // The first-frame case runs a fixed three iterations, each building a renderer.
        benchmark::RegisterBenchmark(("BM_MarksFirstFrame_" + k).c_str(), [k](benchmark::State& s) { firstMarkFrame(s, k); })
            ->Unit(benchmark::kMillisecond)->Iterations(3);
    }
    benchmark::RegisterBenchmark("BM_Atmosphere_LEAF", [](benchmark::State& s) { atmosphereBench(s, "LEAF", false); })
        ->Unit(benchmark::kMillisecond)->Repetitions(3);
    benchmark::RegisterBenchmark("BM_AtmosphereFloor_LEAF", leafFloor)->Unit(benchmark::kMillisecond)->Repetitions(3);
    // The six remaining cases are registered in one list so they share the unit and repetition
    // settings.
    for (auto* bm : {benchmark::RegisterBenchmark("BM_Sky", BM_Sky), benchmark::RegisterBenchmark("BM_SkyFloor", BM_SkyFloor),
                     benchmark::RegisterBenchmark("BM_Flocks", BM_Flocks), benchmark::RegisterBenchmark("BM_FlocksFloor", BM_FlocksFloor),
                     benchmark::RegisterBenchmark("BM_Rays", BM_Rays), benchmark::RegisterBenchmark("BM_RaysFloor", BM_RaysFloor)})
        bm->Unit(benchmark::kMillisecond)->Repetitions(3);
}

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
    zorvik::registerAll();
    // Each ratio names a case, its floor, a label and a limit; the firefly's glows are held to 1.3
    // and the other shapes to 1.5.
    std::vector<BenchRatio> ratios;
    for (const char* kind : zorvik::kVectorKinds) {
        const std::string k = kind;
        const bool glow = k == "FIREFLY";
        ratios.push_back({"BM_Atmosphere_" + k, "BM_AtmosphereFloor_" + k,
                          "512 " + k + (glow ? " glows" : " shapes") + " / the same draws", glow ? 1.3 : 1.5});
    }
    for (const std::string k : {"SNOW", "EMBER"})
        ratios.push_back({"BM_Marks_" + k, "BM_MarksFloor_" + k, "512 version-2 " + k + " marks / the same image draws", 1.3});
    ratios.push_back({"BM_Atmosphere_LEAF", "BM_AtmosphereFloor_LEAF", "64 leaves / the same image draws", 1.3});
    ratios.push_back({"BM_Sky", "BM_SkyFloor", "8 plumes x 20 puffs, 64 twinkles, 8 shooting stars / the same draws", 1.3});
    ratios.push_back({"BM_Flocks", "BM_FlocksFloor", "8 BIRD flocks x 64 and 512 silhouettes / the same draws", 1.5});
    ratios.push_back({"BM_Rays", "BM_RaysFloor", "64 rays / the same clipped gradients", 1.3});
    return runWithRatios(argc, argv, ratios);
}
