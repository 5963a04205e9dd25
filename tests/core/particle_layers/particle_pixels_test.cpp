// Particle layers judged by their pixels on the headless renderer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/layertree/v2_particle_layers.h"
#include "core/layertree/v2_scene_resources.h"
#include "core/simulations/v2_random.h"
#include "platform/graphics/png_encode.h"
#include "platform/layers/layers_test_support.h"
#include "helpers/pixel_difference.h"
#include "helpers/scene_motion.h"

namespace zorvik {
namespace {

using layertest::device;
using layertest::makeHost;
using layertest::pixelAt;
using test::maxChannelDifference;

// The view is 200 × 150 pixels, and every host, render and scene motion below uses it, so the
// poses the model gives can be checked directly against pixel indices.
constexpr int W = 200, H = 150;

V2Motion sceneMotion() { return test::sceneMotion({W, H}, W); }

// Builds the node from JSON text, with kind, seed, count and sizeDp spliced in and the rest fixed:
// alpha 1, two cycles per loop, and a region inset by 5% on each side. A non-empty extra must
// begin with a comma, since it is pasted just before the closing brace.
SceneNode entry(const std::string& kind, int count, int seed, const std::string& extra = "", int sizeDp = 6) {
    return SceneNode::decode(R"({"kind":")" + kind + R"(","seed":)" + std::to_string(seed) + R"(,"count":)" +
                             std::to_string(count) +
                             R"(,"sizeDp":)" + std::to_string(sizeDp) + R"(,"color":16777215,"alpha":1,"cyclesPerLoop":2,)"
                             R"("region":{"left":0.05,"top":0.05,"right":0.95,"bottom":0.95})" + extra + "}");
}

// A living tree of the entry, rendered at scene time t.
struct Living {
    // host must be declared before update, because update's initializer dereferences it and
    // members are built in declaration order.
    LayerRef host = makeHost(W, H);
    V2Particles::LivingUpdate update;
    Living(const SceneNode& node, V2SceneResources* resources = nullptr)
        : update(V2Particles::livingLayers(node, sceneMotion(), *host, resources, 1)) {}
    // Renders at render time 0, so the picture shows only what the update at t wrote into the
    // layers.
    ImageRef at(double t) {
        update(t, true);
        return layertest::render(*host, W, H, 0);
    }
};

TEST(ParticlePixels, OneSnowflakePeaksAtItsPoseWithItsAlpha) {
    // A large flake, so its soft centre is nearly flat over the pixel that samples it.
    const SceneNode node = entry("SNOW", 1, 11, "", 24);
    Living living(node);
    // The particle's own image is the first sublayer of the first sublayer, and its middle pixel
    // gives the peak alpha the render can reach.
    const auto& mark = **living.host->sublayers()[0]->sublayers()[0]->contents().image();
    const int centre = pixelAt(mark, mark.width() / 2, mark.height() / 2).a;
    const double r0 = V2Random::sequence(11, 5)[0];
    for (const double p : {0.3, 0.5, 0.7}) {
        // The + 1 keeps fmod's argument positive. For example, with r0 = 0.8 and p = 0.3, t =
        // fmod(0.5, 1) × 6 = 3.
        const double t = std::fmod(p - r0 + 1, 1) * 6;  // g = 6 s
        const auto pose = V2Particles::pose(node, 0, t, sceneMotion());
        const ImageRef image = living.at(t);
        // This is a full scan for the most opaque pixel, and on a tie the first pixel in row order
        // wins.
        int bestX = 0, bestY = 0, best = -1;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (const int a = pixelAt(*image, x, y).a; a > best) best = a, bestX = x, bestY = y;
        // Adding 0.5 moves to the pixel's centre, and a tolerance of 1.01 allows the peak to land
        // one pixel off.
        EXPECT_NEAR(bestX + 0.5, pose.position.x, 1.01) << p;
        EXPECT_NEAR(bestY + 0.5, pose.position.y, 1.01) << p;
        EXPECT_NEAR(best, centre * pose.alpha, 6) << p;
        EXPECT_GE(centre, 245);
    }
}

TEST(ParticlePixels, LivingAndKeyframedPathsAgreeAtKeyTimes) {
    for (const char* kind : {"SNOW", "EMBER", "PETAL", "STEAM"}) {
        const SceneNode node = entry(kind, 1, 4);
        Living living(node);
        auto keyed = makeHost(W, H);
        // The keyframed animations start at epoch, so render time epoch + t is scene time t on the
        // keyed host.
        constexpr double epoch = 1000;
        V2Particles::animations(node, sceneMotion(), *keyed, epoch, 1);
        const double r0 = V2Random::sequence(4, 5)[0];
        for (const int k : {18, 60, 97}) {
            // For example, with r0 = 0.25 and k = 60, t = 3 − 1.5 + 6 = 7.5.
            const double t = 6.0 * k / 120 - 6 * r0 + 6;  // a scene time that lands on key k
            const ImageRef a = living.at(t);
            const ImageRef b = layertest::render(*keyed, W, H, epoch + t);
            EXPECT_LE(maxChannelDifference(*a, *b), 3) << kind << " key " << k;
        }
    }
}

TEST(ParticlePixels, FramesCloseTheLoopAndBuildsAreDeterministic) {
    const SceneNode node = entry("EMBER", 24, 8);
    V2SceneResources resources;
    Living one(node, &resources), two(node, &resources);
    for (const double t : {0.4, 2.9}) {
        // A 6-second loop means frames at t and t + 6 must match to within one channel step.
        EXPECT_LE(maxChannelDifference(*one.at(t), *one.at(t + 6)), 1) << t;
        const ImageRef a = one.at(t), b = two.at(t);
        // Two builds from the same node and shared resources must be byte-identical, not just
        // close.
        EXPECT_EQ(std::memcmp(a->row(0), b->row(0), a->byteCount()), 0);
    }
    // Changing only the seed must move the embers enough to differ by more than 40 somewhere.
    Living other(entry("EMBER", 24, 9));
    EXPECT_GT(maxChannelDifference(*one.at(1), *other.at(1)), 40);
    // For a person to look at: the embers over a night sky.
    one.host->insertSublayer(layertest::solidLayer({0, 0, W, H}, LayerColor::sRGB(0.05, 0.08, 0.2, 1)), 0);
    writePNG(testing::TempDir() + "particle_embers.png", *one.at(1));
}

}  // namespace
}  // namespace zorvik
