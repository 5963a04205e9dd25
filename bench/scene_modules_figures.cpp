// The figure modules of the reference renderer on a 1920×1080 frame with caches warm, each against
// a floor of the same Cairo draws at places worked out beforehand: 512 sprites (half of them
// reflected), 64 closed blinks (128 eye layers), the sprite presentations against drawing, 512
// drifters with glows, 8 cross-fading flipbooks, and 8 breathing layers and 8 candle flames
// against mesh warps of the same grids. The mesh pairs are timed in process CPU time (the GPU
// being llvmpipe's threads), their ratios from frames interleaved after the benchmarks ran.

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "base/dispatch.h"
#include "core/layertree/v2_drift.h"
#include "core/reference/scene_mesh.h"
#include "core/reference/scene_renderer.h"
#include "platform/graphics/image_drawing.h"
#include "platform/graphics/cairo_image.h"
#include "tests/core/reference/modules/modules_test_support.h"

namespace zorvik {
namespace {

// Builds four scenes from manifests assembled as JSON strings. Each scene lives in a
// function-local static SceneRenderer, so it is made once and shared by a module benchmark and its
// floor. Each module benchmark draws one untimed frame first, then times whole frames into its own
// 1920×1080 canvas. Each floor replays comparable draws from rects, alphas and crops that are
// computed before its timed loop starts. The mesh modules are wrapped in MeshPair closures that
// share one canvas, so the same closures drive both their benchmarks and the interleaved ratios
// that main prints after runWithRatios succeeds.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr Rect kArtwork{0, 0, kWidth, kHeight};
constexpr int kSprites = 512;
constexpr int kBlinks = 64;
constexpr double kBlinkTime = 0.45;  // every blink fully closed
constexpr double kSpriteTime = 1.3;

// An image in Cairo's own layout, as decoded package images are.
ImageRef cairoImage(int width, int height, test::RGBA colour) {
    // Paints an 8-pixel checkerboard that alternates the given colour with dark grey. For example,
    // (9, 3) gives 1 + 0 = 1, which is odd, so it takes the colour; (0, 0) is grey.
    const ImageRef rgba = test::paintedImage(width, height, [=](int x, int y) {
        return (x / 8 + y / 8) % 2 ? colour : test::RGBA{40, 40, 40, 255};
    });
    // Redraws the RGBA pixels one-to-one with no interpolation into a bitmap and takes its image,
    // so the result has the bitmap context's layout rather than the painted one.
    return drawnBitmap(*rgba, width, height, {0, 0, double(width), double(height)}, InterpolationQuality::none)
        ->makeImage();
}

// Each benchmark gets a fresh canvas of its own. Because high interpolation quality is set on it,
// module and floor resample images under the same setting.
std::unique_ptr<BitmapContext> canvas() {
    auto context = test::flippedCanvas(kWidth, kHeight);
    context->setInterpolationQuality(InterpolationQuality::high);
    return context;
}

SceneRenderer& spriteRenderer() {
    // The lambda runs once, on the first call. Later calls return the same renderer, so its caches
    // stay warm across the sprite benchmarks.
    static SceneRenderer renderer = [] {
        std::string placements;
        for (int i = 0; i < kSprites; ++i) {
            // Lays the 512 sprites out as 32 columns by 16 rows. For example, i = 33 is column 1
            // and row 1, giving u = 0.02 + 0.96/31 ≈ 0.050968 and v = 0.1 + 0.8/15 ≈ 0.153333.
            const double u = 0.02 + 0.96 * (i % 32) / 31, v = 0.1 + 0.8 * (i / 32) / 15;
            // Every odd index gets a reflectionWaterline at v + 0.02, which is how exactly half
            // the sprites end up reflected. std::to_string prints six decimals, so the manifest
            // numbers are rounded to that precision.
            placements += (i ? "," : "") + std::string(R"({"u":)") + std::to_string(u) + R"(,"v":)" +
                          std::to_string(v) + R"(,"width":0.02,"swingDegrees":8,"phase":)" + std::to_string(i) +
                          R"(,"motion":{"breathFraction":0.05,"bobDp":2})" +
                          (i % 2 ? R"(,"reflectionWaterline":)" + std::to_string(v + 0.02) : std::string()) + "}";
        }
        // The master only places the artwork: 1920 × 1080 points over the whole frame.
        return SceneRenderer(test::sceneWith(
            test::solidImage(192, 108, {0, 0, 0, 255}),
            R"({"loopSeconds":12,"sprites":[{"sheet":{"res":"sheet.png","cells":[{"right":1,"bottom":1}]},)"
            R"("placements":[)" + placements + "]}]}",
            nullptr, {{"sheet.png", cairoImage(48, 64, {200, 120, 60, 255})}}));
    }();
    return renderer;
}

SceneRenderer& blinkRenderer() {
    static SceneRenderer renderer = [] {
        std::string blinks;
        for (int i = 0; i < kBlinks; ++i) {
            // An 8 by 8 grid of blink patches. The last column starts at l = 0.86, so its patch
            // ends at u = 0.96; the last row starts at t = 0.82 and ends at v = 0.90. Each eye box
            // sits inside its patch.
            const double l = 0.02 + 0.12 * (i % 8), t = 0.05 + 0.11 * (i / 8);
            auto box = [](double left, double top, double right, double bottom) {
                return R"({"left":)" + std::to_string(left) + R"(,"top":)" + std::to_string(top) + R"(,"right":)" +
                       std::to_string(right) + R"(,"bottom":)" + std::to_string(bottom) + "}";
            };
            // timesInLoop holds a single blink at loop time 0. The rest of the blink's timing
            // comes from the renderer.
            blinks += (i ? "," : "") + std::string(R"({"closedPatchRes":"closed.png","timesInLoop":[0],)") +
                      R"("closedPatch":)" + box(l, t, l + 0.1, t + 0.08) + R"(,"leftEye":)" +
                      box(l + 0.01, t + 0.02, l + 0.04, t + 0.04) + R"(,"rightEye":)" +
                      box(l + 0.06, t + 0.02, l + 0.09, t + 0.04) + "}";
        }
        // The blink scene has no master image, unlike the sprite scene.
        return SceneRenderer(test::sceneWith(nullptr, R"({"loopSeconds":12,"blinks":[)" + blinks + "]}", nullptr,
                                             {{"closed.png", cairoImage(192, 88, {220, 40, 40, 255})}}));
    }();
    return renderer;
}

void BM_DrawSprites(benchmark::State& state) {
    SceneRenderer& renderer = spriteRenderer();
    auto context = canvas();
    // The untimed frame also paints the canvas, so every timed frame draws over earlier output,
    // just as the floor's frames do.
    renderer.drawSprites(*context, kArtwork, kSpriteTime);  // warm the cell and strip crops
    for (auto _ : state) renderer.drawSprites(*context, kArtwork, kSpriteTime);
}

// The same image draws: each sprite through its transform, each reflected one's 16 strips.
void BM_SpriteDrawsFloor(benchmark::State& state) {
    SceneRenderer& renderer = spriteRenderer();
    // Presentations are taken once, outside the loop, so the floor times only the drawing and not
    // the motion maths.
    const auto presentations = renderer.spritePresentations(kWidth, kHeight, kSpriteTime);
    struct Strip {
        ImageRef image;
        Rect rect;
        double water;
    };
    std::vector<Strip> strips;
    // Walks only the odd indices. These match the placements given a reflectionWaterline, provided
    // the presentations follow placement order.
    for (std::size_t i = 1; i < presentations.size(); i += 2) {
        const auto& p = presentations[i];
        const int rows = p.image->height();
        for (int k = 0; k < 16; ++k) {
            // Splits the sprite's rows into 16 bands by integer division, so uneven heights spread
            // the remainder across the bands. With 64 rows, each strip is 4 rows; with 50 rows,
            // strip 0 covers rows 0 to 3 and strip 1 covers rows 3 to 6.
            const int r0 = k * rows / 16, r1 = (k + 1) * rows / 16;
            const double s = p.size.height;
            // Each strip's rect is centred on the sprite's x and runs down from its top
            // (position.y minus height) by the same fraction r0/rows. Its water line is 0.02 of
            // the frame height, or 21.6 px, below the sprite's position, matching the waterline
            // offset in the manifest.
            strips.push_back({cropImage(p.image, 0, r0, p.image->width(), r1 - r0),
                              {p.position.x - p.size.width / 2, p.position.y - s + s * r0 / rows, p.size.width,
                               s * (r1 - r0) / rows},
                              p.position.y + 0.02 * kHeight});
        }
    }
    auto context = canvas();
    for (auto _ : state) {
        for (const Strip& strip : strips) {
            context->saveGState();
            // Together with the scale below, this maps y to 1.22·water − 0.22·y. The water line
            // therefore stays fixed and content above it lands below it, flipped and squashed to
            // 22%. For example, y = water − 100 lands at water + 22.
            context->translate(0, 1.22 * strip.water);
            context->scale(1, -0.22);
            context->setAlpha(0.1);
            // Reflections are drawn before the sprites, so upright sprites paint over any
            // reflection they overlap.
            SceneRenderer::drawUprightImage(*context, *strip.image, strip.rect);
            context->restoreGState();
        }
        for (const auto& p : presentations) {
            context->saveGState();
            context->translate(p.position.x, p.position.y);
            context->concatTransform(p.transform);
            // The rect is offset by the anchor, so the presentation's transform pivots about the
            // anchor point, which sits at the sprite's position.
            SceneRenderer::drawUprightImage(
                *context, *p.image,
                {-p.size.width * p.anchor.x, -p.size.height * p.anchor.y, p.size.width, p.size.height});
            context->restoreGState();
        }
    }
}

void BM_SpritePresentations(benchmark::State& state) {
    SceneRenderer& renderer = spriteRenderer();
    // DoNotOptimize keeps the returned presentations from being discarded. This isolates their
    // cost, which main sets against a whole drawSprites frame.
    for (auto _ : state) benchmark::DoNotOptimize(renderer.spritePresentations(kWidth, kHeight, kSpriteTime));
}

void BM_DrawBlinks(benchmark::State& state) {
    SceneRenderer& renderer = blinkRenderer();
    auto context = canvas();
    // As with the sprites, one untimed frame fills the renderer's caches before timing starts.
    renderer.drawBlinks(*context, kArtwork, kBlinkTime);
    for (auto _ : state) renderer.drawBlinks(*context, kArtwork, kBlinkTime);
}

// The same layered draws per eye at rects worked out beforehand.
void BM_BlinkDrawsFloor(benchmark::State& state) {
    SceneRenderer& renderer = blinkRenderer();
    // The floor draws the same decoded patch image that the scene was built with.
    const ImageRef patch = renderer.scene->images().at("closed.png");
    struct Eye {
        Rect clip, patch;
        double edge, band;
    };
    std::vector<Eye> eyes;
    // Walks the same manifest entries and asks the renderer for each blink's eye clips, so the
    // floor clips exactly where the module does.
    for (const SceneNode& blink : renderer.scene->manifest().scene.member("blinks").arrayValue())
        for (const EyeClip& clip : renderer.eyeClips(blink, kArtwork)) {
            const Rect e = SceneRenderer::region(clip.eye, kArtwork);
            // The band is 35% of the eye's height. Edge works out to the eye's bottom plus half a
            // band: an eye 0.02 of the frame tall is 21.6 px, giving band 7.56 and edge = maxY +
            // 3.78.
            const double band = 0.35 * e.height;
            eyes.push_back({clip.clip, SceneRenderer::region(blink.member("closedPatch"), kArtwork),
                            e.minY() - band / 2 + e.height + band, band});
        }
    // Opaque black fading to clear. Under destinationIn, this keeps the patch above the edge and
    // fades it out through the band.
    const std::vector<GradientStop> stops{{0, Color{0, 0, 0, 1}}, {1, Color{0, 0, 0, 0}}};
    auto context = canvas();
    for (auto _ : state) {
        for (const Eye& eye : eyes) {
            context->saveGState();
            context->clipToRect(eye.clip);
            // The patch and its gradient mask are composited in a transparency layer. This way
            // destinationIn cuts only the patch, not whatever the canvas already holds under the
            // clip.
            context->beginTransparencyLayer();
            SceneRenderer::drawUprightImage(*context, *patch, eye.patch);
            context->setBlendMode(BlendMode::destinationIn);
            // The gradient spans from one band above the edge to one band below it, and {true,
            // true} extends it past both ends.
            context->drawLinearGradient(stops, {0, eye.edge - eye.band}, {0, eye.edge + eye.band}, {true, true});
            context->endTransparencyLayer();
            context->restoreGState();
        }
    }
}

// ---- Drifters ----

constexpr int kDrifters = 512;
// At t = 0 a crossing drifter's left edge stands at its "startU", so the floor knows its place.
constexpr double kDrifterTime = 0;

// std::to_string prints a double with six decimals, so 0.1 becomes "0.100000".
std::string number(double value) { return std::to_string(value); }

SceneRenderer& drifterRenderer() {
    static SceneRenderer renderer = [] {
        std::string drifters;
        for (int i = 0; i < kDrifters; ++i) {
            // A 32 by 16 grid. Because drifters start at the u written here, and kDrifterTime is
            // 0, the floor can place each one directly from its startU.
            const double u = 0.02 + 0.94 * (i % 32) / 31, v = 0.05 + 0.9 * (i / 32) / 15;
            drifters += (i ? "," : "") +
                        std::string(R"({"sheet":{"res":"sheet.png","cells":[{"right":1,"bottom":1}]},"width":0.02,)") +
                        R"("loopsPerCrossing":2,"startU":)" + number(u) + R"(,"v":)" + number(v) +
                        R"(,"fadeU":[0,0.1,0.9,1],"glow":{"file":"glow.png","cycles":[1,2,3,4],"periodLoops":2}})";
        }
        return SceneRenderer(test::sceneWith(nullptr, R"({"loopSeconds":12,"drifters":[)" + drifters + "]}", nullptr,
                                             {{"sheet.png", cairoImage(48, 24, {90, 140, 220, 255})},
                                              {"glow.png", cairoImage(48, 24, {250, 230, 160, 255})}}));
    }();
    return renderer;
}

void BM_DrawDrifters(benchmark::State& state) {
    SceneRenderer& renderer = drifterRenderer();
    auto context = canvas();
    // false is passed here and in the timed loop alike, so warm-up and timing take the same branch
    // of drawDrifters.
    renderer.drawDrifters(*context, false, kArtwork, kDrifterTime);  // warm the cell and frame caches
    for (auto _ : state) renderer.drawDrifters(*context, false, kArtwork, kDrifterTime);
}

// Each drifter's cell at its fade, then its glow, at rects worked out beforehand.
void BM_DrifterDrawsFloor(benchmark::State& state) {
    SceneRenderer& renderer = drifterRenderer();
    struct Draw {
        Rect rect;
        double fade, glow;
    };
    std::vector<Draw> draws;
    // Both module and floor use the renderer's frame image for the glow file, so the floor skips
    // the decode just as the warmed module does.
    const ImageRef glow = renderer.frameImage("glow.png");
    ImageRef cell;
    for (const SceneNode& drifter : renderer.scene->manifest().scene.member("drifters").arrayValue()) {
        // Crops cell 0 of each drifter's sheet. The cell's aspect ratio sets the draw height: a
        // 48×24 cell at width 0.02 × 1920 = 38.4 px is 19.2 px tall.
        cell = renderer.croppedCell(drifter.member("sheet"), 0);
        const double u = drifter.number("startU", 0), w = 0.02 * kWidth;
        // The fade is sampled at u + 0.01, the drifter's centre, since each drifter is 0.02 wide.
        // An absent fade window counts as fully opaque.
        const double fade = V2Drifter::fadeWindow(drifter, u + 0.01).value_or(1);
        // Drifters with fade zero, or a NaN fade, are left out. This keeps the floor's draw count
        // equal to what is actually visible.
        if (!(fade > 0)) continue;
        draws.push_back({{u * kWidth, drifter.number("v", 0) * kHeight, w, w * cell->height() / cell->width()}, fade,
                         V2Drifter::glowAlpha(drifter.member("glow"), kDrifterTime, 12) * fade});
    }
    auto context = canvas();
    for (auto _ : state) {
        for (const Draw& draw : draws) {
            context->saveGState();
            context->setAlpha(draw.fade);
            SceneRenderer::drawUprightImage(*context, *cell, draw.rect);
            context->setAlpha(draw.glow);
            SceneRenderer::drawUprightImage(*context, *glow, draw.rect);
            context->restoreGState();
        }
    }
}

// ---- Flipbooks ----

constexpr double kFlipbookTime = 6.3;  // every file flipbook and every sheet between two frames

SceneRenderer& flipbookRenderer() {
    static SceneRenderer renderer = [] {
        std::string flipbooks;
        for (int i = 0; i < 4; ++i) {
            // The four columns start at u = 0.02, 0.26, 0.50 and 0.74; each is 0.2 wide. Each
            // iteration appends a file flipbook and then a sheet flipbook, so the entries
            // alternate and index 1 is the first sheet flipbook.
            const double u = 0.02 + 0.24 * i;
            flipbooks += (i ? "," : "") + std::string(R"({"files":["f0.png","f1.png","f2.png"],"fps":2,)") +
                         R"("crossfade":true,"width":0.2,"v":0.05,"u":)" + number(u) + "}";
            // The sheet has two cells, its left and right halves. The flipbook plays them in a
            // region in the lower part of the frame.
            flipbooks += R"(,{"sheet":{"res":"sheet.png","cells":[{"right":0.5,"bottom":1},{"left":0.5,"right":1,"bottom":1}]},)"
                         R"("cyclesPerLoop":5,"region":{"top":0.55,"bottom":0.95,"left":)" +
                         number(u) + R"(,"right":)" + number(u + 0.2) + "}}";
        }
        return SceneRenderer(test::sceneWith(nullptr, R"({"loopSeconds":12,"flipbooks":[)" + flipbooks + "]}", nullptr,
                                             {{"f0.png", cairoImage(256, 256, {200, 80, 80, 255})},
                                              {"f1.png", cairoImage(256, 256, {80, 200, 80, 255})},
                                              {"f2.png", cairoImage(256, 256, {80, 80, 200, 255})},
                                              {"sheet.png", cairoImage(512, 256, {220, 200, 120, 255})}}));
    }();
    return renderer;
}

void BM_DrawFlipbooks(benchmark::State& state) {
    SceneRenderer& renderer = flipbookRenderer();
    auto context = canvas();
    // Warms the frame and cell caches with one untimed frame, passing the same false argument as
    // the timed calls.
    renderer.drawFlipbooks(*context, false, kArtwork, kFlipbookTime);
    for (auto _ : state) renderer.drawFlipbooks(*context, false, kArtwork, kFlipbookTime);
}

// The same two frames per file flipbook, and per sheet flipbook the same layered pair of cells.
void BM_FlipbookDrawsFloor(benchmark::State& state) {
    SceneRenderer& renderer = flipbookRenderer();
    // Between two frames, at 2 fps, 6.3 s is 12.6 frames, 0.6 of the way from one to the next. The
    // floor draws the second frame at alpha 0.6 over the first.
    const ImageRef from = renderer.frameImage("f0.png"), to = renderer.frameImage("f1.png");
    // Index 1 is the first sheet flipbook. All four sheet entries share this sheet, so its two
    // crops serve every region.
    const SceneNode sheet = renderer.scene->manifest().scene.member("flipbooks").arrayValue()[1].member("sheet");
    const ImageRef first = renderer.croppedCell(sheet, 0), second = renderer.croppedCell(sheet, 1);
    std::vector<Rect> frames, regions;
    for (int i = 0; i < 4; ++i) {
        const double u = 0.02 + 0.24 * i;
        // The file frames are square, 0.2 × 1920 = 384 px on each side, matching the square
        // 256×256 files. The sheet regions take the manifest's region, 0.4 of the frame tall.
        frames.push_back({u * kWidth, 0.05 * kHeight, 0.2 * kWidth, 0.2 * kWidth});
        regions.push_back({u * kWidth, 0.55 * kHeight, 0.2 * kWidth, 0.4 * kHeight});
    }
    auto context = canvas();
    for (auto _ : state) {
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SceneRenderer::drawUprightImage(*context, *from, frames[i]);
            context->saveGState();
            context->setAlpha(0.6);
            SceneRenderer::drawUprightImage(*context, *to, frames[i]);
            context->restoreGState();

            context->saveGState();
            context->clipToRect(regions[i]);
            // The two cells are combined inside a layer, so plusLighter adds the second cell only
            // onto the first cell and not onto the canvas under the region.
            context->beginTransparencyLayer();
            context->saveGState();
            context->setAlpha(0.75);
            SceneRenderer::drawUprightImage(*context, *first, regions[i]);
            context->restoreGState();
            context->saveGState();
            context->setAlpha(0.25);
            context->setBlendMode(BlendMode::plusLighter);
            SceneRenderer::drawUprightImage(*context, *second, regions[i]);
            context->restoreGState();
            context->endTransparencyLayer();
            context->restoreGState();
        }
    }
}

// ---- Breathing layers and candle flames ----

constexpr int kMeshEntries = 8;
constexpr double kMeshTime = 2;  // a full breath, and the flames mid-flicker

std::string box(double left, double top, double right, double bottom) {
    return R"({"left":)" + number(left) + R"(,"top":)" + number(top) + R"(,"right":)" + number(right) +
           R"(,"bottom":)" + number(bottom) + "}";
}

SceneRenderer& meshRenderer() {
    static SceneRenderer renderer = [] {
        std::string breathing, flames;
        for (int i = 0; i < kMeshEntries; ++i) {
            // Eight columns start at l = 0.02 + 0.12i, each 0.1 wide. Each flame sits in the
            // middle fifth of its column, with its wick at the bottom centre of the flame region.
            const double l = 0.02 + 0.12 * i;
            breathing += (i ? "," : "") + std::string(R"({"res":"patch.png","rise":0.03,"region":)") +
                         box(l, 0.05, l + 0.1, 0.45) + R"(,"chest":)" + box(l, 0.2, l + 0.1, 0.45) + "}";
            flames += (i ? "," : "") + std::string(R"({"res":"flame.png","region":)") + box(l + 0.04, 0.6, l + 0.06, 0.66) +
                      R"(,"wickU":)" + number(l + 0.05) + R"(,"wickV":0.66})";
        }
        return SceneRenderer(test::sceneWith(nullptr,
                                             R"({"loopSeconds":12,"breathingLayers":[)" + breathing +
                                                 R"(],"candleFlames":[)" + flames + "]}",
                                             nullptr,
                                             {{"patch.png", cairoImage(256, 384, {150, 110, 90, 255})},
                                              {"flame.png", cairoImage(64, 128, {255, 190, 90, 255})}}));
    }();
    return renderer;
}

// One entry's grid as the drawer placed it, in device pixels, and where its warp lands.
struct PlacedGrid {
    // The image to warp, its grid size, and the grid's vertex positions in device pixels, listed
    // row by row.
    ImageRef image;
    int columns = 0, rows = 0;
    std::vector<Point> points;
    // The destination rect computed by SceneMesh from the same vertices. The warp renders into it
    // and the result is drawn there.
    Rect rect;
};

PlacedGrid placedGrid(const ImageRef& image, int columns, int rows, const SceneRenderer::VertexFunction& vertex) {
    // Fills (columns + 1) × (rows + 1) vertices, column index varying fastest. A 32 by 16 grid has
    // 33 × 17 = 561 points and a 6 by 10 grid has 7 × 11 = 77. The vertex function is called only
    // here, so its references need to live only through this call.
    PlacedGrid grid{image, columns, rows, {}, {}};
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= columns; ++i) grid.points.push_back(vertex(double(i) / columns, double(j) / rows));
    // The result is dereferenced without a check, so placedGrid is called only after the module's
    // own mesh draw has run.
    grid.rect = *SceneMesh::destinationRect(columns, rows, vertex, kWidth, kHeight);
    return grid;
}

// The floor's work for one entry: the mesh warp of its grid from looked-up vertices, drawn.
void drawPlacedGrid(SceneMesh& mesh, BitmapContext& context, const PlacedGrid& grid) {
    const ImageRef warped = mesh.warp(
        grid.image, grid.columns, grid.rows,
        [&](double u, double v) {
            // Recovers the vertex from the row-major list instead of calling the vertex function.
            // This requires the warp to ask only at grid fractions i/columns and j/rows. lround
            // absorbs float error: u = 0.5, v = 0.25 on a 32 by 16 grid gives row 4 and column 16,
            // index 4 × 33 + 16 = 148.
            return grid.points[static_cast<std::size_t>(std::lround(v * grid.rows) * (grid.columns + 1) +
                                                        std::lround(u * grid.columns))];
        },
        grid.rect);
    SceneRenderer::drawUprightImage(context, *warped, grid.rect);
}

// One frame of a mesh-drawn module and one of its floor, into the same canvas; empty when the
// mesh warp cannot run here.
struct MeshPair {
    // Both closures draw into one shared canvas held by their captures, so it outlives the
    // initializer that made it.
    std::function<void()> draw, floor;
};

const MeshPair& breathingPair() {
    static const MeshPair pair = [] {
        // Makes the benchmark thread the main queue's thread, so the runPending calls below drain
        // work the draws queue there.
        MainQueue::shared().adoptCurrentThread();
        SceneRenderer& renderer = meshRenderer();
        std::shared_ptr<BitmapContext> context = canvas();
        // This first draw creates renderer.mesh. The check below depends on it having run.
        renderer.drawBreathingLayers(*context, kArtwork, kWidth, kHeight, kMeshTime);  // uploads, the mesh
        // An empty pair, whose closures are empty std::function objects, tells runMeshFrames and
        // main that the mesh path is unavailable.
        if (!renderer.mesh || renderer.renderingError) return MeshPair{};
        auto grids = std::make_shared<std::vector<PlacedGrid>>();
        const ImageRef patch = renderer.scene->images().at("patch.png");
        for (const SceneNode& entry : renderer.scene->manifest().scene.member("breathingLayers").arrayValue()) {
            const Rect region = entry.member("region").regionRect(), chest = entry.member("chest").regionRect();
            // Warps the whole patch image for every entry over a 32 by 16 grid. The vertex lambda
            // captures entry and the rects by reference, which works because placedGrid calls it
            // before the loop moves on.
            grids->push_back(placedGrid(patch, 32, 16, [&](double u, double v) {
                return renderer.breathingPoint(entry, u, v, region, chest, kMeshTime, kArtwork);
            }));
        }
        return MeshPair{[&renderer, context] {
                            renderer.drawBreathingLayers(*context, kArtwork, kWidth, kHeight, kMeshTime);
                            // The queued work is drained inside each frame, so its cost is counted
                            // in the frame's time, and the floor does the same.
                            MainQueue::shared().runPending();
                        },
                        [&renderer, context, grids] {
                            for (const PlacedGrid& grid : *grids) drawPlacedGrid(*renderer.mesh, *context, grid);
                            MainQueue::shared().runPending();
                        }};
    }();
    return pair;
}

// The flames' floor draws each glow at its precomputed centre, radii and alpha before its grid.
const MeshPair& flamePair() {
    static const MeshPair pair = [] {
        MainQueue::shared().adoptCurrentThread();
        SceneRenderer& renderer = meshRenderer();
        std::shared_ptr<BitmapContext> context = canvas();
        renderer.drawCandleFlames(*context, kArtwork, kWidth, kHeight, kMeshTime);
        if (!renderer.mesh || renderer.renderingError) return MeshPair{};
        // The angle runs at one turn per 12-second loop, matching the manifest's loopSeconds. At
        // kMeshTime = 2 that is π/3.
        const double phi = kMeshTime / 12 * 2 * std::numbers::pi;
        const double flicker =
            0.62 * std::sin(7 * phi) + 0.26 * std::sin(17 * phi + 0.8) + 0.12 * std::sin(29 * phi + 1.7);
        struct Glow {
            double x, y, height;
        };
        auto glows = std::make_shared<std::vector<Glow>>();
        auto grids = std::make_shared<std::vector<PlacedGrid>>();
        const ImageRef flame = renderer.scene->images().at("flame.png");
        for (const SceneNode& entry : renderer.scene->manifest().scene.member("candleFlames").arrayValue()) {
            const Rect region = entry.member("region").regionRect();
            // Flame height in pixels, from the region's top to the wick. With top 0.6 and wick
            // 0.66 this is 0.06 × 1080 = 64.8 px.
            const double height = (entry.number("wickV", 0) - region.y) * kHeight;
            const double lean = flicker * height * 0.12, stretch = std::sin(11 * phi + 0.4) * height * 0.065;
            // The glow centre leans 30% as far as the flame does and sits 0.3 of the flame's
            // height above the wick; at 64.8 px that is 19.44 px up.
            glows->push_back({entry.number("wickU", 0) * kWidth + 0.3 * lean,
                              entry.number("wickV", 0) * kHeight - 0.3 * height, height});
            // A 6 by 10 grid per flame, using the same lean and stretch the floor computed. This
            // makes its vertices the ones flamePoint gives for this time.
            grids->push_back(placedGrid(flame, 6, 10, [&](double u, double v) {
                return SceneRenderer::flamePoint(entry, u, v, region, kArtwork, lean, stretch);
            }));
        }
        return MeshPair{[&renderer, context] {
                            renderer.drawCandleFlames(*context, kArtwork, kWidth, kHeight, kMeshTime);
                            MainQueue::shared().runPending();
                        },
                        [&renderer, context, glows, grids, flicker] {
                            // Static, so the vectors are built once across every timed call. They
                            // are handed to drawGlow unchanged.
                            static const std::vector<double> colors{0x70FFC56C, 0x22FFB854, 0x00FFB854};
                            static const std::vector<double> locations{0, 0.35, 1};
                            // Glows and grids were pushed in the same loop, so index k pairs each
                            // flame's glow with its own grid. Each glow is drawn before its flame.
                            for (std::size_t k = 0; k < grids->size(); ++k) {
                                const Glow& g = (*glows)[k];
                                // The radii are 2.3 and 2.5 times the flame height. The alpha
                                // moves with the same flicker value, as (100 + 38·flicker)/255.
                                renderer.drawGlow(*context, colors, locations, g.x, g.y, 2.3 * g.height,
                                                  2.5 * g.height, (100 + 38 * flicker) / 255, 0);
                                drawPlacedGrid(*renderer.mesh, *context, (*grids)[k]);
                            }
                            MainQueue::shared().runPending();
                        }};
    }();
    return pair;
}

void runMeshFrames(benchmark::State& state, const MeshPair& pair, bool floor) {
    // An empty draw closure means the mesh could not be built here. The benchmark is then reported
    // as skipped, with this message, and not timed.
    if (!pair.draw) return state.SkipWithError("the mesh warp failed");
    // One call is one whole frame, so the reported time is per frame of the module or of its
    // floor.
    for (auto _ : state) (floor ? pair.floor : pair.draw)();
}

void BM_DrawBreathingLayers(benchmark::State& state) { runMeshFrames(state, breathingPair(), false); }
void BM_BreathingMeshFloor(benchmark::State& state) { runMeshFrames(state, breathingPair(), true); }
void BM_DrawCandleFlames(benchmark::State& state) { runMeshFrames(state, flamePair(), false); }
void BM_FlameMeshFloor(benchmark::State& state) { runMeshFrames(state, flamePair(), true); }

double processSeconds() {
    timespec now{};
    // CLOCK_PROCESS_CPUTIME_ID counts CPU time across all threads of the process, so work done on
    // the rendering threads is included.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The mesh warps run on llvmpipe's threads, whose time swings with the machine's load. Frames of
// the module and of its floor alternate here, so a busy moment falls on both alike; the ratio is
// of their median frame times in process CPU time.
double interleavedRatio(const MeshPair& pair, int rounds = 41) {
    // Each round times one module frame and then one floor frame, back to back. A load spike
    // therefore falls on both sides of the same round.
    std::vector<double> draws, floors;
    for (int i = 0; i < rounds; ++i) {
        const double t0 = processSeconds();
        pair.draw();
        const double t1 = processSeconds();
        pair.floor();
        draws.push_back(t1 - t0);
        floors.push_back(processSeconds() - t1);
    }
    const auto median = [](std::vector<double>& v) {
        // With the default 41 rounds, nth_element places the 21st-smallest time at index 20, the
        // middle of an odd count, without sorting the rest.
        std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    // Values above 1 mean the module's median frame takes more CPU time than its floor's.
    return median(draws) / median(floors);
}

BENCHMARK(BM_DrawSprites)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_SpriteDrawsFloor)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_SpritePresentations)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_DrawBlinks)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_BlinkDrawsFloor)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_DrawDrifters)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_DrifterDrawsFloor)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_DrawFlipbooks)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_FlipbookDrawsFloor)->Unit(benchmark::kMillisecond)->Repetitions(3);
// The mesh benchmarks record the whole process's CPU time but report wall time as the iteration
// time. They run five repetitions to the other benchmarks' three, given the load swings.
BENCHMARK(BM_DrawBreathingLayers)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Repetitions(5);
BENCHMARK(BM_BreathingMeshFloor)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Repetitions(5);
BENCHMARK(BM_DrawCandleFlames)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Repetitions(5);
BENCHMARK(BM_FlameMeshFloor)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Repetitions(5);

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
    // Each entry names a module benchmark, the benchmark it is divided by, the label printed, and
    // a figure passed along with that label.
    const int status = runWithRatios(
        argc, argv,
        {{"BM_DrawSprites", "BM_SpriteDrawsFloor", "512 sprites, half reflected / the same draws", 1.5},
         {"BM_DrawBlinks", "BM_BlinkDrawsFloor", "64 closed blinks / the same layered draws", 1.2},
         {"BM_SpritePresentations", "BM_DrawSprites", "sprite presentations / drawSprites", 0.05},
         {"BM_DrawDrifters", "BM_DrifterDrawsFloor", "512 drifters with glows / the same draws", 1.3},
         {"BM_DrawFlipbooks", "BM_FlipbookDrawsFloor", "8 crossfading flipbooks / the same draws", 1.2}});
    // A nonzero status from the benchmark run ends the program before any mesh ratio is measured.
    if (status != 0) return status;
    // Calling the pair functions here builds the mesh scenes if no mesh benchmark was selected to
    // run. Otherwise it returns the pairs those benchmarks already built.
    const std::pair<const char*, const zorvik::MeshPair*> meshRatios[] = {
        {"8 breathing layers / mesh warps of their grids", &zorvik::breathingPair()},
        {"8 candle flames / glows and mesh warps", &zorvik::flamePair()}};
    for (const auto& [label, pair] : meshRatios) {
        // Only pairs whose mesh was built get a ratio. The rest print an unavailable line, and the
        // exit status stays 0.
        if (pair->draw)
            printRatio(label, zorvik::interleavedRatio(*pair), 1.2);
        else
            std::printf("ratio %s: unavailable (the mesh warp failed)\n", label);
    }
    return 0;
}
