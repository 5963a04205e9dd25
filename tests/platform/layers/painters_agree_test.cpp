// The two painters against each other: the same trees drawn by the GL and the CPU painter agree
// within a code or two. (Each painter's own pixels are checked by the suites that run on both.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "layers_test_support.h"
#include "platform/graphics/png_encode.h"
#include "random_scene.h"

namespace zorvik {
namespace {

using namespace layertest;

ImageRef cpuRender(const Layer& root, int width, int height) {
    CpuLayerRenderer renderer(width, height);
    renderer.render(root, 0);
    return renderer.readImage();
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

// Both backends draw the same random trees (transforms, masks, groups, opacity, shapes,
// gradients, blend modes, clips) within 2 codes per channel on 99.9 % of the pixels.
TEST(PaintersAgree, FramesEqualTheGLCompositorsWithinTwoCodes) {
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
TEST(PaintersAgree, EachFeatureMatchesTheGLCompositor) {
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

}  // namespace
}  // namespace zorvik
