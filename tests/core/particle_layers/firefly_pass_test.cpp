// The firefly pass on the headless GPU, judged against a Cairo drawing of the same sprites at
// the layer tree's firefly poses.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/layertree/v2_firefly_scene.h"
#include "core/simulations/v2_particle_images.h"
#include "core/zones/firefly/v2_firefly_pass_gl.h"
#include "platform/gpu/buffer.h"
#include "platform/graphics/png_encode.h"
#include "helpers/scene_motion.h"

namespace zorvik {
namespace {

constexpr double scale = 2;
const Rect zone{20, 10, 360, 280};  // backing pixels of a 400 × 300 pixel view

V2Motion motion() { return test::sceneMotion({200, 150}, 200); }

// Region edges fall on whole backing pixels: 0.1 × 200 × 2 = 40 and so on.
SceneNode fireflies(int count, std::int64_t seed, double sizeDp = 4) {
    return SceneNode::decode(R"({"kind":"FIREFLY","count":)" + std::to_string(count) + R"(,"seed":)" +
                             std::to_string(seed) + R"(,"sizeDp":)" + std::to_string(sizeDp) +
                             R"(,"color":16765040,"alpha":0.9,"cyclesPerLoop":2,)"
                             R"("region":{"left":0.1,"top":0.2,"right":0.8,"bottom":0.9}})");
}

std::shared_ptr<gpu::Texture> target() {
    return gpu::sharedDevice()->makeTexture({gpu::TextureType::texture2D, gpu::PixelFormat::bgra8Unorm, int(zone.width),
                                             int(zone.height), 1, gpu::shaderRead | gpu::renderTarget});
}

std::vector<std::uint8_t> draw(const V2FireflyPass& pass, double time,
                               const std::shared_ptr<gpu::CounterSampleBuffer>& samples = nullptr) {
    auto texture = target();
    auto commands = gpu::sharedDevice()->makeCommandBuffer();
    EXPECT_TRUE(pass.encode(*commands, texture, samples, 0, time));
    commands->commit();
    commands->waitUntilCompleted();
    EXPECT_EQ(commands->status(), gpu::CommandBufferStatus::completed) << commands->errorMessage();
    return texture->readBytes();
}

// The same sprites drawn by Cairo at the motion's poses, clipped to the region (BGRA bytes).
std::vector<std::uint8_t> reference(const SceneNode& node, double time) {
    const V2Motion m = motion();
    BitmapContext context(int(zone.width), int(zone.height));
    context.translate(0, zone.height);
    context.scale(1, -1);  // top-left origin, y down
    const Rect region = m.regionRect(node.member("region"));
    context.clipToRect({region.x * scale - zone.x, region.y * scale - zone.y, region.width * scale, region.height * scale});
    for (int i = 0; i < int(node.number("count", 0)); ++i) {
        const auto pose = m.fireflyPose(node, i, time);
        const double n = std::max(2.0, std::ceil(scale * (2 * 3.6 * pose.radius + 2)));
        BitmapContext sprite(static_cast<int>(n), static_cast<int>(n));
        sprite.translate(n / 2, n / 2);
        sprite.scale(scale, scale);
        V2Particles::drawFireflyGlow(sprite, node.number("color", 0), 3.6 * pose.radius, 0.3 * pose.radius);
        context.saveGState();
        context.setAlpha(pose.alpha);
        context.drawImage(*sprite.makeImage(), {pose.x * scale - zone.x - n / 2, pose.y * scale - zone.y - n / 2, n, n});
        context.restoreGState();
    }
    return context.copyBytes();
}

int worst(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    int out = 0;
    for (std::size_t i = 0; i < a.size(); ++i) out = std::max(out, std::abs(int(a[i]) - int(b[i])));
    return out;
}

// Channels off by more than 3: the two rasterisers' 8-bit filter weights may part by one more
// step where a sprite's bright core crosses a pixel, on a handful of channels per frame.
std::size_t beyondThree(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < a.size(); ++i) out += std::abs(int(a[i]) - int(b[i])) > 3;
    return out;
}

V2FireflyPass makePass(const SceneNode& node) {
    return V2FireflyPass(fireflyPassScene(motion(), node), node, gpu::sharedDevice(), scale, zone);
}

TEST(FireflyPass, SpriteSizesFollowTheRadii) {
    V2FireflyPass::Scene scene{{2, 3, 4}, {0, 0, 100, 100}, 12};
    const V2FireflyPass pass(scene, fireflies(3, 1), gpu::sharedDevice(), 2, {0, 0, 64, 64});
    ASSERT_EQ(pass.count(), 3);
    const double sizes[] = {33, 48, 62};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pass.fireflies()->shapes()[i][0], sizes[i]);
        EXPECT_EQ(pass.fireflies()->shapes()[i][1], 62);
        EXPECT_EQ(pass.fireflies()->shapes()[i][2], sizes[i]);
    }
    EXPECT_EQ(pass.texture()->width(), 62);
    EXPECT_EQ(pass.texture()->height(), 62);
    EXPECT_EQ(pass.texture()->arrayLength(), 3);
    EXPECT_EQ(pass.fireflies()->particles()->length(), 3u * 2 * 16);
    // c0 and c1: target size, alpha, period; the region in target pixels.
    EXPECT_EQ(pass.fireflies()->configuration()[0], (std::array<float, 4>{64, 64, 0.9f, 6}));
    EXPECT_EQ(pass.fireflies()->configuration()[1], (std::array<float, 4>{0, 0, 200, 200}));
}

TEST(FireflyPass, FramesMatchTheReferenceAndAreCutAtTheRegion) {
    const SceneNode node = fireflies(12, 77);
    const V2FireflyPass pass = makePass(node);
    for (const double t : {0.0, 1.7, 4.4}) {
        const auto gpuBytes = draw(pass, t);
        const auto cairoBytes = reference(node, t);
        EXPECT_LE(beyondThree(gpuBytes, cairoBytes), gpuBytes.size() / 20000) << t;
        EXPECT_LE(worst(gpuBytes, cairoBytes), 6) << t;
        // Nothing outside the region: columns left of x = 40 − 20 and rows above y = 60 − 10.
        for (int y = 0; y < int(zone.height); ++y)
            for (int x = 0; x < int(zone.width); ++x) {
                const bool inside = x >= 20 && x < 20 + 280 && y >= 50 && y < 50 + 210;
                if (!inside) {
                    ASSERT_EQ(gpuBytes[(y * int(zone.width) + x) * 4 + 3], 0) << x << "," << y;
                }
            }
        if (t == 1.7) {
            std::vector<std::uint8_t> bytes = gpuBytes;
            const auto image = Image::make({int(zone.width), int(zone.height), std::size_t(zone.width * 4),
                                            PixelFormat::bgra8, AlphaInfo::premultipliedFirst, ColorSpace::sRGB()},
                                           bytes);
            writePNG(testing::TempDir() + "fireflies.png", *image);
        }
    }
    // Several hours in, the frame is the frame of that time folded into one period.
    EXPECT_LE(worst(draw(pass, 3 * 3600 + 1.7), draw(pass, 1.7)), 1);
}

TEST(FireflyPass, APulseThatStartsAtZeroIsDarkAtEveryPeriod) {
    // Seed 634785765 makes the first value exactly 0: firefly 0 pulses from dark at time 0.
    const V2FireflyPass pass = makePass(fireflies(1, 634785765));
    for (const double t : {0.0, 6.0, 12.0, 600.0}) {
        const auto bytes = draw(pass, t);
        EXPECT_EQ(*std::max_element(bytes.begin(), bytes.end()), 0) << t;
    }
    const auto bright = draw(pass, 3);
    EXPECT_GT(*std::max_element(bright.begin(), bright.end()), 200);
}

TEST(FireflyPass, AnOverBudgetEntryStaysInsideItsBudgetAndStillDraws) {
    // 64 fireflies of 100 dp at scale 2 would take 64 slices of 1804 × 1804 pixels (830 MB).
    const SceneNode node = fireflies(64, 5, 100);
    const V2FireflyPass pass = makePass(node);
    EXPECT_LE(double(pass.texture()->byteCount()), V2FireflyPass::spriteBudgetBytes);
    EXPECT_LT(pass.fireflies()->shapes()[0][2], pass.fireflies()->shapes()[0][0]);
    const auto bytes = draw(pass, 2);
    EXPECT_GT(*std::max_element(bytes.begin(), bytes.end()), 100);
}

TEST(FireflyPass, TimesThePassOnlyWithASampleBuffer) {
    const V2FireflyPass pass = makePass(fireflies(3, 9));
    auto samples = gpu::sharedDevice()->makeCounterSampleBuffer(8);
    draw(pass, 1, samples);
    const auto written = samples->resolve(0, 4);
    ASSERT_TRUE(written);
    for (const auto sample : *written) EXPECT_NE(sample, gpu::CounterSampleBuffer::errorValue);
    EXPECT_LE((*written)[2], (*written)[3]);
    auto untouched = gpu::sharedDevice()->makeCounterSampleBuffer(4);
    draw(pass, 1);
    const auto unwritten = untouched->resolve(0, 4);
    ASSERT_TRUE(unwritten);
    for (const auto sample : *unwritten) EXPECT_EQ(sample, gpu::CounterSampleBuffer::errorValue);
}

}  // namespace
}  // namespace zorvik
