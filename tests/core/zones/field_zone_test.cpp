// Field zones: where they lie, which settings they take, what they share, and how their frames
// travel through the frame batch.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "base/motion_error.h"
#include "core/json/v2_validation.h"
#include "core/zones/field/v2_field_zone.h"
#include "core/zones/v2_frame_batch.h"
#include "tests/core/zones/field_pass_support.h"
#include "tests/core/zones/zone_test_support.h"

namespace zorvik {
namespace {

using testing::FieldEntry;

// The pass and pool maps a request can point at; zones made from requests that share one Caches
// reuse entries with equal keys.
struct Caches {
    std::unordered_map<std::string, std::shared_ptr<V2FieldPass>> passes;
    std::unordered_map<std::string, std::shared_ptr<V2ZoneSurfacePool>> pools;
};

// Zones find their style in the registry: the real soft mesh.
FieldEntry softMesh() {
    // Empty parameters leave every setting of the style at its default.
    FieldEntry entry;
    entry.style = "softMesh";
    entry.parameters = "{}";
    return entry;
}

// A 40 × 20 point viewport whose artwork fills it, at backing scale 1, with a mask image.
V2FieldZoneRequest request(const FieldEntry& entry, Caches* caches = nullptr, double scale = 1) {
    V2FieldZoneRequest r;
    r.node = SceneNode::decode(entry.json());
    r.scenePeriod = 60;
    r.viewport = {40, 20};
    r.artwork = {0, 0, 40, 20};
    // The painting follows the backing scale: 40 × 20 at scale 1, 80 × 40 at scale 2.
    r.painting = testing::flatImage(static_cast<int>(40 * scale), static_cast<int>(20 * scale), {60, 60, 60, 255});
    r.paintingIdentity = "img" + std::to_string(r.painting->id());
    // Only the key "mask.png" resolves to an image, a white 40 × 20 one; any other key gives null.
    r.sceneImage = [](const std::string& key) -> ImageRef {
        return key == "mask.png" ? testing::flatImage(40, 20, {255, 255, 255, 255}) : nullptr;
    };
    r.scale = scale;
    // Without caches, passes and pools are left unset; EqualKeysShareOnePassAndPool shows that
    // nothing is then shared.
    if (caches) {
        r.passes = &caches->passes;
        r.pools = &caches->pools;
    }
    return r;
}

// Records a failure unless exactly one pass was cached, and returns "" when none was.
std::string onlyKey(const Caches& caches) {
    EXPECT_EQ(caches.passes.size(), 1u);
    return caches.passes.empty() ? "" : caches.passes.begin()->first;
}

TEST(FieldZoneTest, OpaqueFieldsCoverTheViewportAndHybridsTheirRegion) {
    Caches caches;
    FieldEntry opaque = softMesh();
    const auto zone = V2FieldZone::make(request(opaque, &caches, 2));
    ASSERT_TRUE(zone);
    EXPECT_EQ(zone->mode, "field");
    EXPECT_EQ(zone->id, "f");
    EXPECT_EQ(zone->layer->name(), "field");
    EXPECT_TRUE(zone->layer->isOpaque());
    // An opaque field's layer spans the whole 40 × 20 point viewport, so at scale 2 it has 80 × 40
    // backing pixels.
    EXPECT_EQ(zone->layer->frame(), (Rect{0, 0, 40, 20}));
    EXPECT_EQ(zone->layer->contentsScale(), 2);
    EXPECT_EQ(zone->pixelSize, (Size{80, 40}));
    EXPECT_EQ(zone->fps, 12);
    EXPECT_EQ(zone->cadence.fps, 12);
    EXPECT_TRUE(zone->cadence.epochAligned);
    EXPECT_EQ(zone->contentSpeed, 1'000'000);
    EXPECT_EQ(zone->surfaces->slots().size(), 3u);
    EXPECT_TRUE(zone->surfaces->slots()[0].surface->isOpaque());
    ASSERT_TRUE(testing::fieldState(*zone));
    EXPECT_FALSE(testing::fieldState(*zone)->grainLayer);
    EXPECT_TRUE(zone->layer->sublayers().empty());
    const std::string key = onlyKey(caches);
    // The pass key starts with "field:" and ends with ":none"; the same key names the pool.
    EXPECT_EQ(key.substr(0, 6), "field:");
    EXPECT_EQ(key.substr(key.size() - 5), ":none");
    EXPECT_EQ(caches.pools.count(key), 1u);

    // A hybrid from x = 10.25 to 20.5 points at scale 2: backing x 20, width 21.
    FieldEntry hybrid = softMesh();
    hybrid.composite = "over";
    hybrid.region = R"({"left": 0.25625, "top": 0.25, "right": 0.5125, "bottom": 0.75})";
    const auto part = V2FieldZone::make(request(hybrid, nullptr, 2));
    ASSERT_TRUE(part);
    EXPECT_FALSE(part->layer->isOpaque());
    // Twenty backing rows come from the region's top 0.25 × 20 = 5 and bottom 0.75 × 20 = 15
    // points, times 2.
    EXPECT_EQ(part->pixelSize, (Size{21, 20}));
    // The layer starts at whole point 10, below 10.25, and is 10.5 wide, so it still ends at 20.5.
    EXPECT_EQ(part->layer->frame(), (Rect{10, 5, 10.5, 10}));
    ASSERT_TRUE(part->modelAs<V2FieldModel>());
    // The backing box is the layer frame at scale 2: x 20, width 21, y 10, height 20.
    EXPECT_EQ(part->modelAs<V2FieldModel>()->box, (Rect{20, 10, 21, 20}));
    // The domain keeps the exact region, 10.25 × 2 = 20.5 to 41, while the box starts half a pixel
    // earlier.
    EXPECT_EQ(part->modelAs<V2FieldModel>()->domain, (Rect{20.5, 10, 20.5, 20}));
    EXPECT_TRUE(part->maskTexture);
}

TEST(FieldZoneTest, NoZoneOutsideTheViewportAndRefusalsOtherwise) {
    FieldEntry outside = softMesh();
    outside.composite = "add";
    outside.region = R"({"left": 0, "top": 0, "right": 1, "bottom": 1})";
    auto r = request(outside);
    // The artwork starts at x = 50, past the 40-point viewport, so even a full region lies outside
    // and make returns null instead of throwing.
    r.artwork = {50, 0, 40, 20};  // the artwork lies right of the viewport
    EXPECT_EQ(V2FieldZone::make(r), nullptr);

    struct Case {
        const char* name;
        std::function<void(V2FieldZoneRequest&)> change;
    };
    FieldEntry hybrid = softMesh();
    hybrid.composite = "over";
    hybrid.region = R"({"left": 0, "top": 0, "right": 0.5, "bottom": 1})";
    // Each case changes one setting of an otherwise valid hybrid request, and each change alone
    // must make make throw.
    for (const Case& c : {Case{"rate 30", [](V2FieldZoneRequest& q) { q.overrides.rate = 30; }},
                          Case{"scale 0.3", [](V2FieldZoneRequest& q) { q.overrides.scale = 0.3; }},
                          Case{"hybrid without its mask image", [](V2FieldZoneRequest& q) { q.sceneImage = {}; }},
                          Case{"hybrid without a painting", [](V2FieldZoneRequest& q) { q.painting = nullptr; }}}) {
        SCOPED_TRACE(c.name);
        auto q = request(hybrid);
        c.change(q);
        try {
            V2FieldZone::make(q);
            // Reaching this line means make returned without throwing.
            ADD_FAILURE() << "accepted";
        } catch (const MotionError& error) {
            EXPECT_EQ(error.errorCase(), MotionError::Case::invalid);
        }
    }
    // A bad entry is refused by the field description itself.
    FieldEntry bad = softMesh();
    // The fps of the entry itself is refused with ManifestV2Error, not with the MotionError that
    // request overrides raise.
    bad.fps = 30;
    EXPECT_THROW(V2FieldZone::make(request(bad)), ManifestV2Error);
}

TEST(FieldZoneTest, OverridesChangeSettingsAndOnlyTheirPartOfTheKey) {
    // Each call builds one zone with its own fresh Caches, so the returned key depends only on the
    // change; the zone is handed out when made is given.
    const auto keyWith = [](const std::function<void(V2FieldZoneRequest&)>& change, V2ZoneRef* made = nullptr) {
        Caches caches;
        auto r = request(softMesh(), &caches);
        change(r);
        auto zone = V2FieldZone::make(r);
        if (made) *made = zone;
        return onlyKey(caches);
    };
    const std::string plain = keyWith([](V2FieldZoneRequest&) {});
    V2ZoneRef fast;
    // A rate override changes fps and cadence but leaves the key equal to the plain one, so zones
    // at different rates can share a pass.
    EXPECT_EQ(keyWith([](V2FieldZoneRequest& r) { r.overrides.rate = 24; }, &fast), plain);
    EXPECT_EQ(fast->fps, 24);
    EXPECT_EQ(fast->cadence.fps, 24);
    const std::string full = keyWith([](V2FieldZoneRequest& r) { r.overrides.scale = 1; });
    // Setting the scale override to 1 explicitly still shows up in the key, as the segment checked
    // here.
    EXPECT_NE(full.find(":1.0:1.0:srgb:native:none"), std::string::npos) << full;
    V2ZoneRef p3;
    // The p3 colour override changes the key, the zone's colour space and the colour of its
    // surface pool.
    EXPECT_NE(keyWith([](V2FieldZoneRequest& r) { r.overrides.color = V2FieldColor::p3; }, &p3), plain);
    EXPECT_EQ(p3->colorSpace, ColorSpace::displayP3());
    EXPECT_EQ(p3->surfaces->color(), V2FieldColor::p3);
    V2ZoneRef direct;
    const std::string directKey = keyWith(
        [](V2FieldZoneRequest& r) {
            r.overrides.finish = V2FieldFinish::direct;
            // The node is replaced by one whose entry adds grain 0.02 and render scale 0.5, so
            // that direct finishing has a grain to draw.
            r.node = SceneNode::decode([] {
                FieldEntry e = softMesh();
                e.grain = 0.02;
                e.renderScale = 0.5;
                return e.json();
            }());
        },
        &direct);
    EXPECT_NE(directKey.find(":direct:none"), std::string::npos);
    // Direct finishing: a small surface under one static grain sublayer.
    EXPECT_EQ(direct->pixelSize, (Size{20, 10}));
    const LayerRef grain = testing::fieldState(*direct) ? testing::fieldState(*direct)->grainLayer : nullptr;
    ASSERT_TRUE(grain);
    EXPECT_EQ(grain->name(), "fieldGrain");
    // The grain sublayer spans the full 40 × 20 viewport, not the reduced surface.
    EXPECT_EQ(grain->frame(), (Rect{0, 0, 40, 20}));
    EXPECT_EQ(direct->layer->sublayers().size(), 1u);
}

TEST(FieldZoneTest, EqualKeysShareOnePassAndPool) {
    Caches caches;
    const auto a = V2FieldZone::make(request(softMesh(), &caches));
    const auto b = V2FieldZone::make(request(softMesh(), &caches));
    EXPECT_EQ(testing::fieldPassOf(*a), testing::fieldPassOf(*b));
    EXPECT_EQ(a->model, b->model);
    // Zones sharing a key share the pass, the model and the surface pool, but each keeps its own
    // state and layer.
    EXPECT_NE(a->state, b->state);
    EXPECT_EQ(a->surfaces, b->surfaces);
    EXPECT_NE(a->layer, b->layer);
    // Each zone keeps the frame it showed last: a slot for every zone beside the pool's own.
    const std::size_t slots = a->surfaces->slots().size();
    EXPECT_EQ(V2FieldZone::make(request(softMesh(), &caches))->surfaces, a->surfaces);
    // Adding a third zone to the shared pool adds exactly one slot.
    EXPECT_EQ(a->surfaces->slots().size(), slots + 1);
    for (const auto& slot : a->surfaces->slots()) EXPECT_TRUE(slot.surface->isOpaque()) << slot.index;
    // Backing scale 2 changes the key, so this zone gets a second pass, model and pool, and the
    // cache then holds two passes.
    const auto other = V2FieldZone::make(request(softMesh(), &caches, 2));
    EXPECT_NE(testing::fieldPassOf(*other), testing::fieldPassOf(*a));
    EXPECT_NE(other->model, a->model);
    EXPECT_NE(other->surfaces, a->surfaces);
    EXPECT_EQ(caches.passes.size(), 2u);
    // Without caches (the offline renderer) nothing is shared.
    const auto c = V2FieldZone::make(request(softMesh()));
    const auto d = V2FieldZone::make(request(softMesh()));
    EXPECT_NE(testing::fieldPassOf(*c), testing::fieldPassOf(*d));
    EXPECT_NE(c->model, d->model);
    EXPECT_NE(c->surfaces, d->surfaces);
}

TEST(FieldZoneTest, IdIsEmptyUnlessTheNodeGivesText) {
    FieldEntry entry = softMesh();
    auto r = request(entry);
    // The 9 replaced characters are exactly "id": "f", swapped for the number 5; an id that is not
    // text gives an empty id.
    r.node = SceneNode::decode(entry.json().replace(entry.json().find("\"id\": \"f\""), 9, "\"id\": 5"));
    EXPECT_EQ(V2FieldZone::make(r)->id, "");
}

TEST(FieldZoneTest, DiagnosticsCarryTheFieldEntry) {
    FieldEntry entry = softMesh();
    const auto zone = V2FieldZone::make(request(entry));
    const auto d = zone->diagnostics();
    ASSERT_TRUE(d.contains("field"));
    const auto& f = d["field"];
    // The field entry has 24 keys.
    EXPECT_EQ(f.size(), 24u);
    EXPECT_EQ(f["style"], "softMesh");
    EXPECT_EQ(f["configurationHash"], zone->modelAs<V2FieldModel>()->identityKey());
    EXPECT_EQ(f["seed"], 7);
    EXPECT_EQ(f["renderScale"], 1.0);
    EXPECT_EQ(f["colorSpace"], "srgb");
    EXPECT_EQ(f["finishMode"], "native");
    // 40 × 20 backing pixels at 8 bytes each give 6400 scratch bytes.
    EXPECT_EQ(f["scratchBytes"], 40 * 20 * 8);
    EXPECT_EQ(f["surfaceBytes"], zone->surfaces->totalBytes());
    // softMesh() sets no grain, so no grain bytes are counted.
    EXPECT_EQ(f["grainBytes"], 0);
    EXPECT_TRUE(f["sampleTime"].is_null());
    EXPECT_EQ(f["fieldGPUSeconds"], "unavailable");
    EXPECT_EQ(d.size(), 49u) << "the 48 entries of every zone and the field entry";
}

// What the field entry counts comes from the zone's model and state, and on the GL backend agrees
// with the textures its pass made; a field drawn on the CPU keeps no floating-point targets and
// hashes no configuration.
TEST(FieldZoneTest, DiagnosticsCountWhatEachBackendKeeps) {
    FieldEntry hybrid = softMesh();
    hybrid.composite = "over";
    hybrid.region = R"({"left": 0.25, "top": 0, "right": 0.75, "bottom": 0.5})";
    FieldEntry grained = softMesh();
    grained.grain = 0.05;
    grained.renderScale = 0.5;
    struct Case {
        const char* name;
        FieldEntry entry;
        V2FieldFinish finish;
        bool inMemory;
    };
    const Case cases[] = {
        {"hybrid on GL", hybrid, V2FieldFinish::native, false},
        {"hybrid in memory", hybrid, V2FieldFinish::native, true},
        {"direct grain on GL", grained, V2FieldFinish::direct, false},
        {"direct grain in memory", grained, V2FieldFinish::direct, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V2FieldZoneRequest r = request(c.entry);
        r.overrides.finish = c.finish;
        r.inMemory = c.inMemory;
        const auto zone = V2FieldZone::make(r);
        ASSERT_TRUE(zone && zone->modelAs<V2FieldModel>());
        const auto pass = testing::fieldPassOf(*zone);
        ASSERT_TRUE(pass);
        EXPECT_EQ(zone->surfaces->isInMemory(), c.inMemory);
        const auto f = zone->diagnostics()["field"];
        // Counts a texture's texels as width × height, or 0 for a null texture.
        const auto texels = [](const std::shared_ptr<gpu::Texture>& t) {
            return t ? static_cast<std::size_t>(t->width()) * static_cast<std::size_t>(t->height()) : 0;
        };
        // The mask counts one byte per texel and the painting four.
        EXPECT_EQ(f["maskBytes"], texels(pass->mask));
        EXPECT_EQ(f["paintingBytes"], texels(pass->painting) * 4);
        EXPECT_EQ(f["grainBytes"], pass->grainPool ? pass->grainPool->totalBytes() : 0);
        // Only direct finishing keeps grain, and only native finishing keeps a mask.
        EXPECT_EQ(f["grainBytes"] != 0, c.finish == V2FieldFinish::direct);
        EXPECT_EQ(f["maskBytes"] != 0, c.finish == V2FieldFinish::native);
        // In memory, no scratch is counted and the configuration hash is empty; on GL both come
        // from the pass and the model.
        EXPECT_EQ(f["scratchBytes"], c.inMemory ? 0 : pass->memoryEstimate());
        EXPECT_EQ(f["configurationHash"], c.inMemory ? "" : zone->modelAs<V2FieldModel>()->identityKey());
        EXPECT_EQ(f["sharedPassIdentity"], "pass-" + std::to_string(zone->modelAs<V2FieldModel>()->id()));
    }
}

// The mask and painting textures of a field over the painting hold its model's coverage and
// painting; on the CPU backend they are those very bytes, never a second copy of them.
TEST(FieldZoneTest, MaskAndPaintingTexturesHoldTheModelsBytes) {
    FieldEntry hybrid = softMesh();
    hybrid.composite = "over";
    hybrid.region = R"({"left": 0.25, "top": 0, "right": 0.75, "bottom": 0.5})";
    for (const bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "in memory" : "on GL");
        V2FieldZoneRequest r = request(hybrid);
        r.inMemory = inMemory;
        const auto zone = V2FieldZone::make(r);
        ASSERT_TRUE(zone);
        const V2FieldModel* field = zone->modelAs<V2FieldModel>();
        const auto pass = testing::fieldPassOf(*zone);
        ASSERT_TRUE(field && pass && pass->mask && pass->painting && field->paintingPixels);
        EXPECT_EQ(zone->maskTexture, pass->mask);
        const int width = field->paintingPixels->width(), height = field->paintingPixels->height();
        ASSERT_EQ(field->maskCoverage.size(), static_cast<std::size_t>(width) * height);
        EXPECT_EQ(pass->mask->readBytes(), field->maskCoverage);
        std::vector<std::uint8_t> painting;
        // Copies exactly 4 × width bytes per row, leaving out any row padding, so the comparison
        // sees tightly packed pixels.
        for (int y = 0; y < height; ++y)
            painting.insert(painting.end(), field->paintingPixels->row(y), field->paintingPixels->row(y) + 4 * width);
        EXPECT_EQ(pass->painting->readBytes(), painting);
        // In memory, both textures are views whose data pointers are the model's own buffers.
        EXPECT_EQ(pass->mask->isView(), inMemory);
        EXPECT_EQ(pass->painting->isView(), inMemory);
        if (inMemory) {
            EXPECT_EQ(pass->mask->memoryBytes().data(), field->maskCoverage.data());
            EXPECT_EQ(pass->painting->memoryBytes().data(), field->paintingPixels->data());
        }
    }
}

// ---- Through the frame batch ----

class FieldZoneBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The current thread becomes the main queue and its pending work runs before the batch is
        // made.
        MainQueue::shared().adoptCurrentThread();
        MainQueue::shared().runPending();
        batch = V2FrameBatch::make();
    }
    void TearDown() override {
        // Each test must leave nothing in flight and nothing pending, or teardown fails.
        EXPECT_TRUE(testing::drainUntil([&] { return batch->inFlight() == 0 && batch->pendingCount() == 0; }));
    }
    std::shared_ptr<V2FrameBatch> batch;
};

TEST_F(FieldZoneBatchTest, CadenceSnapsToTheFieldGrid) {
    FieldEntry entry = softMesh();
    entry.fps = 24;
    const auto zone = V2FieldZone::make(request(entry));
    // Playback rates snap to 24 divided by a whole number: 60 and 30 give 24, 15 gives 24/2 = 12,
    // and 10 gives 24/3 = 8.
    for (const auto& [playback, expected] : {std::pair{60.0, 24.0}, {30.0, 24.0}, {15.0, 12.0}, {10.0, 8.0}}) {
        zone->setFrameRate(playback, 24);
        EXPECT_EQ(zone->cadence.fps, expected) << playback;
    }
}

TEST_F(FieldZoneBatchTest, PublishedFrameIsThePassRenderAndAFrozenPosterIsNotDue) {
    FieldEntry entry = softMesh();
    entry.posterTime = 2;
    const auto zone = V2FieldZone::make(request(entry));
    // The poster time 2 makes the zone due at 2 before any frame has been published.
    ASSERT_TRUE(zone->isDue(2));
    ASSERT_TRUE(batch->submit({{zone, 2}}, true, false, {}));
    ASSERT_TRUE(testing::drainUntil([&] { return zone->publishedTime.has_value(); }));
    EXPECT_EQ(*zone->publishedTime, 2);
    const auto shown = testing::shownSurface(*zone);
    ASSERT_TRUE(shown);
    // The published surface must equal the pass rendered at time 2, with no channel difference at
    // all.
    EXPECT_LE(test::maxChannelDifference(shown->texture()->readBytes(), testing::render(*testing::fieldPassOf(*zone), 2)), 0);
    // A frozen frame is never due, even 98 seconds past the poster.
    zone->frozenFrame = true;
    EXPECT_FALSE(zone->isDue(3));
    EXPECT_FALSE(zone->isDue(100));
    zone->frozenFrame = false;
    EXPECT_TRUE(zone->isDue(3));
}

// Emptying a zone takes its grain away with its frame; each frame shown brings the grain back, and
// what waits for the field's first frame (the tree lets the still go there) runs at that frame
// only.
TEST_F(FieldZoneBatchTest, EachFrameBringsTheGrainBackAndTheFirstFrameActsOnce) {
    FieldEntry entry = softMesh();
    entry.grain = 0.05;
    entry.posterTime = 2;
    V2FieldZoneRequest r = request(entry);
    r.overrides.finish = V2FieldFinish::direct;
    const auto zone = V2FieldZone::make(r);
    V2FieldZoneState* state = testing::fieldState(*zone);
    ASSERT_TRUE(state && state->grainLayer && testing::fieldGrain(*zone));
    int firstFrames = 0;
    // Counts the calls of the first-publication callback so the test can check that it runs once.
    state->onFirstPublication = [&] { ++firstFrames; };
    // Clearing before any frame still empties the grain layer.
    zone->clearContents();
    EXPECT_TRUE(state->grainLayer->contents().empty());
    for (const double t : {1.0, 2.0}) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(batch->submit({{zone, t}}, true, false, {}));
        ASSERT_TRUE(testing::drainUntil([&] { return zone->publishedTime == t; }));
        // After each publication, the grain layer shows the zone's grain again.
        EXPECT_TRUE(state->grainLayer->contents() == LayerContents(testing::fieldGrain(*zone)));
        // Stays 1 across both frames, because the callback runs only at the first publication.
        EXPECT_EQ(firstFrames, 1);
        // Only the frame at t = 2, the poster time, counts as showing the poster.
        EXPECT_EQ(zone->showsPoster(), t == 2.0);
    }
    zone->clearContents();
    EXPECT_TRUE(state->grainLayer->contents().empty());
    EXPECT_FALSE(zone->showsPoster());
}

TEST_F(FieldZoneBatchTest, ClearContentsDropsFramesInFlight) {
    const auto zone = V2FieldZone::make(request(softMesh()));
    // clearContents runs while this frame is still in flight.
    ASSERT_TRUE(batch->submit({{zone, 1}}, false, true, {}));
    zone->clearContents();
    ASSERT_TRUE(testing::drainUntil([&] { return batch->inFlight() == 0; }));
    EXPECT_TRUE(zone->layer->contents().empty());
    EXPECT_FALSE(zone->publishedTime);
    EXPECT_FALSE(zone->publishedGeneration);
    // The frame that lands after the clear is counted as obsolete and not shown.
    EXPECT_EQ(zone->statistics().obsoleteCompletions, 1);
}

}  // namespace
}  // namespace zorvik
