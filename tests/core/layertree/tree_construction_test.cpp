// Construction: the variants and scene kinds that decide the grid, the lighting and blink modes
// and the zones; the anatomy; the refusals.

#include <gtest/gtest.h>

#include <functional>

#include "base/error.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/package/motion_error.h"
#include "core/simulations/scene_noise.h"
#include "core/zones/field/v2_field_model.h"
#include "tree_fixture.h"
#include "helpers/water_surface.h"

namespace zorvik {
namespace {

using test::json;
using test::region;
using test::ScenePackage;
using test::TreeFixture;
using test::TreeOptions;
using test::Version1Package;

using test::breathZone;
using test::waterZone;

// Shorthand for the fixture's opaque field zone node; the case table expects it to come out of the
// build as the single zone "sky".
json fieldZone() { return test::opaqueFieldZone(); }

using Scene = std::function<std::shared_ptr<DesktopTheme>()>;

// Returns a deferred scene, not a theme: every call makes a fresh ScenePackage, runs the optional
// edit on it, then loads it, so no two builds share a theme. The effects flag goes to the package
// constructor; the "field without blinks" case shows that passing false clears detachedBlinks even
// on a 24 fps grid.
Scene v2(std::function<void(ScenePackage&)> edit = nullptr, bool effects = true) {
    return [=] {
        ScenePackage package(effects);
        if (edit) edit(package);
        return package.load();
    };
}

// Same deferral for a version-1 scene given as a JSON document; the document is captured by value
// and a new package is loaded on each call.
Scene v1(json scene) {
    return [=] { return Version1Package(scene).load(); };
}

// What one build must report; gridFPS 0 means no common frame grid, and zones lists zone ids in
// tree order, where the version-1 water surface comes out with an empty id.
struct Expected {
    double gridFPS;
    bool localLighting;
    bool detachedBlinks;
    bool manualLight;
    bool lightRuns;
    std::vector<std::string> zones;  // ids in order
};

// One row of the table: a label for SCOPED_TRACE, a scene factory, the build options and the
// expected outcome.
struct Case {
    const char* name;
    Scene scene;
    TreeOptions options;
    Expected expected;
};

using test::variant;

// The named variant with breath tuning switched off; the "breath off" case shows this drops the
// breath zone "chest" while the water zone "pond" stays.
TreeOptions breathOff(const char* name) {
    TreeOptions options = variant(name);
    options.tuning.breath = false;
    return options;
}

TEST(TreeConstructionTest, VariantsAndScenesChooseGridLightingBlinksAndZones) {
    // Builds an edit that replaces the whole "zones" array of the package document with the given
    // list.
    const auto withZones = [](json zones) { return [zones](ScenePackage& p) { p.builder.document["zones"] = zones; }; };
    // Water surface for the version-1 cases, given as a region of the artwork.
    const json waterSurface = {{"region", region(0, 0.5, 1, 1)}};
    // Reading the table: the grid variants set gridFPS to their number and turn on both local
    // lighting and detached blinks; a field zone forces a 24 fps grid even under "full";
    // "no-water" drops the water zone and the grid together; the version-1 scenes here get no
    // grid. Only "metal-fireflies" lights manually, and only "ca-blinks" stops the light from
    // running.
    const Case cases[] = {
        {"v2 full", v2(), variant("full"), {0, false, false, false, true, {}}},
        {"v2 grid24", v2(), variant("grid24"), {24, true, true, false, true, {}}},
        {"v2 grid20", v2(), variant("grid20"), {20, true, true, false, true, {}}},
        {"v2 grid12", v2(), variant("grid12"), {12, true, true, false, true, {}}},
        {"v2 local-light", v2(), variant("local-light"), {0, true, false, false, true, {}}},
        {"v2 local-detached", v2(), variant("local-detached"), {0, true, true, false, true, {}}},
        {"v2 metal-fireflies", v2(), variant("metal-fireflies", true), {0, false, false, true, true, {}}},
        {"v2 ca-blinks", v2(), variant("ca-blinks"), {0, false, false, false, false, {}}},
        {"v2 ca-light", v2(), variant("ca-light"), {0, false, false, false, true, {}}},
        {"field full", v2(withZones({fieldZone()})), variant("full"), {24, true, true, false, true, {"sky"}}},
        {"field without blinks", v2(withZones({fieldZone()}), false), variant("full"),
         {24, true, false, false, true, {"sky"}}},
        {"field local-light", v2(withZones({fieldZone()})), variant("local-light"),
         {24, true, false, false, true, {"sky"}}},
        {"water and breath", v2(withZones({waterZone(), breathZone()})), variant("grid24"),
         {24, true, true, false, true, {"pond", "chest"}}},
        {"breath off", v2(withZones({waterZone(), breathZone()})), breathOff("grid24"),
         {24, true, true, false, true, {"pond"}}},
        {"no-water", v2(withZones({waterZone(), breathZone()})), variant("no-water"),
         {0, false, false, false, true, {"chest"}}},
        {"v1 with water", v1({{"loopSeconds", 12}, {"waterSurface", waterSurface}}), variant("grid24"),
         {0, false, false, false, true, {""}}},
        {"v1 no-water", v1({{"loopSeconds", 12}, {"waterSurface", waterSurface}}), variant("no-water"),
         {0, false, false, false, true, {}}},
        {"v1 without water", v1({{"loopSeconds", 12}}), variant("grid24"), {0, false, false, false, true, {}}},
    };
    // Each case gets its own TreeFixture and a fresh scene from its factory.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TreeFixture f;
        const auto tree = f.build(c.scene(), c.options);
        EXPECT_EQ(tree->gridFPS(), c.expected.gridFPS);
        // The scene grid never runs below 1 fps: "full" reports gridFPS 0 yet its sceneGrid.fps is
        // max(0, 1) = 1, while "grid20" gives 20 for both.
        EXPECT_EQ(tree->sceneGrid().fps, std::max(c.expected.gridFPS, 1.0));
        EXPECT_EQ(tree->localLighting(), c.expected.localLighting);
        EXPECT_EQ(tree->detachedBlinks(), c.expected.detachedBlinks);
        EXPECT_EQ(tree->manualLight(), c.expected.manualLight);
        EXPECT_EQ(tree->lightRuns(), c.expected.lightRuns);
        std::vector<std::string> ids;
        for (const V2ZoneRef& zone : tree->zones()) ids.push_back(zone->id);
        EXPECT_EQ(ids, c.expected.zones);
        // Every freshly built tree starts paused and has published exactly once.
        EXPECT_TRUE(tree->paused());
        EXPECT_EQ(tree->publicationGeneration(), 1);
        // Light layers are built only for global lighting: two of them without local lighting,
        // none with it.
        EXPECT_EQ(tree->lightLayers().size(), c.expected.localLighting ? 0u : 2u);
    }
}

// A breath zone listed before a water zone; the water accessor must hand back the same zone object
// as the list entry, not a second build.
TEST(TreeConstructionTest, WaterZoneIsReusedByIdentityAndLitLocally) {
    ScenePackage package;
    package.builder.document["zones"] = {breathZone(), waterZone()};
    TreeFixture f;
    const auto tree = f.build(package.load(), variant("grid24"));
    ASSERT_EQ(tree->zones().size(), 2u);
    // Compares the zone references themselves, so water() must be the very zone held at index 1.
    EXPECT_EQ(tree->zones()[1], tree->water());
    EXPECT_EQ(f.zones.record->made.size(), 2u);  // the water zone was made once
    // Only the water zone carries a light gain; the breath zone at index 0 has none.
    ASSERT_TRUE(test::waterOf(tree->water()).lightGain);
    EXPECT_NEAR(test::waterOf(tree->water()).lightGain(1), 1.5 * 0.02, 1e-12);  // sin(2π × 1 / 4) = 1
    EXPECT_FALSE(test::waterOf(tree->zones()[0]).lightGain);
    // The metal container holds two sublayers in this two-zone scene, and with no field zone
    // hasFieldZone stays false.
    EXPECT_EQ(tree->metalContainer()->sublayers().size(), 2u);
    EXPECT_FALSE(tree->hasFieldZone());
}

// With an opaque field zone the artwork layer shows the still until the zone's first publication,
// then lets it go.
TEST(TreeConstructionTest, OpaqueFieldReleasesTheStillOnItsFirstFrame) {
    ScenePackage package;
    package.builder.document["zones"] = {fieldZone()};
    TreeFixture f;
    const auto tree = f.build(package.load(), variant("full"));
    EXPECT_TRUE(tree->hasFieldZone());
    EXPECT_TRUE(V2LayerTree::hasOpaqueField(*f.theme));
    // Before any frame the artwork layer holds the still image itself.
    EXPECT_NE(tree->artworkLayer()->contents().image(), nullptr);  // the still itself, no surface copy
    auto* state = tree->zones()[0]->stateAs<V2FieldZoneState>();
    // The field zone's state exposes a first-publication callback; the test calls it directly
    // instead of publishing a frame, after which the artwork contents must be empty.
    ASSERT_TRUE(state && state->onFirstPublication);
    state->onFirstPublication();
    EXPECT_TRUE(tree->artworkLayer()->contents().empty());
}

TEST(TreeConstructionTest, LayersStackInTheirOrder) {
    ScenePackage package;
    TreeFixture f;
    const auto tree = f.build(package.load(), variant("full"));
    // The root stacks the artwork at the bottom, then midground, the metal container and the
    // animation clock on top.
    const std::vector<LayerRef> rootOrder{tree->artworkLayer(), tree->midground(), tree->metalContainer(),
                                          tree->animationClock()};
    EXPECT_EQ(tree->root()->sublayers(), rootOrder);
    const auto& clock = tree->animationClock()->sublayers();
    // Under the clock the effects layer comes first, then the two light layers: the first adds
    // light with plusL, the second multiplies.
    ASSERT_EQ(clock.size(), 3u);
    EXPECT_EQ(clock[0], tree->effects());
    EXPECT_EQ(clock[1], tree->lightLayers()[0]);
    EXPECT_EQ(clock[1]->compositingFilter(), CompositingFilter::plusL);
    EXPECT_EQ(clock[2]->compositingFilter(), CompositingFilter::multiplyBlendMode);
    std::vector<std::string> names;
    for (const LayerRef& layer : tree->effects()->sublayers()) names.push_back(layer->name());
    // The effects layer holds the unnamed blink container, the two ring layers of the default
    // package, and the unnamed front container last.
    EXPECT_EQ(names, (std::vector<std::string>{"", "ring", "ring", ""}));
    EXPECT_EQ(tree->effects()->sublayers().front(), tree->blinkContainer());
    EXPECT_EQ(tree->effects()->sublayers().back(), tree->frontContainer());
    ASSERT_EQ(tree->blinkContainer()->sublayers().size(), 2u);
    for (const LayerRef& blink : tree->blinkContainer()->sublayers()) EXPECT_EQ(blink->name(), "blink");
    // No field zone, so no sky container.
    EXPECT_EQ(tree->skyContainer(), nullptr);
    // The class registry indexes the same layers by name: two blinks, two rings.
    EXPECT_EQ(tree->classLayers().at("blink").size(), 2u);
    EXPECT_EQ(tree->classLayers().at("ring").size(), 2u);
}

// Each ca-* variant keeps only its own group active, while "full" keeps all three; the total of 14
// animations (6 + 2 + 6) is the same in every variant, so frozen groups keep their animations but
// drop out of activeGroups.
TEST(TreeConstructionTest, CaVariantFreezesEveryOtherGroup) {
    for (const char* name : {"full", "ca-blinks", "ca-light", "ca-other"}) {
        SCOPED_TRACE(name);
        ScenePackage package;
        TreeFixture f;
        const auto summary = f.build(package.load(), variant(name))->diagnosticsSummary();
        const std::string v = name;
        json expected = json::object();
        if (v == "full" || v == "ca-blinks") expected["blinks"] = 6;  // two windows × start, end, opacity
        if (v == "full" || v == "ca-light") expected["light"] = 2;
        if (v == "full" || v == "ca-other") expected["other"] = 6;  // two rings × path, width, opacity
        // The summary entry is copied into a json value so it compares with the expected object
        // built above.
        EXPECT_EQ(json(summary["activeGroups"]), expected);
        EXPECT_EQ(summary["animations"], 14);
    }
}

TEST(TreeConstructionTest, ModulesTheTreeCannotAnimateAreRefused) {
    // A version-1 scene with two unsupported modules is refused as a whole, with one DomainError
    // naming both; the empty breathingLayers array is not named.
    try {
        TreeFixture f;
        f.build(v1({{"loopSeconds", 12}, {"warps", {1}}, {"rays", {{{"x", 1}}}}, {"breathingLayers", json::array()}})(),
                variant("full"));
        // Reaching this line means the build did not throw.
        ADD_FAILURE() << "built";
    } catch (const DomainError& e) {
        EXPECT_EQ(e.domain(), "Zorvik.V2");
        EXPECT_EQ(e.code(), 1);
        EXPECT_STREQ(e.what(), "Engine v2: unsupported authored modules: rays, warps. No effects were dropped.");
    }
    // Returns "" when the build succeeds, "domain: " plus the message for a DomainError, or the
    // MotionError case as a word. With fake true the scene goes through the fixture; with fake
    // false it calls V2LayerTree::make directly with the given services, which default to
    // unavailable.
    const auto refusal = [](Scene scene, TreeOptions options = variant("full"), bool fake = true,
                            V2ZoneServices services = V2ZoneServices::unavailable()) -> std::string {
        try {
            TreeFixture f;
            if (!fake) {
                V2LayerTree::Arguments a;
                a.theme = scene();
                // The direct path must supply its own still, here 64 by 36 at scale 1, matching
                // the width and height passed next.
                a.still = V2LayerTree::stillImage(*a.theme, false, 64, 36, 1);
                a.width = 64;
                a.height = 36;
                a.variant = options.variant;
                a.services = std::move(services);
                V2LayerTree::make(a);
            } else {
                f.build(scene(), options);
            }
            return "";
        } catch (const DomainError& e) {
            return std::string("domain: ") + e.what();
        } catch (const MotionError& e) {
            return e.errorCase() == MotionError::Case::unsupported ? "unsupported"
                   : e.errorCase() == MotionError::Case::invalid   ? "invalid"
                                                                    : "other";
        }
    };
    EXPECT_EQ(refusal(v1({{"loopSeconds", 12}, {"rainGlass", {1}}})),
              "domain: Engine v2: unsupported authored modules: rainGlass. No effects were dropped.");
    // Flipbook entries with no files, or with an empty files list, are refused by message as
    // sprite sheets.
    EXPECT_EQ(refusal(v1({{"loopSeconds", 12}, {"flipbooks", {{{"a", 1}}}}})),
              "domain: Engine v2: sprite-sheet flipbooks are not supported. No effects were dropped.");
    EXPECT_EQ(refusal(v1({{"loopSeconds", 12}, {"flipbooks", {{{"files", json::array()}}}}})),
              "domain: Engine v2: sprite-sheet flipbooks are not supported. No effects were dropped.");
    // A flipbook naming a file the package never adds fails as invalid instead.
    EXPECT_EQ(refusal(v1({{"loopSeconds", 12}, {"flipbooks", {{{"files", {"gone.png"}}}}}})), "invalid");
    // A steam entry of no known keys draws with the defaults (puffs of no size).
    EXPECT_EQ(refusal(v1({{"loopSeconds", 12}, {"steam", {{{"a", 1}}}}, {"twinkles", json::array()}})), "");
    // Rain on glass on a frame grid draws its beads in rain zones, which a build without GPU zones
    // refuses.
    EXPECT_EQ(refusal(v2([](ScenePackage& p) {
                  p.builder.document["rainGlass"] = {{{"panes", {region(0.1, 0.1, 0.4, 0.6)}},
                                                      {"light", {{"u", 0.5}, {"v", -0.2}}}}};
                  p.builder.document["loopSeconds"] = 12;
                  p.builder.document["period"] = 72;
              }),
                      variant("grid24"), false),
              "unsupported");
    // A null rays entry and an empty twinkles list do not count as authored modules, so the scene
    // builds.
    EXPECT_EQ(refusal(v1({{"loopSeconds", 12}, {"twinkles", json::array()}, {"rays", nullptr}})), "");
    // Without GPU zones a scene that has one is refused, one without builds.
    const json water = {{"loopSeconds", 12}, {"waterSurface", {{"region", region(0, 0.5, 1, 1)}}}};
    // A version-1 water surface needs a GPU zone, so without zone services the direct build is
    // refused; the same scene without water builds.
    EXPECT_EQ(refusal(v1(water), variant("full"), false), "unsupported");
    EXPECT_EQ(refusal(v1({{"loopSeconds", 12}}), variant("full"), false), "");
    // Likewise a version-2 breath zone is refused without services, while the default package with
    // no zones builds.
    EXPECT_EQ(refusal(v2([](ScenePackage& p) { p.builder.document["zones"] = {breathZone()}; }), variant("full"), false),
              "unsupported");
    EXPECT_EQ(refusal(v2(), variant("full"), false), "");
    // The standard services build it.
    EXPECT_EQ(refusal(v2([](ScenePackage& p) { p.builder.document["zones"] = {breathZone()}; }), variant("full"), false,
                      V2ZoneServices::standard()),
              "");
}

// Each mistake changes one value in an otherwise valid version-1 scene, which must then be refused
// with a MotionError.
TEST(TreeConstructionTest, Version1NumbersOutOfTheirRangeAreRefused) {
    // Baseline entries that build; the blink, the sheet and the flipbook all refer to patch.png,
    // which the package adds below.
    const json blink = {{"closedPatchRes", "patch.png"}, {"closedPatch", region(0.4, 0.3, 0.6, 0.5)},
                        {"leftEye", region(0.42, 0.38, 0.48, 0.42)}, {"rightEye", region(0.52, 0.38, 0.58, 0.42)},
                        {"timesInLoop", {0.5}}};
    const json foam = {{"region", region(0.1, 0.6, 0.9, 0.9)}, {"count", 2}, {"seed", 3}, {"lengthDp", 20},
                       {"cyclesPerLoop", 2}, {"alpha", 0.5}, {"color", 0xFFFFFF}};
    const json ring = {{"u", 0.5}, {"v", 0.8}, {"radius", 0.1}, {"ringCount", 2}, {"cyclesPerLoop", 1}, {"widthDp", 2}};
    // section names the scene key, pointer is a JSON pointer into that section's first entry (or
    // into the light object), and value replaces what it points at.
    struct Mistake {
        const char* name;
        const char* section;
        const char* pointer;
        json value;
    };
    // Bounds are probed from both sides where the names show them, such as periodLoops 0 and 121
    // or ring count 0 and 9. The duration limit scales with the loop: 12 s / 2.1 ≈ 5.71 s, so 6 is
    // too long. The sheet has one cell and the flipbook two files, so cell 1, drifter cell 2,
    // sequence index 2 and key file 5 all point past them.
    const Mistake mistakes[] = {
        {"valid", "", "", nullptr},
        {"blink periodLoops 0", "blinks", "/periodLoops", 0},
        {"blink periodLoops 121", "blinks", "/periodLoops", 121},
        {"blink duration too short", "blinks", "/durationSeconds", 0.001},
        {"blink duration over loop / 2.1", "blinks", "/durationSeconds", 6},
        {"blink 33 loop phases", "blinks", "/timesInLoop", json(std::vector<double>(33, 0.5))},
        {"blink phases not a list", "blinks", "/timesInLoop", 0.5},
        {"foam count 65", "foam", "/count", 65},
        {"foam count fractional", "foam", "/count", 1.5},
        {"foam seed negative", "foam", "/seed", -1},
        {"foam length 0", "foam", "/lengthDp", 0},
        {"foam cycles 0", "foam", "/cyclesPerLoop", 0},
        {"ring count 9", "waterRings", "/ringCount", 9},
        {"ring count 0", "waterRings", "/ringCount", 0},
        {"ring cycles 1e9", "waterRings", "/cyclesPerLoop", 1e9},
        {"ring width 50", "waterRings", "/widthDp", 50},
        {"light cycles 0", "light", "/cyclesPerLoop", 0},
        {"light cycles text", "light", "/cyclesPerLoop", "2"},
        {"particle count negative", "atmosphere", "/count", -1},
        {"particle count fractional", "atmosphere", "/count", 1.5},
        {"particle count 5000", "atmosphere", "/count", 5000},
        {"particle seed negative", "atmosphere", "/seed", -1},
        {"flock count 0", "flocks", "/count", 0},
        {"steam volumes 0", "steam", "/volumes", 0},
        {"steam volumes 21", "steam", "/volumes", 21},
        {"sprite cell past its sheet", "sprites", "/placements/0/cell", 1},
        {"sprite cell fractional", "sprites", "/placements/0/cell", 0.5},
        {"drifter cell past its sheet", "drifters", "/cell", 2},
        {"flipbook of one key", "flipbooks", "/keys", json::array({{{"at", 0}, {"file", 0}}})},
        {"flipbook sequence past its files", "flipbooks", "/sequence", {0, 2}},
        {"flipbook key file past its files", "flipbooks", "/keys/1/file", 5},
        // A gust over 119 and 120 loops would bake 1.7 million values.
        {"sprite gust too long to bake", "sprites", "/placements/0/gust", {{"loops1", 119}, {"loops2", 120}}},
    };
    for (const Mistake& m : mistakes) {
        SCOPED_TRACE(m.name);
        // The scene is rebuilt each round so only one mistake is present per build.
        json scene = {{"loopSeconds", 12}, {"blinks", {blink}}, {"foam", {foam}}, {"waterRings", {ring}},
                      {"light", {{"amount", 0.02}, {"cyclesPerLoop", 1}}}};
        const json sheet = {{"res", "patch.png"}, {"cells", {region(0, 0, 1, 1)}}};
        scene["atmosphere"] = {{{"kind", "PETAL"}, {"region", region(0, 0, 1, 1)}, {"count", 3}, {"seed", 2},
                                {"sizeDp", 4}, {"color", 0xFFFFFF}}};
        scene["flocks"] = {{{"kind", "BIRD"}, {"region", region(0, 0, 1, 0.5)}, {"count", 2}, {"sizeDp", 10}}};
        scene["steam"] = {{{"u", 0.5}, {"v", 0.5}, {"width", 0.1}, {"height", 0.2}, {"volumes", 3}}};
        scene["sprites"] = {{{"sheet", sheet},
                             {"placements", {{{"u", 0.5}, {"v", 0.5}, {"width", 0.1}, {"cell", 0},
                                              {"gust", {{"loops1", 2}, {"loops2", 3}}}}}}}};
        scene["drifters"] = {{{"sheet", sheet}, {"cell", 0}, {"width", 0.1}, {"v", 0.3}}};
        scene["flipbooks"] = {{{"files", {"patch.png", "patch.png"}}, {"sequence", {0, 1}}, {"fps", 1}, {"u", 0.1},
                               {"v", 0.1}, {"width", 0.1}, {"keys", {{{"at", 0}, {"file", 0}}, {{"at", 0.5}, {"file", 1}}}}}};
        const std::string section = m.section;
        // light is a single object while the other sections are lists, so only light takes the
        // pointer directly.
        if (section == "light") scene["light"][json::json_pointer(m.pointer)] = m.value;
        else if (!section.empty()) scene[section][0][json::json_pointer(m.pointer)] = m.value;
        Version1Package package(scene);
        package.builder.addAsset("patch.png", test::solidPNG(64, 36, 255, 0, 0), 64, 36);
        TreeFixture f;
        // The "valid" row is the only one with an empty section and must build.
        if (section.empty()) {
            EXPECT_NO_THROW(f.build(package.load(), variant("full")));
        } else {
            EXPECT_THROW(f.build(package.load(), variant("full")), MotionError);
        }
    }
}

// A foam streak whose cycle count comes out 0 would need an endless period: it stays unseen.
TEST(TreeConstructionTest, FoamWithoutCyclesStaysClear) {
    int seed = 0;
    for (;; ++seed) {  // the first seed whose streak 0 draws no extra cycle
        // Scales the seed by 53 and skips four draws; the loop stops at the first seed whose next
        // two-way draw is 0.
        SceneNoise noise(53 * static_cast<std::uint64_t>(seed));
        for (int i = 0; i < 4; ++i) noise.next();
        if (noise.nextInt(2) == 0) break;
    }
    // Unlike the range test's foam, this one sets no cyclesPerLoop, so its cycle count rests on
    // the seed found above.
    const json foam = {{"region", region(0.1, 0.6, 0.9, 0.9)}, {"count", 1}, {"seed", seed}, {"lengthDp", 20},
                       {"alpha", 0.5}, {"color", 0xFFFFFF}};
    TreeFixture f;
    const auto tree = f.build(Version1Package({{"loopSeconds", 12}, {"foam", {foam}}}).load(), variant("full"));
    const auto& layers = tree->effects()->sublayers();
    ASSERT_EQ(layers.size(), 4u);  // blink container, halo, core, front container
    // Both layers of the streak, halo and core, stay fully transparent with no animation attached.
    for (const LayerRef& streak : {layers[1], layers[2]}) {
        EXPECT_EQ(streak->opacity(), 0);
        EXPECT_FALSE(streak->hasAnimations());
    }
}

}  // namespace
}  // namespace zorvik

namespace zorvik {
namespace {

// With a grid, rings wholly over water zones are drawn by the zones' shader: no layer, no write.
TEST(TreeConstructionTest, RingsOverWaterGoIntoTheZone) {
    // fullZoneRings is preset in the water zone, zoneRingsSwitch sets the global V2Diagnostics
    // switch, zoneRings is how many rings the tree adds to the zone, and ringLayers is how many
    // ring layers it builds instead.
    struct RingCase {
        const char* name;
        json ringEdit;
        int fullZoneRings;  // rings the water zone holds before the tree adds its own
        bool zoneRingsSwitch;
        const char* variant;
        int zoneRings;
        std::size_t ringLayers;
    };
    // Rings go into the zone only when all of these hold: wholly over water, room in the zone,
    // switch on and a grid variant. Breaking any one, such as presetting 80 rings, leaves nothing
    // added to the zone and two ring layers.
    const RingCase cases[] = {
        {"covered", json::object(), 0, true, "grid24", 2, 0},
        {"partly outside the water", {{"v", 0.55}}, 0, true, "grid24", 0, 2},
        {"zone already full", json::object(), 80, true, "grid24", 0, 2},
        {"switch off", json::object(), 0, false, "grid24", 0, 2},
        {"no grid", json::object(), 0, true, "full", 0, 2},
    };
    for (const RingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the build so this case's tree sees it.
        V2Diagnostics::setZoneRings(c.zoneRingsSwitch);
        ScenePackage package;
        package.builder.document["zones"] = {waterZone()};
        package.builder.document["waterRings"][0].update(c.ringEdit);
        TreeFixture f;
        auto services = f.zones.services();
        const int preset = c.fullZoneRings;
        // Wraps the fixture's zone factory: the original make is captured by value and every zone
        // it returns gets its rings resized to the preset, so "zone already full" starts at 80.
        services.make = [make = services.make, preset](const V2ZoneServices::ZoneRequest& r) {
            V2ZoneRef zone = make(r);
            if (zone) test::waterOf(zone).rings.resize(static_cast<std::size_t>(preset));
            return zone;
        };
        V2LayerTree::Arguments a;
        a.theme = package.load();
        a.still = V2LayerTree::stillImage(*a.theme, false, 640, 360, 1);
        a.width = 640;
        a.height = 360;
        a.variant = c.variant;
        a.services = services;
        const auto tree = V2LayerTree::make(a);
        EXPECT_EQ(tree->zoneRingCount(), c.zoneRings);
        // The zone ends with the preset rings plus those the tree added, e.g. 0 + 2 when covered
        // and 80 + 0 when full.
        EXPECT_EQ(test::waterOf(tree->water()).rings.size(), static_cast<std::size_t>(c.fullZoneRings + c.zoneRings));
        const auto found = tree->classLayers().find("ring");
        // A missing ring entry in the class registry counts as zero ring layers.
        EXPECT_EQ(found == tree->classLayers().end() ? 0u : found->second.size(), c.ringLayers);
        if (c.zoneRings > 0) {
            // Index 1 is the second ring the tree added, since in the only case with zone rings
            // nothing is preset.
            const V2WaterSurface::Ring& ring = test::waterOf(tree->water()).rings[1];
            EXPECT_DOUBLE_EQ(ring.radius, 64);
            EXPECT_DOUBLE_EQ(ring.offset, 2);  // the second ring of two, a period of 4 s
            EXPECT_EQ(ring.center, (Point{160, 270}));
            EXPECT_EQ(ring.color, (std::array<double, 4>{1, 1, 1, 0}));
        }
    }
    // Restores the global diagnostics switches this test changed, so later tests start from the
    // defaults.
    V2Diagnostics::resetAll();
}

}  // namespace
}  // namespace zorvik
