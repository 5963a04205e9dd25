// The firefly zone: where an entry's zone lies, what it shares between displays, and that its
// frames reach its layer through the frame batch, alone and inside a tree built with firefly zones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <numbers>
#include <vector>

#include "base/dispatch.h"
#include "base/host_time.h"
#include "core/layertree/desktop_theme.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_firefly_scene.h"
#include "core/layertree/v2_layer_tree.h"
#include "core/layertree/v2_scene_resources.h"
#include "core/layertree/v2_zone_services.h"
#include "core/zones/firefly/v2_firefly_pass_gl.h"
#include "core/zones/v2_pass_cpu.h"
#include "core/zones/v2_frame_batch.h"
#include "core/zones/water/v2_water_surface.h"
#include "platform/gpu/device.h"
#include "platform/gpu/surface.h"
#include "platform/graphics/png_encode.h"
#include "platform/layers/layers_test_support.h"
#include "helpers/package_builder_v2.h"
#include "helpers/scene_motion.h"

namespace zorvik {
namespace {

// A 200 × 150 point view, 200 scene units across (one point per dp), a loop of 12 s.
V2Motion zoneMotion() { return test::sceneMotion({200, 150}, 200); }

SceneNode entry(double left, double top, double right, double bottom, double cyclesPerLoop = 2) {
    nlohmann::json e = {{"kind", "FIREFLY"}, {"count", 6},   {"seed", 41},           {"sizeDp", 4},
                        {"color", 16765040}, {"alpha", 0.9}, {"cyclesPerLoop", cyclesPerLoop},
                        {"region", {{"left", left}, {"top", top}, {"right", right}, {"bottom", bottom}}}};
    return SceneNode::decode(e.dump());
}

V2ZoneInputs inputs(const V2ZoneScene& scene, const SceneNode& node, double scale, V2ZoneCaches* caches,
                    const std::string& still = "still-1") {
    V2ZoneInputs in;
    in.scene = &scene;
    in.stillIdentity = still;
    in.firefly = &node;
    in.id = "fireflies-0";
    in.scale = scale;
    in.resources = caches;
    return in;
}

TEST(FireflyZone, ConstructionFollowsTheEntry) {
    const V2Motion m = zoneMotion();
    const V2ZoneScene scene = V2ZoneServices::zoneScene(m);
    struct Case {
        const char* name;
        double left, top, right, bottom;  // fractions of the artwork
        double scale;
        double cyclesPerLoop;
        bool zone;
        Rect pixelRect;  // backing pixels
        Rect frame;      // points
        double period;
    };
    const Case cases[] = {
        {"the region itself, no margin", 0.1, 0.2, 0.8, 0.9, 2, 2, true, {40, 60, 280, 210}, {20, 30, 140, 105}, 6},
        {"whole backing pixels outward", 0.1025, 0.2, 0.5, 0.5, 1, 1, true, {20, 30, 80, 45}, {20, 30, 80, 45}, 12},
        {"clipped to the view", 0.5, 0.5, 1.5, 1.5, 1, 3, true, {100, 75, 100, 75}, {100, 75, 100, 75}, 4},
        {"outside the view", 1.2, 0.2, 1.5, 0.5, 2, 1, false, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SceneNode node = entry(c.left, c.top, c.right, c.bottom, c.cyclesPerLoop);
        const V2ZoneRef zone = V2Zone::make(inputs(scene, node, c.scale, nullptr));
        ASSERT_EQ(zone != nullptr, c.zone);
        if (!zone) continue;
        EXPECT_EQ(zone->mode, "firefly");
        EXPECT_EQ(zone->id, "fireflies-0");
        EXPECT_EQ(zone->pixelRect, c.pixelRect);
        EXPECT_EQ(zone->pixelSize, c.pixelRect.size());
        EXPECT_EQ(zone->layer->frame(), c.frame);
        EXPECT_EQ(zone->layer->contentsScale(), c.scale);
        EXPECT_FALSE(zone->layer->isOpaque());
        EXPECT_DOUBLE_EQ(zone->period, c.period);
        EXPECT_EQ(zone->fps, 24);
        EXPECT_FALSE(V2WaterSurface::of(*zone));  // no displacement, foam or light of its own
        ASSERT_TRUE(std::dynamic_pointer_cast<V2FireflyPass>(zone->glPass));
        ASSERT_TRUE(zone->modelAs<V2FireflyModel>());
        EXPECT_EQ(zone->modelAs<V2FireflyModel>()->count(), 6);
        EXPECT_EQ(zone->diagnostics()["metalFireflyCount"], 6);
        EXPECT_TRUE(std::dynamic_pointer_cast<V2FireflyPass>(zone->glPass)->pipeline());
        EXPECT_EQ(zone->surfaces->slots().size(), 3u);
        // The speed bound: the bob's sweep across the whole region (points wide, the part off the
        // view included), never below a pixel a second.
        const double width = 200 * (c.right - c.left);
        EXPECT_NEAR(zone->contentSpeed,
                    std::max(2 * std::numbers::pi * 0.04 * c.scale * width * c.cyclesPerLoop / 12, 1.0), 1e-9);
        // A 1 × 1 placeholder background; no mask.
        EXPECT_EQ(zone->background->width(), 1);
        EXPECT_FALSE(zone->maskTexture);
    }
    // The water-type constructor hands a firefly node on to the firefly zone.
    const SceneNode node = entry(0.1, 0.2, 0.8, 0.9);
    const V2ZoneRef zone = V2Zone::initSpec(inputs(scene, node, 2, nullptr));
    ASSERT_TRUE(zone);
    EXPECT_EQ(zone->mode, "firefly");
}

TEST(FireflyZone, EqualDisplaysShareOnePoolAndPass) {
    const V2Motion m = zoneMotion();
    const V2ZoneScene scene = V2ZoneServices::zoneScene(m);
    const SceneNode node = entry(0.1, 0.2, 0.8, 0.9);
    V2SceneResources resources;
    const V2ZoneRef a = V2Zone::make(inputs(scene, node, 2, &resources));
    const V2ZoneRef b = V2Zone::make(inputs(scene, node, 2, &resources));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->surfaces, b->surfaces);
    EXPECT_EQ(a->glPass, b->glPass);
    EXPECT_NE(a->layer, b->layer);
    ASSERT_EQ(resources.fireflyPasses.size(), 1u);
    ASSERT_EQ(resources.zoneSurfaces.size(), 1u);
    // The pass sits under the pool's key.
    EXPECT_EQ(resources.fireflyPasses.begin()->first, resources.zoneSurfaces.begin()->first);
    EXPECT_EQ(resources.fireflyPasses.begin()->first, "still-1:fireflies-0:40.0,60.0,280.0,210.0:2.0");
    // Each zone keeps the frame it showed last: a slot for every zone beside the pool's own.
    const std::size_t slots = a->surfaces->slots().size();
    EXPECT_EQ(V2Zone::make(inputs(scene, node, 2, &resources))->surfaces, a->surfaces);
    EXPECT_EQ(a->surfaces->slots().size(), slots + 1);

    // Another still, scale or id is another key; without resources nothing is shared.
    const V2ZoneRef otherStill = V2Zone::make(inputs(scene, node, 2, &resources, "still-2"));
    const V2ZoneRef otherScale = V2Zone::make(inputs(scene, node, 1, &resources));
    EXPECT_NE(otherStill->glPass, a->glPass);
    EXPECT_NE(otherScale->surfaces, a->surfaces);
    EXPECT_EQ(resources.fireflyPasses.size(), 3u);
    const V2ZoneRef lone = V2Zone::make(inputs(scene, node, 2, nullptr));
    EXPECT_NE(lone->glPass, a->glPass);
    EXPECT_NE(lone->surfaces, a->surfaces);
}

// Through the frame batch like every zone: the frame it publishes to its layer is the firefly
// pass's frame of the entry at that time.
TEST(FireflyZone, TheFrameBatchPublishesThePassFrameToTheLayer) {
    MainQueue::shared().adoptCurrentThread();
    const V2Motion m = zoneMotion();
    const V2ZoneScene scene = V2ZoneServices::zoneScene(m);
    const SceneNode node = entry(0.1, 0.2, 0.8, 0.9);
    const V2ZoneRef zone = V2Zone::make(inputs(scene, node, 2, nullptr));
    ASSERT_TRUE(zone);
    auto batch = V2FrameBatch::make();
    const double t = 1.7;
    ASSERT_TRUE(batch->submit({{zone, t}}, true, true, {}));
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return batch->inFlight() == 0 && zone->publishedTime.has_value(); }, 20));
    EXPECT_EQ(zone->publishedTime, t);
    const auto* shown = zone->layer->contents().surface();
    ASSERT_TRUE(shown && *shown);
    const auto published = (*shown)->texture()->readBytes();

    const V2FireflyPass pass(fireflyPassScene(m, node), node, gpu::sharedDevice(), 2, zone->pixelRect);
    auto target = gpu::sharedDevice()->makeTexture({gpu::TextureType::texture2D, gpu::PixelFormat::bgra8Unorm,
                                                    (*shown)->width(), (*shown)->height(), 1,
                                                    gpu::shaderRead | gpu::renderTarget});
    auto commands = gpu::sharedDevice()->makeCommandBuffer();
    ASSERT_TRUE(pass.encode(*commands, target, nullptr, 0, t));
    commands->commit();
    commands->waitUntilCompleted();
    const auto expected = target->readBytes();
    EXPECT_EQ(published, expected);
    EXPECT_GT(*std::max_element(expected.begin(), expected.end()), 100);
    MainQueue::shared().runUntil([&] { return batch->inFlight() == 0; }, 20);
}

// A night-blue master darkening downward, on which the glows stand out.
Bytes nightPNG(int width, int height) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = 10;
            p[1] = static_cast<std::uint8_t>(20 + (x / 8) % 2 * 6);  // faint stripes: any shift shows
            p[2] = static_cast<std::uint8_t>(90 - y / 3);
            p[3] = 255;
        }
    return encodePNGFromRGBA(width, height, rgba.data(), static_cast<std::size_t>(width) * 4);
}

constexpr int kTreeWidth = 320, kTreeHeight = 180;

// A version-2 scene with a flightless firefly entry and a flying one, over the night master.
struct FireflyTheme {
    test::V2PackageBuilder builder;
    std::shared_ptr<const DesktopTheme> theme;

    FireflyTheme() {
        builder.document["loopSeconds"] = 6;
        builder.document["period"] = 6;
        builder.document["referenceWidth"] = kTreeWidth;  // one point per dp
        builder.addAsset("master.png", nightPNG(kTreeWidth, kTreeHeight), kTreeWidth, kTreeHeight, "png");
        builder.useAsMaster("master.png");
        builder.document["particles"] = nlohmann::json::array(
            {{{"kind", "FIREFLY"}, {"count", 12}, {"seed", 77}, {"sizeDp", 6}, {"color", 0xffd8ff7a}, {"alpha", 0.9},
              {"cyclesPerLoop", 1}, {"region", {{"left", 0.1}, {"top", 0.3}, {"right", 0.9}, {"bottom", 0.95}}}},
             {{"kind", "FIREFLY"}, {"count", 3}, {"seed", 78}, {"sizeDp", 4}, {"color", 0xffe8ff9a}, {"alpha", 0.7},
              {"flight", 0.05}, {"flightCycles", 1},
              {"region", {{"left", 0.1}, {"top", 0.1}, {"right", 0.9}, {"bottom", 0.5}}}}});
        builder.write();
        theme = DesktopTheme::load(builder.directory(), "test-theme");
    }

    // The theme's tree built with firefly zones on the given caches.
    std::shared_ptr<V2LayerTree> tree(V2SceneResources& resources, V2LayerTree::Arguments* arguments = nullptr) const {
        V2LayerTree::Arguments a;
        a.theme = theme;
        a.still = V2LayerTree::stillImage(*theme, false, kTreeWidth, kTreeHeight, 1);
        a.resources = &resources;
        a.width = kTreeWidth;
        a.height = kTreeHeight;
        a.epoch = hostTime();
        a.metalFireflyZones = true;
        a.services = V2ZoneServices::standard();
        if (arguments) *arguments = a;
        return V2LayerTree::make(a);
    }
};

// A version-2 scene whose flightless firefly entry becomes a zone once the tree is built with
// firefly zones: the tree builds, and its zone plays through the batch over the painting.
TEST(FireflyZone, ATreeWithFireflyZonesPlaysAFlightlessEntry) {
    V2Diagnostics::resetAll();
    constexpr int width = kTreeWidth, height = kTreeHeight;
    const FireflyTheme scene;
    V2SceneResources resources;
    V2LayerTree::Arguments a;
    const auto tree = scene.tree(resources, &a);
    ASSERT_EQ(tree->zones().size(), 1u);
    const V2ZoneRef zone = tree->zones()[0];
    EXPECT_EQ(zone->id, "fireflies-0");
    EXPECT_EQ(zone->mode, "firefly");
    EXPECT_EQ(tree->metalFireflies(), 12);
    EXPECT_EQ(tree->flyingFireflies(), 3);  // the flying entry stays with its layers
    EXPECT_EQ(zone->layer->superlayer(), tree->frontContainer());
    EXPECT_EQ(resources.fireflyPasses.size(), 1u);

    const LayerRef host = layertest::makeHost(width, height);
    host->addSublayer(tree->root());
    const V2ZoneServices::Submit submit = a.services.makeFrameBatch();
    const auto frameAt = [&](double t) {
        tree->pause(t);
        EXPECT_TRUE(submit({{zone, t}}, true, false, {}));
        EXPECT_TRUE(MainQueue::shared().runUntil([&] { return zone->publishedTime == t; }, 20));
        return layertest::render(*host, width, height, hostTime());
    };
    const ImageRef first = frameAt(1), later = frameAt(2.5), again = frameAt(7);
    writePNG(testing::TempDir() + "firefly_tree.png", *later);
    // The fireflies move, and a loop later the frame is the same.
    EXPECT_GT(layertest::differingBytes(*first, *later), 500);
    EXPECT_EQ(layertest::differingBytes(*first, *again), 0);
    // Where the glows are, the night is lit: some pixels of the zone are far greener than the
    // painting's.
    int lit = 0;
    for (int y = int(0.3 * height); y < int(0.95 * height); ++y)
        for (int x = int(0.1 * width); x < int(0.9 * width); ++x) {
            const auto p = layertest::pixelAt(*later, x, y);
            lit += p.g > 120;
        }
    EXPECT_GT(lit, 10);
}

// On the CPU backend (caches in memory) the zone and its pass are made in memory for the kind's
// CPU pass: a tree with a firefly zone plays without ever opening the GL device, checked in a
// process of its own since any other test of this program may have opened it. The pass made in
// memory holds the very sprites and constants of one made on the device: the CPU pass draws the
// same bytes from either.
TEST(FireflyZone, OnTheCpuBackendATreeWithAFireflyZoneOpensNoDevice) {
    V2Diagnostics::resetAll();
    MainQueue::shared().adoptCurrentThread();
    const FireflyTheme scene;
    const double t = 2.5;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int status = 0;
            try {
                V2SceneResources resources;
                resources.inMemory = true;
                V2LayerTree::Arguments a;
                const auto tree = scene.tree(resources, &a);
                const V2ZoneRef zone = tree->zones().size() == 1 ? tree->zones()[0] : nullptr;
                const V2ZoneServices::Submit submit = a.services.makeFrameBatch();
                if (!zone || !zone->surfaces->isInMemory() || !submit({{zone, t}}, true, false, {}) ||
                    !MainQueue::shared().runUntil([&] { return zone->publishedTime == t; }, 20)) {
                    std::fprintf(stderr, "the firefly zone did not play from memory\n");
                    status = 2;
                } else {
                    // The published frame holds the lit glows.
                    const ImageRef shown = (*zone->layer->contents().surface())->makeImage();
                    int brightest = 0;
                    for (int y = 0; y < shown->height(); ++y)
                        for (int x = 0; x < shown->width() * 4; ++x) brightest = std::max<int>(brightest, shown->row(y)[x]);
                    if (brightest < 100) {
                        std::fprintf(stderr, "the published frame is dark\n");
                        status = 4;
                    }
                }
                if (gpu::sharedDeviceExists()) {
                    std::fprintf(stderr, "a GL device was opened\n");
                    status = 3;
                }
            } catch (const std::exception& error) {
                std::fprintf(stderr, "%s\n", error.what());
                status = 5;
            }
            std::_Exit(status);
        },
        ::testing::ExitedWithCode(0), "");

    V2SceneResources memory, device;
    memory.inMemory = true;
    const auto inMemory = scene.tree(memory), onDevice = scene.tree(device);
    ASSERT_EQ(inMemory->zones().size(), 1u);
    ASSERT_EQ(onDevice->zones().size(), 1u);
    const V2Zone& a = *inMemory->zones()[0];
    const V2Zone& b = *onDevice->zones()[0];
    EXPECT_TRUE(a.surfaces->isInMemory());
    EXPECT_TRUE(a.modelAs<V2FireflyModel>()->texture()->isInMemory());
    EXPECT_FALSE(b.modelAs<V2FireflyModel>()->texture()->isInMemory());
    ASSERT_EQ(a.pixelSize, b.pixelSize);
    const int width = static_cast<int>(a.pixelSize.width), height = static_cast<int>(a.pixelSize.height);
    const auto cpuFrame = [&](const V2Zone& zone) {
        const std::unique_ptr<V2CpuPass> pass = V2CpuPasses::make(zone);
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
        if (pass) pass->render({t, {}, zone.pixelSize}, pixels, width, {0, 0, width, height});
        return pixels;
    };
    const std::vector<std::uint32_t> fromMemory = cpuFrame(a);
    EXPECT_EQ(fromMemory, cpuFrame(b));
    EXPECT_GT(std::count_if(fromMemory.begin(), fromMemory.end(), [](std::uint32_t p) { return p != 0; }), 100);
}

}  // namespace
}  // namespace zorvik
