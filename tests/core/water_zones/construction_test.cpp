// Building water-type zones from their nodes: parameters, rectangle, content buffers and the
// resources they share.

#include <gtest/gtest.h>

#include "core/json/v2_validation.h"
#include "core/simulations/scene_noise.h"
#include "core/zones/water/v2_water_pass_gl.h"
#include "core/zones/water/v2_zone_content.h"
#include "water_zone_support.h"
#include "helpers/water_surface.h"

namespace zorvik::testing {
namespace {

// The zone's rectangle in view fractions, shared by every node() below; on a 64 × 48 view it
// covers points 16…48 across and 12…36 down.
const char* region = R"("region": {"left": 0.25, "top": 0.25, "right": 0.75, "bottom": 0.75})";

// Wraps the given members after the region into one JSON object; an empty string adds no comma, so
// node("") is just {"region": …}, which the version 1 test uses as its legacy node.
std::string node(const std::string& members) { return std::string("{") + region + (members.empty() ? "" : ", ") + members + "}"; }

TEST(WaterZoneConstruction, ParametersFollowTheNode) {
    // One expectation per node: motion is set as the scene's motionTuning, and the other fields
    // are what the built zone and its water surface must report.
    struct Case {
        const char* name;
        std::string json;
        double motion;
        std::string mode, id;
        double fps, maximumDisplacement, period;
        bool lightOnly;
    };
    // Cases without "period" expect 12 and those without "fps" expect 30. "displacementPx": 10
    // under tuning 0.6 expects 6, so the displacement is multiplied by the tuning. The mode text
    // "Water" is kept as written, yet the zone still has a water surface.
    const std::vector<Case> cases = {
        {"defaults", node(R"("flow": {"size": 64})"), 1, "water", "water", 30, 1.5, 12, false},
        {"other mode text is water", node(R"("id": "w", "mode": "Water", "fps": 12, "flow": {"size": 64})"), 1, "Water", "w", 12, 1.5, 12, false},
        {"motion tuning scales displacement", node(R"("id": "w", "displacementPx": 10, "flow": {"size": 64})"), 0.6, "water", "w", 30, 6, 12, false},
        {"light only", node(R"("id": "w", "displacementPx": 0, "flicker": {"amount": 0.2}, "flow": {"size": 64})"), 1, "water", "w", 30, 0, 12, true},
        {"foam is not light only", node(R"("id": "w", "displacementPx": 0, "flicker": {"amount": 0.2}, "foam": [{"count": 1}], "flow": {"size": 64})"), 1, "water", "w", 30, 0, 12, false},
        {"own period", node(R"("id": "w", "period": 24, "flow": {"size": 64})"), 1, "water", "w", 30, 1.5, 24, false},
        {"breath runs on the loop", node(R"("id": "b", "mode": "breath", "displacementPx": 4, "period": 30)"), 1, "breath", "b", 30, 4, 12, false},
        {"drift runs on its period", node(R"("id": "d", "mode": "drift", "displacementPx": 10, "period": 6)"), 0.6, "drift", "d", 30, 6, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own scene, so its motionTuning and caches start fresh.
        WaterScene w;
        w.scene.motionTuning = c.motion;
        const V2ZoneRef zone = w.build(c.json);
        ASSERT_TRUE(zone);
        EXPECT_EQ(zone->mode, c.mode);
        EXPECT_EQ(zone->id, c.id);
        EXPECT_EQ(zone->fps, c.fps);
        // mode, id, fps and period are read from the zone itself, while maximumDisplacement and
        // lightOnly come from its water surface.
        const V2WaterSurface& water = test::waterOf(zone);
        EXPECT_DOUBLE_EQ(water.maximumDisplacement, c.maximumDisplacement);
        EXPECT_DOUBLE_EQ(zone->period, c.period);
        EXPECT_EQ(water.lightOnly, c.lightOnly);
        // In the drift case the displacement reads 6 under tuning 0.6, while the drift's own
        // amplitude stays at the raw displacementPx of 10.
        if (water.drift) {
            EXPECT_EQ(water.drift->amplitude, 10);  // drifts are never tuned
        }
    }
}

TEST(WaterZoneConstruction, BreathSighAndNoZoneCases) {
    WaterScene w;
    // Without sighAt the breath spec holds -1; an explicit 0 is kept as 0, so 0 is not read as
    // missing.
    EXPECT_EQ(test::waterOf(w.build(node(R"("mode": "breath")"))).breathSpec->sighAt, -1);
    EXPECT_EQ(test::waterOf(w.build(node(R"("mode": "breath", "sighAt": 0)"))).breathSpec->sighAt, 0);
    // A region outside the view, and the null node, are no zone and no error.
    EXPECT_FALSE(w.build(R"({"region": {"left": 2, "top": 2, "right": 3, "bottom": 3}, "flow": {"size": 64}})"));
    EXPECT_FALSE(w.build(SceneNode()));
}

TEST(WaterZoneConstruction, RefusalsAndTheFactory) {
    WaterScene w;
    const SceneNode missingFlow = SceneNode::decode(node(R"("id": "nowhere")"));
    // A water node with no flow member, and no flow data under its id, is refused with MotionError
    // rather than built without a flow.
    EXPECT_THROW(w.build(missingFlow), MotionError);
    // Registers only 100 bytes under "short", and the next node asks for a 64 × 64 flow; the build
    // throws on that mismatch.
    w.flowData["short"] = Bytes(100);
    EXPECT_THROW(w.build(node(R"("id": "short", "flow": {"size": 64})")), MotionError);

    const SceneNode field = SceneNode::decode(node(R"("id": "f", "mode": "field")"));
    // The inputs are filled by hand so that V2Zone::make is called directly.
    V2ZoneInputs in;
    in.scene = &w.scene;
    in.still = w.still;
    in.spec = &field;
    // The factory sends a field node to the field constructor, which reads it as a field entry.
    EXPECT_THROW(V2Zone::make(in), ManifestV2Error);
    // Without a spec the factory builds the scene's legacy water node.
    in.spec = nullptr;
    // make reads the scene's legacyWater node; addFlow gives its id "legacy" the flow data the
    // build needs.
    w.scene.legacyWater = SceneNode::decode(node(R"("id": "legacy", "flow": {"size": 64})"));
    w.addFlow("legacy");
    const V2ZoneRef legacy = V2Zone::make(in);
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->id, "legacy");
}

TEST(WaterZoneConstruction, RectangleCarriesTheMarginInBackingPixels) {
    // A 64 × 48 view over a 128 × 96 still; the build below uses no shared resources and scale 2,
    // so one point is two backing pixels.
    WaterScene w(64, 48);
    w.still = patternStill(128, 96);
    const V2ZoneRef zone = w.build(node(R"("displacementPx": 2, "flow": {"size": 64})"), false, 2);
    ASSERT_TRUE(zone);
    // Region (16, 12, 32, 24) points grown by (2 + 1) / 2 points, times scale 2.
    EXPECT_EQ(zone->pixelRect, (Rect{29, 21, 70, 54}));
    // The layer frame stays in points, with the 1.5 margin on each side: 16 − 1.5 = 14.5, 12 − 1.5
    // = 10.5, 32 + 3 = 35, 24 + 3 = 27. Doubling these gives the pixel rectangle above.
    EXPECT_EQ(zone->layer->frame(), (Rect{14.5, 10.5, 35, 27}));
    EXPECT_TRUE(zone->layer->isOpaque());
    // The background reaches ceil(2) + 1 further, inside the still.
    EXPECT_EQ(test::waterOf(zone).backgroundRect, (Rect{26, 18, 76, 60}));
}

TEST(WaterZoneContent, EmptyBuffersHoldOneZeroElement) {
    WaterScene w;
    const V2ZoneRef zone = w.build(node(R"("flow": {"size": 64})"));
    const V2WaterSurface& water = test::waterOf(zone);
    // A node without elements or foam still gets buffers holding one zeroed element: four floats
    // each for elements and foam, two for the polygon, so none is empty.
    for (const auto& buffer : {water.elements, water.foam}) EXPECT_EQ(floats(buffer), std::vector<float>(4, 0));
    EXPECT_EQ(floats(water.polygon), std::vector<float>(2, 0));
    EXPECT_EQ(water.foamTiles->length(), 8u);
    EXPECT_EQ(water.foamIndex->length(), 4u);
    // The constants buffer has a fixed length. The lanes checked next are zero when the node gives
    // no glint, flicker or flowMotion members.
    EXPECT_EQ(water.constants->length(), 192u);
    for (auto [row, lane] : {std::pair{6, 1}, {6, 2}, {6, 3}, {7, 2}, {8, 2}}) EXPECT_EQ(constant(*zone, row, lane), 0);
    EXPECT_EQ(constant(*zone, 3, 3), 0);  // ellipse mask
    EXPECT_FLOAT_EQ(constant(*zone, 6, 0), 0.09f);
}

TEST(WaterZoneContent, ConstantRowsFromTheNode) {
    WaterScene w;
    // Tuning 1.4 applies to this build, so each expected value is what the node's member becomes
    // under it.
    w.scene.motionTuning = 1.4;
    const V2ZoneRef zone = w.build(node(R"("glint": {"amount": 0.5}, "flicker": {"amount": 0.1, "cycles": [1, "x"]},
        "flowMotion": {"cyclesX": 2}, "flow": {"size": 64})"));
    EXPECT_FLOAT_EQ(constant(*zone, 9, 0), 0.25f);  // the glint cap
    // The flicker cycles [1, "x"] fill lanes 2 and 3 of row 10 in list order; the number 1 is kept
    // as given.
    EXPECT_EQ(constant(*zone, 10, 2), 1);
    EXPECT_EQ(constant(*zone, 10, 3), 11);  // not a number: the default
    EXPECT_EQ(constant(*zone, 11, 0), 17);
    // flowMotion's cyclesX arrives unchanged in lane 0 of row 8.
    EXPECT_EQ(constant(*zone, 8, 0), 2);
    EXPECT_EQ(constant(*zone, 11, 2), 12);

    const V2ZoneRef breath = w.build(node(R"("mode": "breath", "mask": {"polygon": [{"u": 0.3, "v": 0.3}, {"u": 0.7, "v": 0.3},
        {"u": 0.5, "v": 0.7}], "featherPx": 4})"));
    EXPECT_EQ(constant(*breath, 3, 0), 3);
    EXPECT_EQ(constant(*breath, 3, 3), 3);  // the region ramp, whatever the polygon
    EXPECT_EQ(constant(*breath, 6, 1), 3);
    EXPECT_FLOAT_EQ(constant(*breath, 6, 0), 4);  // featherPx in backing pixels (master 64 wide)
    EXPECT_EQ(constant(*breath, 4, 3), -1);
}

TEST(WaterZoneContent, FoamCrestsFollowTheirSeeds) {
    // Content is built straight from its inputs, with no scene; the node, the artwork rectangle
    // and the pixel rectangle are the only inputs set.
    V2ZoneContent::Inputs in;
    const SceneNode z = SceneNode::decode(R"({"foam": [{"count": 3, "seed": 2, "lengthDp": 10, "alpha": 1,
        "region": {"left": 0, "top": 0, "right": 1, "bottom": 1}}]})");
    in.node = &z;
    in.artwork = {0, 0, 100, 100};
    in.pixelRect = {0, 0, 100, 100};
    const V2ZoneContent c = V2ZoneContent::build(in);
    ASSERT_EQ(c.foamCount, 3);
    // Each crest takes 16 floats. For the node's seed 2, crest j is expected to draw from its own
    // SceneNoise seeded 106 + 19·j, so crests 0, 1 and 2 use seeds 106, 125 and 144.
    for (int j = 0; j < 3; ++j) {
        SceneNoise noise(static_cast<std::uint64_t>(106 + 19 * j));
        const double u1 = noise.next(), u2 = noise.next(), u3 = noise.next();
        // The first two draws, times the 100-pixel rectangle, give the crest's centre, which the
        // tile test also reads this way. The third draw is stored as drawn.
        EXPECT_FLOAT_EQ(c.foam[static_cast<std::size_t>(16 * j)], static_cast<float>(100 * u1));
        EXPECT_FLOAT_EQ(c.foam[static_cast<std::size_t>(16 * j + 1)], static_cast<float>(100 * u2));
        EXPECT_FLOAT_EQ(c.foam[static_cast<std::size_t>(16 * j + 2)], static_cast<float>(u3));
    }
}

TEST(WaterZoneContent, CrestAtTheTopOfItsRegionAndFoamTuning) {
    // A region of no height puts every crest at its top: depth 0.
    const SceneNode z = SceneNode::decode(R"({"foam": [{"count": 1, "lengthDp": 10, "alpha": 0.5,
        "region": {"left": 0, "top": 0.5, "right": 1, "bottom": 0.5}}]})");
    // Runs the same node at full foam tuning and at zero. The expected widths scale by k =
    // √max(tuning, 0.1), so tuning 0 gives k ≈ 0.316, not 0, and foam[8] ≈ 0.696 rather than 2.2.
    for (double tuning : {1.0, 0.0}) {
        V2ZoneContent::Inputs in;
        in.node = &z;
        in.artwork = {0, 0, 100, 100};
        in.pixelRect = {0, 0, 100, 100};
        in.foamTuning = tuning;
        const V2ZoneContent c = V2ZoneContent::build(in);
        // The node has no seed, so the expected draws come from SceneNoise(0). The first three are
        // skipped, and the fourth scales lengthDp.
        SceneNoise noise(0);
        for (int i = 0; i < 3; ++i) noise.next();
        const double u4 = noise.next();
        const double k = std::sqrt(std::max(tuning, 0.1));
        // For a draw u4 = 0.5 this would be (0.6 + 0.4) · 10 · 0.45 = 4.5. It depends only on the
        // draw and lengthDp, not on the tuning.
        EXPECT_FLOAT_EQ(c.foam[4], static_cast<float>((0.6 + 0.8 * u4) * 10 * 0.45));
        EXPECT_FLOAT_EQ(c.foam[8], static_cast<float>(2.2 * k));
        EXPECT_FLOAT_EQ(c.foam[9], static_cast<float>(1.0 * k));
        if (tuning == 0) {
            EXPECT_EQ(c.foam[6], 0);  // no opacity
        }
    }
}

TEST(WaterZoneContent, TilesListEveryCrestThatCanReachThem) {
    // Twenty crests over a 200 × 100 rectangle give a grid of 32-pixel tiles 7 columns wide and 4
    // rows high, since 100 / 32 rounds up to 4.
    const SceneNode z = SceneNode::decode(R"({"foam": [{"count": 20, "seed": 9, "lengthDp": 30, "glide": 0.1, "alpha": 1,
        "region": {"left": 0, "top": 0, "right": 1, "bottom": 1}}]})");
    V2ZoneContent::Inputs in;
    in.node = &z;
    in.artwork = {0, 0, 200, 100};
    in.pixelRect = {0, 0, 200, 100};
    const V2ZoneContent tiled = V2ZoneContent::build(in);
    EXPECT_EQ(tiled.constants[34], 7);  // ceil(200 / 32) columns
    // foamTiles holds two entries per tile, an offset into foamIndex and a count, which is how the
    // loop below walks it: 2 · 7 · 4 = 56 entries.
    ASSERT_EQ(tiled.foamTiles.size(), 2u * 7 * 4);
    // With tiling turned off, the column count in constants[34] reads 0.
    in.foamTiles = false;
    EXPECT_EQ(V2ZoneContent::build(in).constants[34], 0);
    // Each crest is listed in the tile of its centre, and lists keep crest order.
    for (int i = 0; i < tiled.foamCount; ++i) {
        // A crest's tile is its centre divided by 32. A centre at (70, 40), for example, is column
        // 2, row 1, so tile 1 · 7 + 2 = 9.
        const auto col = static_cast<std::size_t>(tiled.foam[16 * i] / 32), row = static_cast<std::size_t>(tiled.foam[16 * i + 1] / 32);
        const std::size_t tile = row * 7 + col;
        const auto begin = tiled.foamIndex.begin() + tiled.foamTiles[2 * tile];
        const auto end = begin + tiled.foamTiles[2 * tile + 1];
        EXPECT_NE(std::find(begin, end, static_cast<std::uint32_t>(i)), end);
        EXPECT_TRUE(std::is_sorted(begin, end));
    }
}

TEST(WaterZoneResources, ASecondZoneSharesEverythingButItsLayerAndBuffers) {
    WaterScene w;
    const std::string json = node(R"("id": "w", "flow": {"size": 64}, "foam": [{"count": 2, "lengthDp": 5, "alpha": 1}])");
    // Both zones are built with shared resources in the same scene, so the second finds the
    // first's pool, textures and pipeline in w.caches.
    const V2ZoneRef a = w.build(json, true), b = w.build(json, true);
    EXPECT_EQ(a->surfaces, b->surfaces);
    EXPECT_EQ(a->background, b->background);
    EXPECT_EQ(test::waterOf(a).flow, test::waterOf(b).flow);
    EXPECT_EQ(a->maskTexture, b->maskTexture);
    EXPECT_EQ(std::dynamic_pointer_cast<V2WaterGlPass>(a->glPass)->pipeline,
              std::dynamic_pointer_cast<V2WaterGlPass>(b->glPass)->pipeline);
    EXPECT_NE(a->layer, b->layer);
    // Each per-zone buffer is reached through a member pointer and must be a distinct object in
    // each of the two zones.
    for (auto member : {&V2WaterSurface::constants, &V2WaterSurface::elements, &V2WaterSurface::foam,
                        &V2WaterSurface::foamTiles, &V2WaterSurface::foamIndex, &V2WaterSurface::polygon})
        EXPECT_NE(test::waterOf(a).*member, test::waterOf(b).*member);
    // One pool and three textures after two builds show that the second build added nothing to the
    // caches.
    EXPECT_EQ(w.caches.zoneSurfaces.size(), 1u);
    EXPECT_EQ(w.caches.textures.size(), 3u);  // background, flow, pre-rendered mask
    // Each zone showing the pool keeps a front of its own: one slot more per zone.
    const std::size_t slots = a->surfaces->slots().size();
    const V2ZoneRef third = w.build(json, true);
    EXPECT_EQ(third->surfaces, a->surfaces);
    EXPECT_EQ(a->surfaces->slots().size(), slots + 1);

    // Without resources nothing is shared.
    const V2ZoneRef c = w.build(json, false);
    EXPECT_NE(c->surfaces, a->surfaces);
    EXPECT_NE(test::waterOf(c).flow, test::waterOf(a).flow);
}

// The record answers from the zone's water surface: its motion sample, how far its content moves
// and its diagnostic figures, each figure in the place the diagnostics always gave it. Without a
// surface the record answers at rest, and only its content speed bounds a change.
TEST(WaterZoneConstruction, TheRecordAnswersFromItsSurface) {
    struct Case {
        const char* name;
        std::string json;
    };
    // The cases are a mode named like no kind, then sway, drift and breath. The loop checks each
    // one against whichever of pose, drift and breathSpec its surface has.
    const std::vector<Case> cases = {
        {"water of a mode no kind has", node(R"("id": "w", "mode": "Water", "displacementPx": 3, "flow": {"size": 64})")},
        {"sway", node(R"("id": "s", "mode": "sway", "pivot": {"u": 0.5, "v": 0.9}, "displacementPx": 4, "period": 5)")},
        {"drift", node(R"("id": "d", "mode": "drift", "displacementPx": 10, "period": 6)")},
        {"breath", node(R"("id": "b", "mode": "breath", "displacementPx": 4, "cyclesPerLoop": 2)")},
    };
    const std::vector<std::string> keys = {"swayAmplitudeRadians", "swayRadiusBackingPixels",
                                           "maxDisplacementBackingPixels"};
    // For each key, counts the members of d that come before it, or gives d.size() for a missing
    // key. Comparing two results therefore checks that the keys sit in the same places.
    const auto positions = [&](const nlohmann::ordered_json& d) {
        std::vector<std::ptrdiff_t> at;
        for (const std::string& key : keys) {
            std::ptrdiff_t i = 0;
            for (auto it = d.begin(); it != d.end() && it.key() != key; ++it) ++i;
            at.push_back(i);
        }
        return at;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaterScene w;
        const V2ZoneRef zone = w.build(c.json);
        ASSERT_TRUE(zone);
        const V2WaterSurface& water = test::waterOf(zone);
        const nlohmann::ordered_json d = zone->diagnostics();
        // Exact equality: each figure must be the surface's field itself.
        EXPECT_EQ(d["swayAmplitudeRadians"].get<double>(), water.swayAmplitude);
        EXPECT_EQ(d["swayRadiusBackingPixels"].get<double>(), water.swayRadiusBacking);
        EXPECT_EQ(d["maxDisplacementBackingPixels"].get<double>(), water.maximumDisplacement);
        EXPECT_GT(water.maximumDisplacement, 0);
        for (const double t : {0.7, 2.9}) {
            const nlohmann::ordered_json sample = zone->motionSample(t);
            // Each sample field is 0 when the surface lacks the matching part. The breath field is
            // the amplitude times breathWave at the same t.
            EXPECT_EQ(sample["angle"].get<double>(), water.pose ? water.pose->angle(t) : 0.0);
            EXPECT_EQ(sample["dx"].get<double>(), water.drift ? water.drift->offset(t) : 0.0);
            EXPECT_EQ(sample["breath"].get<double>(),
                      water.breathSpec ? water.breathSpec->amplitude * water.breathWave(t) : 0.0);
        }
        // With any of pose, drift or breath present, the change over 0.5…1.5 is the surface's
        // contentChange; otherwise it is the zone's contentSpeed.
        const double change = zone->poseChange(0.5, 1.5);
        if (water.pose || water.drift || water.breathSpec)
            EXPECT_EQ(change, *water.contentChange(0.5, 1.5));
        else
            EXPECT_EQ(change, zone->contentSpeed);

        // The same zone without its surface: at rest, the figures in their places.
        zone->state.reset();
        const nlohmann::ordered_json still = zone->diagnostics();
        EXPECT_EQ(positions(still), positions(d));
        for (const std::string& key : keys) EXPECT_EQ(still[key].get<double>(), 0) << key;
        // The at-rest sample is compared as text, so its key order and the gust of 1.0 are fixed
        // too.
        EXPECT_EQ(zone->motionSample(1).dump(), R"({"angle":0.0,"gust":1.0,"dx":0.0,"dy":0.0,"breath":0.0})");
        EXPECT_EQ(zone->poseChange(0.5, 1.5), zone->contentSpeed);
    }
}

TEST(WaterZoneResources, TexturesOfEachKind) {
    WaterScene w;
    // Each motion kind built without a flow member gets a flow texture one pixel wide and a float
    // mask texture.
    for (const char* mode : {"sway", "drift", "breath"}) {
        const V2ZoneRef zone = w.build(node(std::string(R"("id": "m", "mode": ")") + mode + "\""));
        EXPECT_EQ(test::waterOf(zone).flow->width(), 1) << mode;
        EXPECT_EQ(zone->maskTexture->pixelFormat(), gpu::PixelFormat::r32Float);
    }
    // A mask image is the mask: its alpha, and no pre-render.
    std::vector<std::uint8_t> half(64 * 48 * 4, 0);
    for (std::size_t y = 0; y < 48; ++y)
        for (std::size_t x = 32; x < 64; ++x) half[(y * 64 + x) * 4 + 3] = 255;
    Image::Description d;
    d.width = 64;
    d.height = 48;
    d.bytesPerRow = 256;
    w.images["mask.png"] = Image::make(d, half);
    const V2ZoneRef masked = w.build(node(R"("id": "m", "mask": "mask.png", "flow": {"size": 64})"));
    ASSERT_EQ(masked->maskTexture->pixelFormat(), gpu::PixelFormat::r8Unorm);
    const auto alpha = masked->maskTexture->readBytes();
    const int width = masked->maskTexture->width();
    // Texture column x shows image column x + left, so reading the first row checks where the mask
    // was cut from the image.
    const int left = static_cast<int>(masked->pixelRect.x);
    for (int x = 0; x < width; ++x) EXPECT_EQ(alpha[static_cast<std::size_t>(x)], x + left >= 32 ? 255 : 0) << x;
    // With a mask image, lane 3 of row 3 reads 1, where the empty node's ellipse read 0.
    EXPECT_EQ(constant(*masked, 3, 3), 1);
}

TEST(WaterZoneResources, FlowKeysAndTheVersion1FlowFile) {
    WaterScene w;
    w.build(node(R"("id": "w", "flow": {"size": 64})"), true);
    bool keyedById = false;
    // The cache key of the flow texture starts with "flow:" and carries the id and the 64 × 64
    // size.
    for (const auto& [key, texture] : w.caches.textures) keyedById |= key.rfind("flow:", 0) == 0 && key.find(":w:64:64") != std::string::npos;
    EXPECT_TRUE(keyedById);

    // Version 1 reads the built-in file, and tests its size before any cached texture.
    WaterScene v1;
    v1.scene.isV2 = false;
    // The process id in the file name keeps concurrent test runs from sharing one temporary file.
    const auto file = std::filesystem::temp_directory_path() / ("flow-" + std::to_string(::getpid()) + ".rg32float");
    // flowField(512, 5) makes a field 512 wide, which the width check below expects.
    const Bytes bytes = V2Flow::flowField(512, 5);
    writeFileAtomically(file, bytes);
    V2ZoneInputs in;
    in.scene = &v1.scene;
    in.still = v1.still;
    in.flowURL = file;
    in.resources = &v1.caches;
    // node("") holds only the region, so the flow is read from flowURL.
    v1.scene.legacyWater = SceneNode::decode(node(""));
    const V2ZoneRef legacy = V2Zone::make(in);
    ASSERT_TRUE(legacy);
    EXPECT_EQ(test::waterOf(legacy).flow->width(), 512);
    writeFileAtomically(file, Bytes(64));
    // This second make reuses v1.caches, where the first flow is already held, and still refuses
    // the 64-byte file.
    EXPECT_THROW(V2Zone::make(in), MotionError);
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace zorvik::testing

namespace zorvik::testing {
namespace {

TEST(BuiltInFlowField, TheBuildWritesTheSameFieldEveryTime) {
    // Reads the field the build wrote, refusing anything over 4 << 20 bytes, and expects exactly
    // 2,097,152 bytes.
    const Bytes written = readFileCapped(ZORVIK_FLOW_FIELD, 4 << 20);
    ASSERT_EQ(written.size(), 2'097'152u);
    // Regenerating the field from the built-in size and seed must reproduce the written bytes
    // exactly.
    EXPECT_EQ(written, V2Flow::flowField(V2Flow::builtInSize, V2Flow::builtInSeed));
}

TEST(WaterZoneConstruction, ADriftWithoutAPeriodHoldsStill) {
    WaterScene w;
    // A drift node with no period and no flow, whose frame at 3.3 must still be drawable.
    const V2ZoneRef zone = w.build(R"({"id": "d", "mode": "drift", "displacementPx": 4,
        "region": {"left": 0.1, "top": 0.1, "right": 0.9, "bottom": 0.9}})");
    const V2WaterSurface::Frame frame = test::waterOf(zone).frame(*zone, 3.3, {});
    // The timing holds no NaN or infinity, even though the node gives no period.
    for (float value : frame.timing) EXPECT_TRUE(std::isfinite(value));
    // The rendered frame equals the still under the zone, so the drift does not move at all.
    EXPECT_EQ(renderFrame(*zone, 3.3), stillUnder(*zone, *w.still));
}

}  // namespace
}  // namespace zorvik::testing
