// The figure modules of the CPU compositor on a 1920×1080 frame with caches warm, each against
// a floor of the same Cairo draws at places worked out beforehand: 512 sprites (half of them
// reflected), 64 closed blinks (128 eye layers), and the sprite presentations against drawing.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/ratio_reporter.h"
#include "core/layertree/image_drawing.h"
#include "core/modules/scene_renderer.h"
#include "platform/graphics/cairo_image.h"
#include "tests/core/modules/modules_test_support.h"

namespace zorvik {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr Rect kArtwork{0, 0, kWidth, kHeight};
constexpr int kSprites = 512;
constexpr int kBlinks = 64;
constexpr double kBlinkTime = 0.45;  // every blink fully closed
constexpr double kSpriteTime = 1.3;

// An image in Cairo's own layout, as decoded package images are.
ImageRef cairoImage(int width, int height, test::RGBA colour) {
    const ImageRef rgba = test::paintedImage(width, height, [=](int x, int y) {
        return (x / 8 + y / 8) % 2 ? colour : test::RGBA{40, 40, 40, 255};
    });
    return drawnBitmap(*rgba, width, height, {0, 0, double(width), double(height)}, InterpolationQuality::none)
        ->makeImage();
}

std::unique_ptr<BitmapContext> canvas() {
    auto context = test::flippedCanvas(kWidth, kHeight);
    context->setInterpolationQuality(InterpolationQuality::high);
    return context;
}

SceneRenderer& spriteRenderer() {
    static SceneRenderer renderer = [] {
        std::string placements;
        for (int i = 0; i < kSprites; ++i) {
            const double u = 0.02 + 0.96 * (i % 32) / 31, v = 0.1 + 0.8 * (i / 32) / 15;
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
            const double l = 0.02 + 0.12 * (i % 8), t = 0.05 + 0.11 * (i / 8);
            auto box = [](double left, double top, double right, double bottom) {
                return R"({"left":)" + std::to_string(left) + R"(,"top":)" + std::to_string(top) + R"(,"right":)" +
                       std::to_string(right) + R"(,"bottom":)" + std::to_string(bottom) + "}";
            };
            blinks += (i ? "," : "") + std::string(R"({"closedPatchRes":"closed.png","timesInLoop":[0],)") +
                      R"("closedPatch":)" + box(l, t, l + 0.1, t + 0.08) + R"(,"leftEye":)" +
                      box(l + 0.01, t + 0.02, l + 0.04, t + 0.04) + R"(,"rightEye":)" +
                      box(l + 0.06, t + 0.02, l + 0.09, t + 0.04) + "}";
        }
        return SceneRenderer(test::sceneWith(nullptr, R"({"loopSeconds":12,"blinks":[)" + blinks + "]}", nullptr,
                                             {{"closed.png", cairoImage(192, 88, {220, 40, 40, 255})}}));
    }();
    return renderer;
}

void BM_DrawSprites(benchmark::State& state) {
    SceneRenderer& renderer = spriteRenderer();
    auto context = canvas();
    renderer.drawSprites(*context, kArtwork, kSpriteTime);  // warm the cell and strip crops
    for (auto _ : state) renderer.drawSprites(*context, kArtwork, kSpriteTime);
}

// The same image draws: each sprite through its transform, each reflected one's 16 strips.
void BM_SpriteDrawsFloor(benchmark::State& state) {
    SceneRenderer& renderer = spriteRenderer();
    const auto presentations = renderer.spritePresentations(kWidth, kHeight, kSpriteTime);
    struct Strip {
        ImageRef image;
        Rect rect;
        double water;
    };
    std::vector<Strip> strips;
    for (std::size_t i = 1; i < presentations.size(); i += 2) {
        const auto& p = presentations[i];
        const int rows = p.image->height();
        for (int k = 0; k < 16; ++k) {
            const int r0 = k * rows / 16, r1 = (k + 1) * rows / 16;
            const double s = p.size.height;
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
            context->translate(0, 1.22 * strip.water);
            context->scale(1, -0.22);
            context->setAlpha(0.1);
            SceneRenderer::drawUprightImage(*context, *strip.image, strip.rect);
            context->restoreGState();
        }
        for (const auto& p : presentations) {
            context->saveGState();
            context->translate(p.position.x, p.position.y);
            context->concatTransform(p.transform);
            SceneRenderer::drawUprightImage(
                *context, *p.image,
                {-p.size.width * p.anchor.x, -p.size.height * p.anchor.y, p.size.width, p.size.height});
            context->restoreGState();
        }
    }
}

void BM_SpritePresentations(benchmark::State& state) {
    SceneRenderer& renderer = spriteRenderer();
    for (auto _ : state) benchmark::DoNotOptimize(renderer.spritePresentations(kWidth, kHeight, kSpriteTime));
}

void BM_DrawBlinks(benchmark::State& state) {
    SceneRenderer& renderer = blinkRenderer();
    auto context = canvas();
    renderer.drawBlinks(*context, kArtwork, kBlinkTime);
    for (auto _ : state) renderer.drawBlinks(*context, kArtwork, kBlinkTime);
}

// The same layered draws per eye at rects worked out beforehand.
void BM_BlinkDrawsFloor(benchmark::State& state) {
    SceneRenderer& renderer = blinkRenderer();
    const ImageRef patch = renderer.scene->images().at("closed.png");
    struct Eye {
        Rect clip, patch;
        double edge, band;
    };
    std::vector<Eye> eyes;
    for (const SceneNode& blink : renderer.scene->manifest().scene.member("blinks").arrayValue())
        for (const EyeClip& clip : renderer.eyeClips(blink, kArtwork)) {
            const Rect e = SceneRenderer::region(clip.eye, kArtwork);
            const double band = 0.35 * e.height;
            eyes.push_back({clip.clip, SceneRenderer::region(blink.member("closedPatch"), kArtwork),
                            e.minY() - band / 2 + e.height + band, band});
        }
    const std::vector<GradientStop> stops{{0, Color{0, 0, 0, 1}}, {1, Color{0, 0, 0, 0}}};
    auto context = canvas();
    for (auto _ : state) {
        for (const Eye& eye : eyes) {
            context->saveGState();
            context->clipToRect(eye.clip);
            context->beginTransparencyLayer();
            SceneRenderer::drawUprightImage(*context, *patch, eye.patch);
            context->setBlendMode(BlendMode::destinationIn);
            context->drawLinearGradient(stops, {0, eye.edge - eye.band}, {0, eye.edge + eye.band}, {true, true});
            context->endTransparencyLayer();
            context->restoreGState();
        }
    }
}

BENCHMARK(BM_DrawSprites)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_SpriteDrawsFloor)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_SpritePresentations)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_DrawBlinks)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_BlinkDrawsFloor)->Unit(benchmark::kMillisecond)->Repetitions(3);

}  // namespace
}  // namespace zorvik

int main(int argc, char** argv) {
    return runWithRatios(argc, argv,
                         {{"BM_DrawSprites", "BM_SpriteDrawsFloor", "512 sprites, half reflected / the same draws", 1.5},
                          {"BM_DrawBlinks", "BM_BlinkDrawsFloor", "64 closed blinks / the same layered draws", 1.2},
                          {"BM_SpritePresentations", "BM_DrawSprites", "sprite presentations / drawSprites", 0.05}});
}
