#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "layers_test_support.h"
#include "platform/gpu/surface.h"
#include "platform/graphics/png_encode.h"
#include "platform/layers/cpu/image_cache.h"
#include "platform/layers/cpu/layer_renderer.h"
#include "platform/layers/cpu/raster.h"
#include "random_scene.h"

namespace zorvik {
namespace {

using namespace layertest;

ImageRef cpuRender(const Layer& root, int width, int height, double time = 0, ColorSpace output = ColorSpace::sRGB()) {
    CpuLayerRenderer renderer(width, height, std::move(output));
    renderer.render(root, time);
    return renderer.readImage();
}

// Pixels where some channel differs by more than `tolerance`, and the largest difference.
struct Difference {
    long long pixels = 0;
    int most = 0;
};
Difference compare(const Image& a, const Image& b, int tolerance) {
    Difference d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            int most = 0;
            for (int c = 0; c < 4; ++c)
                most = std::max(most, std::abs(int(a.row(y)[4 * x + c]) - int(b.row(y)[4 * x + c])));
            d.pixels += most > tolerance;
            d.most = std::max(d.most, most);
        }
    return d;
}

// Where two frames first differ, for a failure's message.
std::string firstDifference(const Image& a, const Image& b) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!(pixelAt(a, x, y) == pixelAt(b, x, y))) {
                std::ostringstream text;
                text << "first at (" << x << ", " << y << "): " << pixelAt(a, x, y) << " against " << pixelAt(b, x, y);
                return text.str();
            }
    return "none";
}

// LAYERS_PNG_DIR: where the tests leave PNGs of frames they compare, to look at.
void keep(const Image& image, const std::string& name) {
    if (const char* dir = std::getenv("LAYERS_PNG_DIR")) writePNG(std::filesystem::path(dir) / (name + ".png"), image);
}

unsigned seedCount() {
    // LAYERS_DAMAGE_SEEDS widens the search when hunting a fault.
    const char* seeds = std::getenv("LAYERS_DAMAGE_SEEDS");
    return seeds ? unsigned(std::atoi(seeds)) : 64;
}

// The tracked renderer draws alternately into two buffers, as into a window's double-buffered
// images: each buffer must still end with exactly the frame a full redraw makes.
TEST(CpuCompositorPixels, EveryTrackedFrameEqualsAFullRedrawInEitherBuffer) {
    constexpr int W = RandomScene::W, H = RandomScene::H;
    long long trackedPixels = 0, fullPixels = 0;
    int culled = 0, skippedWalks = 0;
    for (unsigned seed = 1; seed <= seedCount(); ++seed) {
        RandomScene scene(seed);
        CpuLayerRenderer tracked(W, H);
        CpuLayerRenderer reference(W, H);
        reference.setDamageTracking(false);
        reference.setOpaqueCulling(false);
        CpuPixelBuffer buffers[2] = {CpuPixelBuffer(W, H), CpuPixelBuffer(W, H)};
        int next = 0, last = -1;
        double time = 100;
        for (int step = 0; step < 16; ++step) {
            if (step > 0 && step % 4 != 3) scene.mutate(time);
            time += step % 3 == 0 ? 0 : 0.37;
            reference.render(scene.root(), time);
            fullPixels += W * H;
            auto frame = tracked.prepare(scene.root(), time);
            if (!frame) {
                ++skippedWalks;
                ASSERT_GE(last, 0);
                EXPECT_EQ(differingBytes(*buffers[last].image({}), *reference.readImage()), 0)
                    << "seed " << seed << " step " << step << ": an unchanged frame";
                continue;
            }
            auto stats = tracked.draw(*frame, buffers[next].target());
            trackedPixels += stats.drew ? stats.damagedPixels : 0;
            culled += stats.culledLayers;
            auto drawn = buffers[next].image({}), full = reference.readImage();
            ASSERT_EQ(differingBytes(*drawn, *full), 0)
                << "seed " << seed << " step " << step << ", " << firstDifference(*drawn, *full);
            last = next;
            next = 1 - next;
        }
    }
    EXPECT_LT(trackedPixels, fullPixels);  // the tracking did spare work
    EXPECT_GT(culled, 0);                  // and the scenes did hide layers under opaque ones
    EXPECT_GT(skippedWalks, 0);            // and some frames were known unchanged
}

// A clipped quad's coverage fills the run between its planes' fading edges at once: every byte
// still equals the product each pixel's own planes give, for planes at any angle, straight
// ones, planes that clip a row away entirely and ones that never reach it.
TEST(CpuCompositorPixels, ClipCoverageEqualsEachPixelsOwnPlanes) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int trial = 0; trial < 300; ++trial) {
        ClipRegion clip;
        clip.planeCount = 1 + trial % 4;
        for (int i = 0; i < clip.planeCount; ++i) {
            const double angle = trial % 5 == 0 ? (i % 4) * M_PI / 2 : unit(random) * 2 * M_PI;
            const double a = std::cos(angle), b = std::sin(angle);
            const double px = 10 + unit(random) * 60, py = 10 + unit(random) * 40;
            clip.planes[i][0] = a, clip.planes[i][1] = b, clip.planes[i][2] = -(a * px + b * py);
        }
        const PixelRect box{int(unit(random) * 10), int(unit(random) * 10), 70 + int(unit(random) * 10),
                            50 + int(unit(random) * 10)};
        clip.bounds = box;
        const double alpha = trial % 3 == 0 ? 1.0 : unit(random);
        QuadSpans spans;
        ASSERT_TRUE(spans.compute({double(box.x0), double(box.y0), double(box.width()), double(box.height())},
                                  Transform3D{}, box));
        CoverageMask mask;
        mask.build(spans, clip, alpha, box);
        for (int y = box.y0; y < box.y1; ++y)
            for (int x = box.x0; x < box.x1; ++x) {
                double v = alpha;
                for (int i = 0; i < clip.planeCount && v > 0; ++i) {
                    const double* p = clip.planes[i];
                    v *= std::clamp(p[0] * (x + 0.5) + p[1] * (y + 0.5) + p[2] + 0.5, 0.0, 1.0);
                }
                const int expected = int(std::lround(std::clamp(v, 0.0, 1.0) * 255));
                const int got = mask.data()[(y - box.y0) * mask.stride() + (x - box.x0)];
                ASSERT_EQ(got, expected) << "trial " << trial << " at " << x << ", " << y;
            }
    }
}

// A clip whose edges run along whole pixels cuts exactly where its pixel box does: it narrows
// the box and leaves no plane behind, so what it clips is drawn without a coverage mask. Edges
// between pixels or at an angle keep their planes and their soft edge.
TEST(CpuCompositorPixels, ClipsOnWholePixelsBecomeTheirBoxAlone) {
    struct Case {
        const char* name;
        Rect frame;
        double turn;
        int planes;  // left after the clip's whole-pixel edges became its box
        PixelRect box;
    };
    const Case cases[] = {
        {"whole pixels", {16, 16, 32, 32}, 0, 0, {16, 16, 48, 48}},
        {"half a pixel in on the left", {16.5, 16, 31.5, 32}, 0, 1, {16, 16, 48, 48}},
        {"turned a quarter", {16, 16, 32, 32}, M_PI / 2, 0, {16, 16, 48, 48}},
        {"turned an eighth", {16, 16, 32, 32}, M_PI / 4, 4, {9, 9, 55, 55}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = makeHost(64, 64);
        auto clip = Layer::make();
        clip->setFrame(c.frame);
        clip->setTransform(Transform3D::rotation(c.turn));
        clip->setMasksToBounds(true);
        auto inside = solidLayer({-32, -32, 128, 128}, Color::sRGB(1, 0, 0));
        clip->addSublayer(inside);
        host->addSublayer(clip);
        RenderTree tree;
        tree.build(*host, 0, 64, 64);
        const auto node = std::find_if(tree.nodes.begin(), tree.nodes.end(),
                                       [&](const RenderNode& n) { return n.layer == inside.get(); });
        ASSERT_NE(node, tree.nodes.end());
        const ClipRegion& region = tree.clips[static_cast<std::size_t>(node->clipIndex)];
        EXPECT_EQ(region.planeCount, c.planes);
        EXPECT_EQ(region.bounds.x0, c.box.x0);
        EXPECT_EQ(region.bounds.y0, c.box.y0);
        EXPECT_EQ(region.bounds.x1, c.box.x1);
        EXPECT_EQ(region.bounds.y1, c.box.y1);
    }

    // The pixels: a whole-pixel clip fills its box edge to edge and nothing beside it; half a
    // pixel in, the edge column is half covered.
    auto host = makeHost(64, 64);
    auto clip = Layer::make();
    clip->setFrame({16, 16, 32, 32});
    clip->setMasksToBounds(true);
    clip->addSublayer(solidLayer({-32, -32, 128, 128}, Color::sRGB(1, 0, 0)));
    host->addSublayer(clip);
    ImageRef image = cpuRender(*host, 64, 64);
    EXPECT_PIXEL(image, 16, 16, red, 0);
    EXPECT_PIXEL(image, 47, 47, red, 0);
    EXPECT_PIXEL(image, 15, 30, clear, 0);
    EXPECT_PIXEL(image, 48, 30, clear, 0);
    EXPECT_PIXEL(image, 30, 15, clear, 0);
    EXPECT_PIXEL(image, 30, 48, clear, 0);
    clip->setFrame({16.5, 16, 31.5, 32});
    image = cpuRender(*host, 64, 64);
    EXPECT_NEAR(image->row(30)[4 * 16 + 3], 128, 1);
    EXPECT_PIXEL(image, 17, 30, red, 0);
}

// Both backends draw the same random trees (transforms, masks, groups, opacity, shapes,
// gradients, blend modes, clips) within 2 codes per channel on 99.9 % of the pixels.
TEST(CpuCompositorPixels, FramesEqualTheGLCompositorsWithinTwoCodes) {
    constexpr int W = RandomScene::W, H = RandomScene::H;
    long long pixels = 0, off = 0;
    int worstSeed = 0;
    long long worstOff = -1;
    for (unsigned seed = 1; seed <= seedCount(); ++seed) {
        RandomScene scene(seed);
        CpuLayerRenderer cpu(W, H);
        LayerRenderer gl(device(), W, H);
        double time = 100;
        for (int step = 0; step < 8; ++step) {
            if (step > 0) scene.mutate(time);
            time += 0.37;
            cpu.render(scene.root(), time);
            gl.render(scene.root(), time);
            auto a = cpu.readImage(), b = gl.readImage();
            Difference d = compare(*a, *b, 2);
            pixels += W * H;
            off += d.pixels;
            if (d.pixels > worstOff) {
                worstOff = d.pixels, worstSeed = static_cast<int>(seed);
                keep(*a, "random-worst-cpu"), keep(*b, "random-worst-gl");
            }
        }
    }
    EXPECT_LE(double(off), 0.001 * double(pixels))
        << off << " of " << pixels << " pixels off by more than 2; most in seed " << worstSeed << " (" << worstOff
        << ")";
}

// A scene with one of each feature, drawn by both backends: the pixels agree within 2 codes.
TEST(CpuCompositorPixels, EachFeatureMatchesTheGLCompositor) {
    constexpr int W = 160, H = 120;
    auto photo = makeImage(4, 3,
                           {red, green, blue, white, black, Pixel{255, 255, 0, 255}, Pixel{0, 255, 255, 128},
                            Pixel{255, 0, 255, 64}, red, green, blue, white});
    std::vector<Pixel> p3Pixels;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 140; ++x) p3Pixels.push_back({x * 255 / 139, 255 - y * 2, (x + y) % 256, 255});
    auto p3 = makeImage(140, 100, p3Pixels, ColorSpace::displayP3());
    // Blends stacked on a magnified image get 4 codes: each step rounds to 8 bits on the CPU,
    // while the GL compositor's shader keeps the sample in floating point until it blends.
    struct Case {
        const char* name;
        std::function<void(Layer& host)> build;
        int tolerance = 2;
    };
    std::vector<Case> cases = {
        {"scaled contents",
         [&](Layer& host) {
             auto l = Layer::make();
             l->setFrame({10, 10, 120, 90});
             l->setContents(photo);
             host.addSublayer(l);
         }},
        {"aspect fill, clipped",
         [&](Layer& host) {
             auto l = Layer::make();
             l->setFrame({20, 10, 50, 100});
             l->setContents(photo);
             l->setContentsGravity(ContentsGravity::resizeAspectFill);
             l->setMasksToBounds(true);
             host.addSublayer(l);
         }},
        {"nearest magnification",
         [&](Layer& host) {
             auto l = Layer::make();
             l->setFrame({5, 5, 101, 77});
             l->setContents(photo);
             l->setMagnificationFilter(ScalingFilter::nearest);
             host.addSublayer(l);
         }},
        {"rotated, translucent",
         [&](Layer& host) {
             auto l = Layer::make();
             l->setFrame({40, 20, 70, 60});
             l->setContents(photo);
             l->setTransform(Transform3D::rotation(0.6));
             l->setOpacity(0.7);
             host.addSublayer(l);
         }},
        {"perspective",
         [&](Layer& host) {
             auto l = Layer::make();
             l->setFrame({30, 20, 100, 80});
             l->setContents(photo);
             Transform3D perspective;
             perspective.m34 = -1.0 / 200;
             l->setTransform(Transform3D::concat(Transform3D::rotation(0.7, 0, 1, 0), perspective));
             host.addSublayer(l);
         }},
        // Converted once per image, before sampling (the GL shader converts after it): drawn
        // texel for pixel, both give the same colours.
        {"display P3 contents",
         [&](Layer& host) {
             auto l = Layer::make();
             l->setFrame({10, 10, 140, 100});
             l->setContents(p3);
             host.addSublayer(l);
         }},
        {"group opacity over a mask",
         [&](Layer& host) {
             host.addSublayer(solidLayer({0, 0, 160, 120}, Color::sRGB(0.2, 0.3, 0.4)));
             auto g = solidLayer({20, 20, 100, 80}, Color::sRGB(1, 0.5, 0));
             g->addSublayer(solidLayer({30, 30, 60, 40}, Color::sRGB(0, 0.5, 1)));
             g->setAllowsGroupOpacity(true);
             g->setOpacity(0.6);
             auto mask = GradientLayer::make();
             mask->setFrame({0, 0, 100, 80});
             mask->setColors(Color::gray(1, 1), Color::gray(1, 0));
             mask->setStartPoint({0, 0});
             mask->setEndPoint({1, 1});
             g->setMask(mask);
             host.addSublayer(g);
         }},
        {"plusL and multiply",
         [&](Layer& host) {
             host.addSublayer(solidLayer({0, 0, 160, 120}, Color::sRGB(0.5, 0.4, 0.3, 0.8)));
             auto add = Layer::make();
             add->setFrame({10, 10, 80, 60});
             add->setContents(photo);
             add->setCompositingFilter(CompositingFilter::plusL);
             host.addSublayer(add);
             auto multiply = solidLayer({60, 40, 90, 70}, Color::sRGB(0.9, 0.5, 0.2, 0.7));
             multiply->setCompositingFilter(CompositingFilter::multiplyBlendMode);
             host.addSublayer(multiply);
         },
         4},
        {"shapes, turned clip",
         [&](Layer& host) {
             auto clip = solidLayer({30, 20, 100, 80}, Color::sRGB(0.1, 0.1, 0.1, 0.5));
             clip->setMasksToBounds(true);
             clip->setTransform(Transform3D::rotation(0.3));
             auto ring = ShapeLayer::make();
             ring->setPath(ShapePath::ellipse({-40, -30, 80, 60}));
             ring->setFillColor(Color::sRGB(0.9, 0.8, 0.1, 0.6));
             ring->setStrokeColor(Color::sRGB(1, 1, 1));
             ring->setLineWidth(4);
             ring->setPosition({20, 20});
             clip->addSublayer(ring);
             host.addSublayer(clip);
         }},
    };
    for (const Case& c : cases) {
        auto host = makeHost(W, H);
        c.build(*host);
        auto a = cpuRender(*host, W, H), b = render(*host, W, H);
        Difference d = compare(*a, *b, c.tolerance);
        EXPECT_LE(double(d.pixels), 0.001 * W * H) << c.name << ": " << d.pixels << " pixels off, most by " << d.most;
        std::string name = c.name;
        std::replace(name.begin(), name.end(), ' ', '-');
        std::erase(name, ',');
        keep(*a, "feature-" + name + "-cpu");
        keep(*b, "feature-" + name + "-gl");
    }
}

TEST(CpuCompositorPixels, SolidsOpacityAndContentsLandOnTheirPixels) {
    auto host = makeHost(40, 20);
    host->addSublayer(solidLayer({0, 0, 20, 20}, Color::sRGB(1, 0, 0)));
    auto half = solidLayer({10, 0, 20, 20}, Color::sRGB(0, 0, 1));
    half->setOpacity(0.5);
    host->addSublayer(half);
    auto picture = Layer::make();
    picture->setFrame({30, 0, 10, 20});  // a 2x2 image stretched: four blocks of 5x10
    picture->setContents(makeImage(2, 2, {red, green, blue, white}));
    picture->setMagnificationFilter(ScalingFilter::nearest);
    host->addSublayer(picture);
    auto image = cpuRender(*host, 40, 20);
    EXPECT_PIXEL(image, 5, 10, red, 0);
    EXPECT_PIXEL(image, 15, 10, (Pixel{127, 0, 128, 255}), 1);  // half blue over red
    EXPECT_PIXEL(image, 25, 10, (Pixel{0, 0, 128, 128}), 1);    // half blue over nothing
    EXPECT_PIXEL(image, 31, 2, red, 0);                         // the image's top row at the top
    EXPECT_PIXEL(image, 38, 2, green, 0);
    EXPECT_PIXEL(image, 31, 17, blue, 0);
    EXPECT_PIXEL(image, 38, 17, white, 0);
}

TEST(CpuCompositorPixels, MaskLayersAndGroupsMultiplyTheWholeSubtree) {
    auto host = makeHost(40, 20);
    auto masked = solidLayer({0, 0, 40, 20}, Color::sRGB(1, 0, 0));
    masked->addSublayer(solidLayer({20, 0, 20, 20}, Color::sRGB(0, 0, 1)));
    auto mask = Layer::make();
    mask->setFrame({10, 0, 20, 20});
    mask->setBackgroundColor(Color::gray(1, 0.5));
    masked->setMask(mask);
    host->addSublayer(masked);
    auto image = cpuRender(*host, 40, 20);
    EXPECT_PIXEL(image, 5, 10, clear, 0);
    EXPECT_PIXEL(image, 15, 10, (Pixel{128, 0, 0, 128}), 1);
    EXPECT_PIXEL(image, 25, 10, (Pixel{0, 0, 128, 128}), 1);
    EXPECT_PIXEL(image, 35, 10, clear, 0);

    // Group opacity flattens first: the blue half shows no red through it.
    masked->setMask(nullptr);
    masked->setAllowsGroupOpacity(true);
    masked->setOpacity(0.5);
    image = cpuRender(*host, 40, 20);
    EXPECT_PIXEL(image, 5, 10, (Pixel{128, 0, 0, 128}), 1);
    EXPECT_PIXEL(image, 25, 10, (Pixel{0, 0, 128, 128}), 1);
}

TEST(CpuCompositorPixels, BlendModesAddAndMultiply) {
    auto host = makeHost(20, 10);
    host->addSublayer(solidLayer({0, 0, 20, 10}, Color::sRGB(0.5, 0.5, 0.5)));
    auto warm = solidLayer({0, 0, 10, 10}, Color::sRGB(0.25, 0.5, 0.75));
    warm->setCompositingFilter(CompositingFilter::plusL);
    auto cool = solidLayer({10, 0, 10, 10}, Color::sRGB(0.5, 1, 0.2));
    cool->setCompositingFilter(CompositingFilter::multiplyBlendMode);
    host->addSublayer(warm);
    host->addSublayer(cool);
    auto image = cpuRender(*host, 20, 10);
    EXPECT_PIXEL(image, 5, 5, (Pixel{192, 255, 255, 255}), 1);
    EXPECT_PIXEL(image, 15, 5, (Pixel{64, 128, 26, 255}), 1);
}

// An image is converted to the output space once, not at every frame that shows it.
TEST(CpuCompositorPixels, ContentsAreConvertedOncePerImage) {
    auto host = makeHost(8, 8);
    auto layer = Layer::make();
    layer->setFrame({0, 0, 8, 8});
    layer->setContents(makeImage(1, 1, {Pixel{200, 120, 60, 255}}, ColorSpace::displayP3()));
    host->addSublayer(layer);
    CpuLayerRenderer renderer(8, 8);
    for (int i = 0; i < 5; ++i) {
        layer->setPosition({4.0 + i % 2, 4});
        renderer.render(*host, i);
    }
    EXPECT_EQ(renderer.imageCache().conversions(), 1u);
    EXPECT_EQ(renderer.imageCache().imageCount(), 1u);
    // The P3 colour lands on the sRGB pixel the GL compositor makes of it.
    Pixel converted = pixelAt(*renderer.readImage(), 5, 4);
    EXPECT_PRED3(near, converted, pixelAt(*render(*host, 8, 8, 4), 5, 4), 1);
    EXPECT_GT(converted.r, 200);  // P3's red is more saturated than sRGB's
}

// A surface shows through its CPU copy; without one it is skipped and counted.
TEST(CpuCompositorPixels, SurfacesShowTheirCPUCopy) {
    auto surface = gpu::Surface::make(device(), 4, 4);
    std::uint8_t* bytes = surface->lock();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            std::uint8_t* p = bytes + y * surface->bytesPerRow() + 4 * x;
            p[0] = 0, p[1] = 255, p[2] = 0, p[3] = 255;
        }
    auto host = makeHost(4, 4);
    auto layer = Layer::make();
    layer->setFrame({0, 0, 4, 4});
    layer->setContents(surface);
    host->addSublayer(layer);
    CpuLayerRenderer renderer(4, 4);
    auto stats = renderer.render(*host, 0);
    EXPECT_EQ(stats.unreadableSurfaces, 0);
    EXPECT_PIXEL(renderer.readImage(), 2, 2, green, 0);
    EXPECT_TRUE(surface->isShown());

    surface->unlock();
    renderer.invalidate();
    stats = renderer.render(*host, 1);
    EXPECT_EQ(stats.unreadableSurfaces, 1);
    EXPECT_PIXEL(renderer.readImage(), 2, 2, clear, 0);
}

// A surface drawn again in place (a zone's pool hands its surfaces out in turn) and shown again
// by the same layer is a new picture, though the layer shows the same surface: the tracked frame
// repaints it, whether the layer's contents may change anywhere or only within a part.
TEST(CpuCompositorPixels, ASurfaceDrawnAgainInPlaceIsRepainted) {
    const auto fill = [](gpu::Surface& surface, const PixelRect& part, Pixel p) {
        for (int y = part.y0; y < part.y1; ++y)
            for (int x = part.x0; x < part.x1; ++x) {
                std::uint8_t* at = surface.baseAddress() + y * surface.bytesPerRow() + 4 * x;
                at[0] = static_cast<std::uint8_t>(p.b), at[1] = static_cast<std::uint8_t>(p.g);
                at[2] = static_cast<std::uint8_t>(p.r), at[3] = static_cast<std::uint8_t>(p.a);
            }
    };
    const PixelRect whole{0, 0, 8, 8};
    for (const std::optional<PixelRect>& varying : {std::optional<PixelRect>(), std::optional(PixelRect{2, 2, 6, 6})}) {
        SCOPED_TRACE(varying ? "contents vary within a part" : "contents vary anywhere");
        auto surface = gpu::Surface::makeInMemory(8, 8);
        fill(*surface, whole, red);
        auto host = makeHost(8, 8);
        auto layer = Layer::make();
        layer->setFrame({0, 0, 8, 8});
        layer->setVaryingContentsRect(varying);
        layer->setContents(surface);
        host->addSublayer(layer);
        CpuLayerRenderer renderer(8, 8);
        renderer.render(*host, 0);
        EXPECT_PIXEL(renderer.readImage(), 4, 4, red, 0);

        surface->noteRedraw();
        fill(*surface, varying.value_or(whole), blue);
        layer->setContents(surface);
        const auto stats = renderer.render(*host, 1);
        EXPECT_TRUE(stats.drew);
        EXPECT_PIXEL(renderer.readImage(), 4, 4, blue, 0);
        EXPECT_PIXEL(renderer.readImage(), 0, 0, varying ? red : blue, 0);
    }
}

// A 6x6 mover over a still: a tracked frame repaints the mover's old and new place, and a buffer
// that missed a frame gets that frame's damage too, copied from the buffer drawn before rather
// than composited again.
TEST(CpuCompositorPixels, EachBufferRepaintsWhatItMissed) {
    auto host = makeHost(64, 64);
    host->addSublayer(solidLayer({0, 0, 64, 64}, Color::sRGB(0.2, 0.2, 0.2)));
    auto mover = solidLayer({10, 10, 6, 6}, Color::sRGB(1, 1, 1));
    host->addSublayer(mover);
    CpuLayerRenderer renderer(64, 64);
    CpuPixelBuffer a(64, 64), b(64, 64);
    auto frame = renderer.prepare(*host, 0);
    auto first = renderer.draw(*frame, a.target());
    EXPECT_TRUE(first.full);
    auto second = renderer.draw(*frame, b.target());
    EXPECT_TRUE(second.full) << "a new buffer lacks everything";
    EXPECT_EQ(second.copiedPixels, 64 * 64) << "and gets it from the buffer that holds the frame";
    EXPECT_EQ(first.copiedPixels, 0);

    mover->setPosition({40, 13});  // old and new place far apart
    auto third = renderer.draw(*renderer.prepare(*host, 1), a.target());
    EXPECT_FALSE(third.full);
    EXPECT_EQ(third.damagedPixels, 2 * 36);
    EXPECT_EQ(third.copiedPixels, 0);
    EXPECT_EQ(renderer.damageRectangles().size(), 2u);

    mover->setPosition({20, 40});
    auto fourth = renderer.draw(*renderer.prepare(*host, 2), b.target());
    EXPECT_EQ(fourth.damagedPixels, 3 * 36) << "b missed the first move";
    EXPECT_EQ(fourth.copiedPixels, 36) << "what b missed apart from this frame's change comes from a";
    EXPECT_EQ(renderer.damageRectangles().size(), 2u) << "the present sends this frame's change";
    auto shown = b.image({});
    EXPECT_PIXEL(shown, 20, 40, white, 0);
    EXPECT_PIXEL(shown, 12, 12, (Pixel{51, 51, 51, 255}), 0);
    EXPECT_PIXEL(shown, 40, 13, (Pixel{51, 51, 51, 255}), 0);

    EXPECT_FALSE(renderer.prepare(*host, 3)) << "nothing changed";
    renderer.invalidate();
    CpuPixelBuffer narrow(32, 64);
    EXPECT_THROW(renderer.draw(*renderer.prepare(*host, 3), narrow.target()), std::invalid_argument);
    EXPECT_TRUE(renderer.draw(*renderer.prepare(*host, 3), a.target()).full);
}

// Small changes that overlap in a chain (glints along a path) damage their own pixels, not the
// box around the chain, and the frame still equals a full redraw; a layer moved by a pixel is
// one rectangle.
TEST(CpuCompositorPixels, OverlappingSmallChangesDamageTheirOwnPixels) {
    auto host = makeHost(96, 96);
    host->addSublayer(solidLayer({0, 0, 96, 96}, Color::sRGB(0.2, 0.3, 0.4)));
    std::vector<LayerRef> glints;
    for (int k = 0; k < 8; ++k) {
        glints.push_back(solidLayer({10.0 + 6 * k, 10.0 + 6 * k, 10, 10}, Color::sRGB(1, 1, 0.8)));
        glints.back()->setOpacity(0.5);
        host->addSublayer(glints.back());
    }
    CpuLayerRenderer tracked(96, 96);
    tracked.render(*host, 0);
    for (const auto& glint : glints) glint->setOpacity(0.9);
    const auto stats = tracked.render(*host, 1);
    EXPECT_LE(stats.damagedPixels, 8 * 100) << "the chain's box is 52 x 52 = 2704 pixels";
    EXPECT_GT(stats.damageRects, 1);
    const Difference d = compare(*tracked.readImage(), *cpuRender(*host, 96, 96, 1), 0);
    EXPECT_EQ(d.pixels, 0) << firstDifference(*tracked.readImage(), *cpuRender(*host, 96, 96, 1));

    glints[3]->setPosition({glints[3]->position().x + 1, glints[3]->position().y});
    const auto moved = tracked.render(*host, 2);
    EXPECT_EQ(moved.damageRects, 1);
    EXPECT_EQ(moved.damagedPixels, 11 * 10);
}

// Two soft puffs turned and stacked as mist rises, overlapping diagonally, both fading: their
// boxes overlap so much that one rectangle around both is smaller than the two apart, so the
// frame paints their shared pixels once, and still equals a full redraw.
TEST(CpuCompositorPixels, OverlappingTurnedSpritesPaintTheirSharedPixelsOnce) {
    std::vector<Pixel> disc(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const double d = std::hypot(x - 31.5, y - 31.5) / 32;
            disc[static_cast<std::size_t>(y * 64 + x)] = {240, 236, 228, d < 1 ? int(std::lround(200 * (1 - d))) : 0};
        }
    const ImageRef puff = makeImage(64, 64, disc);
    auto host = makeHost(256, 256);
    host->addSublayer(solidLayer({0, 0, 256, 256}, Color::sRGB(0.3, 0.5, 0.7)));
    std::vector<LayerRef> puffs;
    for (int k = 0; k < 2; ++k) {
        auto layer = Layer::make();
        layer->setBounds({0, 0, 150, 50});
        layer->setPosition({110.0 + 30 * k, 120.0 + 24 * k});
        layer->setTransform(Transform3D::rotation(0.25 - 0.1 * k));
        layer->setContents(puff);
        layer->setOpacity(0.5f);
        host->addSublayer(layer);
        puffs.push_back(layer);
    }
    CpuLayerRenderer tracked(256, 256);
    tracked.render(*host, 0);
    std::vector<PixelRect> alone;
    for (int k = 0; k < 2; ++k) {
        puffs[static_cast<std::size_t>(k)]->setOpacity(0.4f);
        tracked.render(*host, 1 + k);
        ASSERT_EQ(tracked.damageRectangles().size(), 1u);
        alone.push_back(tracked.damageRectangles()[0]);
    }
    const PixelRect both = alone[0].united(alone[1]);
    ASSERT_LT(both.area(), alone[0].area() + alone[1].area()) << "the setup: boxes that overlap that much";
    ASSERT_GT(both.area(), alone[0].area() + alone[1].area() - alone[0].intersected(alone[1]).area() + 32 * 32)
        << "the setup: a union well beyond the pixels they cover";
    for (const auto& layer : puffs) layer->setOpacity(0.3f);
    const auto stats = tracked.render(*host, 3);
    EXPECT_EQ(stats.damageRects, 1);
    EXPECT_EQ(stats.damagedPixels, both.area());
    const Difference d = compare(*tracked.readImage(), *cpuRender(*host, 256, 256, 3), 0);
    EXPECT_EQ(d.pixels, 0) << firstDifference(*tracked.readImage(), *cpuRender(*host, 256, 256, 3));
}

}  // namespace
}  // namespace zorvik
