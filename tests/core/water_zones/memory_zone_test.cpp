// Water-type zones built in memory for the CPU backend (the apply's caches in memory): no GL
// object at all, the mask a zone without a mask image computes on the CPU equal to the one its GL
// pass renders, and the same frames from their CPU passes as zones built on the GL device.

#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/zones/v2_pass_cpu.h"
#include "core/zones/water/v2_mask_plane.h"
#include "core/zones/water/v2_water_pass_cpu.h"
#include "core/zones/water/v2_water_pass_gl.h"
#include "core/zones/v2_zone_surface_pool.h"
#include "platform/gpu/surface.h"
#include "platform/gpu/texture.h"
#include "water_zone_support.h"
#include "helpers/water_surface.h"

namespace zorvik::testing {
// Named, not anonymous: the folder's test files are compiled as one unit.
namespace memory_zone {

using test::maxChannelDifference;

// A still with ramps and hard edges, and a grass-like alpha mask, in pixels of a 160 × 90 view.
ImageRef rampStill(int width, int height, bool mask) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * width + x) * 4];
            if (mask) {
                const double s = std::fmod(x + 0.3 * (height - y), 10.0);
                p[0] = p[1] = p[2] = p[3] = y < height / 5 ? 0 : s < 5 ? 255 : 40;
            } else {
                p[0] = ((x / 6 + y / 6) % 2) ? 210 : 40;
                p[1] = static_cast<std::uint8_t>(255 * y / (height - 1));
                p[2] = static_cast<std::uint8_t>(x * 255 / (width - 1));
                p[3] = 255;
            }
        }
    Image::Description d;
    d.width = width;
    d.height = height;
    d.bytesPerRow = static_cast<std::size_t>(width) * 4;
    return Image::make(d, std::move(bytes));
}

const std::string region = R"("region": {"left": 0.1, "top": 0.12, "right": 0.9, "bottom": 0.88})";

struct ZoneCase {
    const char* name;
    std::string json;
};

// Every mask kind (ellipse, feathered rectangle, polygon, image) and every warp.
std::vector<ZoneCase> zoneCases() {
    const std::string polygon = R"("mask": {"polygon": [{"u": 0.1, "v": 0.15}, {"u": 0.9, "v": 0.2}, {"u": 0.8, "v": 0.85},
        {"u": 0.2, "v": 0.8}], "featherPx": 6})";
    return {
        {"water in an ellipse", R"({"id": "w", "flow": {"size": 64}, "displacementPx": 3, )" + region + "}"},
        {"water in a feathered rectangle", R"({"id": "w", "flow": {"size": 64}, "displacementPx": 3,
            "region": {"left": 0.1, "top": 0.12, "right": 0.9, "bottom": 0.88, "feather": 0.3}})"},
        {"water in a polygon with glints", R"({"id": "w", "flow": {"size": 64}, "displacementPx": 2, )" + region + ", " +
             polygon + R"(, "glint": {"amount": 0.25, "threshold": 0.2, "wavelengthPx": 48}})"},
        {"water under a mask image", R"({"id": "w", "flow": {"size": 64}, "displacementPx": 3, "mask": "grass.png", )" +
             region + "}"},
        {"sway of a mask image", R"({"id": "s", "mode": "sway", "mask": "grass.png", "pivot": {"u": 0.5, "v": 1.2},
            "displacementPx": 5, "period": 8, )" + region + "}"},
        {"sway of a polygon", R"({"id": "p", "mode": "sway", "pivot": {"u": 0.5, "v": 0.9}, "displacementPx": 4,
            "period": 8, )" + region + ", " + polygon + "}"},
        {"drift", R"({"id": "d", "mode": "drift", "displacementPx": 3.3, "period": 6, )" + region + "}"},
        {"breath", R"({"id": "b", "mode": "breath", "displacementPx": 3, "cyclesPerLoop": 2, )" + region + "}"},
    };
}

struct Scene : WaterScene {
    Scene(double scale, bool inMemory) : WaterScene(160, 90) {
        still = rampStill(static_cast<int>(160 * scale), static_cast<int>(90 * scale), false);
        images["grass.png"] = rampStill(160, 90, true);
        caches.inMemory = inMemory;
    }
};

std::vector<std::uint8_t> frameOf(V2CpuPass& pass, const V2Zone& zone, double t) {
    const int w = static_cast<int>(zone.pixelSize.width), h = static_cast<int>(zone.pixelSize.height);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h, 0);
    pass.prepareFrame({t, {}, zone.pixelSize});
    pass.render({t, {}, zone.pixelSize}, pixels, w, {0, 0, w, h});
    std::vector<std::uint8_t> bytes(pixels.size() * 4);
    std::memcpy(bytes.data(), pixels.data(), bytes.size());
    return bytes;
}

TEST(MemoryZones, MakeNoGLObjectAndDrawTheFramesOfZonesBuiltOnTheDevice) {
    for (const ZoneCase& c : zoneCases())
        for (const double scale : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale));
            Scene onGL(scale, false), inMemory(scale, true);
            const V2ZoneRef reference = onGL.build(c.json, true, scale);
            const V2ZoneRef zone = inMemory.build(c.json, true, scale);
            ASSERT_TRUE(reference && zone);

            EXPECT_EQ(zone->device, nullptr);
            const auto glPass = std::dynamic_pointer_cast<V2WaterGlPass>(zone->glPass);
            ASSERT_TRUE(glPass);
            EXPECT_FALSE(glPass->pipeline || glPass->swayIntegratedPipeline || glPass->swayTurnsTexture);
            EXPECT_TRUE(zone->surfaces->isInMemory());
            const V2WaterSurface& water = test::waterOf(zone);
            for (const auto& texture : {zone->background, water.flow}) EXPECT_TRUE(texture && texture->isInMemory());
            EXPECT_TRUE(!zone->maskTexture || zone->maskTexture->isInMemory());
            EXPECT_TRUE(water.constants && water.constants->isInMemory() && water.polygon->isInMemory());
            EXPECT_TRUE(zone->cpuPassLookedUp);
            ASSERT_TRUE(zone->cpuPass) << "made at construction";

            // The mask: uploaded alike from an image, or computed where the GL pass renders it.
            const std::vector<std::uint8_t> referenceBytes = reference->maskTexture->readBytes();
            if (reference->maskTexture->pixelFormat() == gpu::PixelFormat::r32Float) {
                EXPECT_FALSE(zone->maskTexture);
                const auto plane = V2MaskPlane::of(*zone);
                ASSERT_TRUE(plane);
                ASSERT_EQ(plane->width(), reference->maskTexture->width());
                ASSERT_EQ(plane->height(), reference->maskTexture->height());
                std::vector<float> mask(referenceBytes.size() / 4), expected(mask.size());
                for (int y = 0; y < plane->height(); ++y)
                    plane->row(y, 0, plane->width(), mask.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(plane->width()));
                std::memcpy(expected.data(), referenceBytes.data(), referenceBytes.size());
                float most = 0;
                for (std::size_t i = 0; i < mask.size(); ++i) most = std::max(most, std::abs(mask[i] - expected[i]));
                EXPECT_LE(most, 1e-5f);
            } else {
                ASSERT_TRUE(zone->maskTexture);
                ASSERT_EQ(zone->maskTexture->pixelFormat(), reference->maskTexture->pixelFormat());
                EXPECT_EQ(zone->maskTexture->readBytes(), referenceBytes);
            }

            const auto referencePass = V2CpuPasses::make(*reference);
            ASSERT_TRUE(referencePass);
            // The masks agree within 1e-5: a displacement they scale may land across a step of
            // the sampling's sub-texel weights, a code at most.
            for (const double t : {0.37 * zone->period, 0.93 * zone->period + 0.05})
                EXPECT_LE(
                    maxChannelDifference(frameOf(*zone->cpuPass, *zone, t), frameOf(*referencePass, *reference, t)), 1)
                    << "t " << t;
        }
}

// A zone built in memory keeps its computed mask in compact form, not as a plane of floats (four
// bytes a pixel, 29 MB over the default theme's zones at 3840x2160): neither the zone nor the
// apply's caches hold a float texture, and the compact mask keeps little more than the values
// that are neither 0 nor 1. A mask image stays the R8 texture it was uploaded as.
TEST(MemoryZones, AZoneBuiltInMemoryHoldsNoPlaneOfFloatsOfItsMask) {
    for (const ZoneCase& c : zoneCases()) {
        SCOPED_TRACE(c.name);
        Scene inMemory(4, true);
        const V2ZoneRef zone = inMemory.build(c.json, true, 4);
        ASSERT_TRUE(zone && zone->cpuPass);
        const auto pixels = static_cast<std::size_t>(zone->pixelSize.width * zone->pixelSize.height);
        for (const auto& [key, texture] : inMemory.caches.textures)
            EXPECT_NE(texture->pixelFormat(), gpu::PixelFormat::r32Float) << key;
        if (zone->maskTexture) {
            EXPECT_EQ(zone->maskTexture->pixelFormat(), gpu::PixelFormat::r8Unorm);
            EXPECT_FALSE(zone->maskPlane);
        } else {
            ASSERT_TRUE(zone->maskPlane);
            const V2MaskPlane& plane = *zone->maskPlane;
            EXPECT_EQ(V2MaskPlane::of(*zone), zone->maskPlane);
            std::size_t fractional = 0;
            std::vector<float> row(static_cast<std::size_t>(plane.width()));
            for (int y = 0; y < plane.height(); ++y) {
                plane.row(y, 0, plane.width(), row.data());
                for (const float v : row) fractional += v != 0 && v != 1;
            }
            EXPECT_LT(plane.byteCount(), 4 * fractional + 160 * static_cast<std::size_t>(plane.height()))
                << fractional << " of " << pixels << " zone pixels fractional";
        }
    }
}

// The still copied into a surface in memory, row by row, as the tree's artwork layer shows it.
std::shared_ptr<gpu::Surface> backdropOf(const Image& still) {
    auto surface = gpu::Surface::makeInMemory(still.width(), still.height());
    for (int y = 0; y < still.height(); ++y)
        std::memcpy(surface->baseAddress() + surface->bytesPerRow() * static_cast<std::size_t>(y),
                    still.data() + still.bytesPerRow() * static_cast<std::size_t>(y), static_cast<std::size_t>(still.width()) * 4);
    return surface;
}

// A zone's background in memory is a view of the backdrop's rows, no copy; its CPU pass draws
// from it the very bytes it draws from a background cut from the still, at random times. The
// views' sizes give rows longer than the view (a padded backdrop) and a backdrop whose last row
// ends its memory, under a zone that reaches the still's right and bottom edges.
TEST(MemoryZones, ABackgroundViewingTheBackdropDrawsTheBytesOfACutOneAtRandomTimes) {
    std::vector<ZoneCase> cases = zoneCases();
    cases.push_back({"water at the still's bottom right corner", R"({"id": "w", "flow": {"size": 64}, "displacementPx": 4,
        "region": {"left": 0.4, "top": 0.5, "right": 1, "bottom": 1, "feather": 0.1}})"});
    std::mt19937 random(75);
    for (const ZoneCase& c : cases)
        for (const int width : {157, 160})
            for (const double scale : {1.0, 2.0}) {
                SCOPED_TRACE(std::string(c.name) + ", view " + std::to_string(width) + " at " + std::to_string(scale));
                const auto scene = [&] {
                    auto made = std::make_unique<Scene>(scale, true);
                    made->scene.viewSize.width = made->scene.artwork.width = width;
                    made->still = rampStill(static_cast<int>(width * scale), static_cast<int>(90 * scale), false);
                    return made;
                };
                const auto viewing = scene(), cutting = scene();
                cutting->still = viewing->still;
                viewing->backdrop = backdropOf(*viewing->still);
                const V2ZoneRef zone = viewing->build(c.json, true, scale), cut = cutting->build(c.json, true, scale);
                ASSERT_TRUE(zone && cut && zone->cpuPass && cut->cpuPass);
                ASSERT_TRUE(zone->background->isView());
                EXPECT_FALSE(cut->background->isView());
                const Rect& b = test::waterOf(zone).backgroundRect;
                EXPECT_EQ(zone->background->memoryBytes().data(),
                          viewing->backdrop->baseAddress() + viewing->backdrop->bytesPerRow() * static_cast<std::size_t>(b.y) +
                              4 * static_cast<std::size_t>(b.x));
                EXPECT_EQ(zone->background->readBytes(), cut->background->readBytes());
                std::uniform_real_distribution<double> time(0, 2 * zone->period);
                for (int i = 0; i < 6; ++i) {
                    const double t = time(random);
                    ASSERT_EQ(frameOf(*zone->cpuPass, *zone, t), frameOf(*cut->cpuPass, *cut, t)) << "t " << t;
                }
            }
}

// Only a backdrop that holds the still's bytes as they are is viewed: a still of another
// layout, or a backdrop of another size, gets its background cut.
TEST(MemoryZones, ABackdropThatDoesNotHoldTheStillAsItIsIsNotViewed) {
    Scene unpremultiplied(1, true), smaller(1, true);
    Image::Description d;
    d.width = 160;
    d.height = 90;
    d.bytesPerRow = 160 * 4;
    d.alphaInfo = AlphaInfo::first;
    unpremultiplied.still = Image::make(d, std::vector<std::uint8_t>(160 * 90 * 4, 200));
    unpremultiplied.backdrop = backdropOf(*unpremultiplied.still);
    smaller.backdrop = backdropOf(*rampStill(150, 90, false));
    for (Scene* scene : {&unpremultiplied, &smaller}) {
        const V2ZoneRef zone = scene->build(zoneCases().front().json, true, 1);
        ASSERT_TRUE(zone && zone->background);
        EXPECT_FALSE(zone->background->isView());
    }
}

// A zone of up to 20 frames a second keeps two memory surfaces (its front and the one it draws
// into); a faster one three, as every pool on the GL device does.
TEST(MemoryZones, ZonesOfTwentyFramesASecondOrFewerKeepTwoSurfaces) {
    const struct {
        double fps;
        std::size_t slots;
    } cases[] = {{10, 2}, {20, 2}, {24, 3}, {30, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fps);
        Scene inMemory(1, true), onGL(1, false);
        const std::string json = R"({"id": "w", "flow": {"size": 64}, "fps": )" + std::to_string(c.fps) + ", " + region + "}";
        const V2ZoneRef zone = inMemory.build(json, true, 1), reference = onGL.build(json, true, 1);
        ASSERT_TRUE(zone && reference);
        EXPECT_EQ(zone->surfaces->slots().size(), c.slots);
        EXPECT_EQ(reference->surfaces->slots().size(), 3u);
    }
}

// A zone its kind's CPU pass declines is built again for its GL pass, which the CPU backend
// reads back, without the apply's in-memory objects.
TEST(MemoryZones, AZoneTheCpuPassDeclinesIsBuiltForItsGLPass) {
    V2CpuPasses::add("water", [](const V2Zone&) { return std::unique_ptr<V2CpuPass>(); });
    Scene inMemory(1, true);
    const V2ZoneRef zone = inMemory.build(zoneCases().front().json, true, 1);
    V2CpuPasses::add("water", &V2WaterCpuPass::make);
    ASSERT_TRUE(zone);
    EXPECT_NE(zone->device, nullptr);
    EXPECT_TRUE(std::dynamic_pointer_cast<V2WaterGlPass>(zone->glPass)->pipeline);
    EXPECT_FALSE(zone->surfaces->isInMemory());
    EXPECT_FALSE(zone->background->isInMemory());
    EXPECT_FALSE(zone->cpuPass);
    for (const auto& [key, texture] : inMemory.caches.textures)
        EXPECT_TRUE(texture->isInMemory()) << key << ": the GL build keeps out of the in-memory caches";
}

// Heap bytes in use (the arenas' and the mappings of large blocks).
std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A CPU pass reads the zone's mask where the zone keeps it: the fixed-point form its kernels
// take is made a row at a time as it draws, not kept as a second plane of the whole mask (two
// bytes a pixel, 15 MB over the default theme's zones at 3840x2160). Its frames stay those of
// the zone's first pass.
TEST(MemoryZones, ACpuPassKeepsNoSecondPlaneOfTheMask) {
    for (const ZoneCase& c : zoneCases()) {
        SCOPED_TRACE(c.name);
        Scene inMemory(4, true);
        const V2ZoneRef zone = inMemory.build(c.json, true, 4);
        ASSERT_TRUE(zone && zone->cpuPass);
        const double t = 0.37 * zone->period;
        const std::vector<std::uint8_t> expected = frameOf(*zone->cpuPass, *zone, t);
        zone->cpuPass.reset();  // with what it alone held
        const std::size_t pixels = static_cast<std::size_t>(zone->pixelSize.width * zone->pixelSize.height);
        const std::size_t before = heapInUse();
        const std::unique_ptr<V2CpuPass> pass = V2CpuPasses::make(*zone);
        const std::size_t held = heapInUse() - before;
        ASSERT_TRUE(pass);
        // A mask image's bytes are read into a compact mask once (the zone keeps them as bytes):
        // that mask is the pass's own.
        const std::size_t read = zone->maskTexture ? 4 * pixels : 0;
        EXPECT_LT(held, read + pixels / 2) << pixels << " zone pixels";
        EXPECT_EQ(frameOf(*pass, *zone, t), expected);
    }
}

}  // namespace memory_zone
}  // namespace zorvik::testing
