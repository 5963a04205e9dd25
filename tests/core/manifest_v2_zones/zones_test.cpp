/*
 * Checks the manifest v2 zone and light readers and how their results are stored. ZoneRead builds
 * a fresh in-memory ManifestV2State with fixed images and one flow file, then runs
 * readZonesSection before readLightSection. runCases matches the thrown ManifestV2Error's field
 * and reason for each Case. The per-mode builders (waterZone, swayZone and the rest) produce
 * accepted zones that edits break one rule at a time. Later tests read back flow data, the water
 * surface and the light, check ManifestV2's water-zone lookup, and load whole packages through
 * V2PackageBuilder to cover unreferenced files and masks stored as alpha only.
 */
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/zones/water/v2_flow.h"
#include "core/package/manifest_v2.h"
#include "core/package/manifest_v2_state.h"
#include "platform/graphics/image_decoder.h"
#include "helpers/package_builder_v2.h"

namespace zorvik {
namespace {

using nlohmann::json;

// Masks are compared with these sizes, so 200x100 images pass the size check and the 100x50 small
// mask fails it.
constexpr double kMasterWidth = 200, kMasterHeight = 100;

// Creates a zero-filled image with four bytes per pixel. For example, 200x100 gives 800 bytes per
// row and 80000 bytes in total. The alpha flag chooses between the alpha and no-alpha layouts,
// which is what makes opaque.png fail "requires alpha channel".
ImageRef makeImage(int width, int height, bool alpha) {
    Image::Description d;
    d.width = width;
    d.height = height;
    d.bytesPerRow = static_cast<std::size_t>(width) * 4;
    d.alphaInfo = alpha ? AlphaInfo::premultipliedFirst : AlphaInfo::noneSkipFirst;
    return Image::make(d, Bytes(d.bytesPerRow * static_cast<std::size_t>(height), 0));
}

// The zone and light readers run over a working state whose files are made in memory: a
// master-sized mask with alpha, a smaller one, an opaque one, a master-sized WebP and one flow file.
struct ZoneRead {
    json document = json::object();
    // With a 6 s loop and a 48 s period there are 8 loops per period. The drift, sway and water
    // period rules in these tests are worked out from these two values.
    double loopSeconds = 6;
    double period = 48;

    // Each call starts from an empty state, so a ZoneRead can be edited and run again. The zones
    // are read before the light, which is why a zone error is reported ahead of a light error.
    ManifestV2State run() const {
        ManifestV2State state;
        state.root = SceneNode::decode(document.dump());
        state.loopSeconds = loopSeconds;
        state.period = period;
        state.masterWidth = kMasterWidth;
        state.masterHeight = kMasterHeight;
        // Every image gets both pixels and an asset node giving its format; the node's "webp" is
        // what makes mask.webp fail with "requires PNG".
        auto image = [&](const std::string& name, int w, int h, bool alpha, const char* format) {
            state.images[name] = makeImage(w, h, alpha);
            state.assetNodes[name] = SceneNode::decode(json{{"format", format}}.dump());
        };
        image("mask.png", 200, 100, true, "png");
        image("small-mask.png", 100, 50, true, "png");
        image("opaque.png", 200, 100, false, "png");
        image("mask.webp", 200, 100, true, "webp");
        // The flow file has only an asset node and raw bytes, not an image. Its 512 bytes are 8x8
        // texels at 8 bytes each, every byte set to 1.
        state.assetNodes["flow.rg32float"] = SceneNode::decode(R"({"format": "rg32float"})");
        state.flowFiles["flow.rg32float"] = Bytes(8 * 8 * 8, 1);
        readZonesSection(state);
        readLightSection(state);
        return state;
    }
};

// Defaults to 0.1...0.9 on both axes. The polygon mask's points, from 0.2 to 0.8, lie inside this
// region, which the "point outside region" case breaks by moving one point to u 0.05.
json region(double l = 0.1, double t = 0.1, double r = 0.9, double b = 0.9) {
    return {{"left", l}, {"top", t}, {"right", r}, {"bottom", b}};
}

json polygonMask() {
    return {{"featherPx", 4},
            {"polygon", json::array({{{"u", 0.2}, {"v", 0.2}}, {{"u", 0.8}, {"v", 0.2}}, {{"u", 0.5}, {"v", 0.8}}})}};
}

// Uses fps 24, which water allows, and a generated flow with seed 7 and no size. The storage test
// expects this to equal flowField(512, 7).
json waterZone(const std::string& id = "pond") {
    return {{"id", id},       {"mode", "water"},          {"region", region()},
            {"fps", 24},      {"displacementPx", 2},      {"bands", json::array()},
            {"ripples", json::array()}, {"flow", {{"generated", "tiling-sine-v1"}, {"seed", 7}}}};
}

// The pivot is at the bottom centre of the region, and period 8 divides the 48 s scene period.
json swayZone() {
    return {{"id", "branch"}, {"mode", "sway"},        {"region", region()}, {"fps", 24},
            {"mask", polygonMask()}, {"pivot", {{"u", 0.5}, {"v", 0.9}}}, {"period", 8},
            {"phase", 0},     {"displacementPx", 4}};
}

// Period 12 is twice the 6 s loop and divides 48 four times, so it meets both drift conditions.
json driftZone() {
    return {{"id", "cloud"}, {"mode", "drift"}, {"region", region()}, {"fps", 12}, {"mask", polygonMask()},
            {"period", 12},  {"phase", 0},      {"displacementPx", 10}};
}

// Has no mask, since a mask is an unknown key for breath. The whole-number cyclesPerLoop of 2 is
// the field the 1.5 case breaks.
json breathZone() {
    return {{"id", "chest"},         {"mode", "breath"}, {"region", region()}, {"fps", 20},
            {"displacementPx", 3},   {"cyclesPerLoop", 2}};
}

// Covers the full frame. An opaque field carries no mask; any other composite gets mask.png, so
// the mask-size check can be tested on an "over" field.
json fieldZone(const std::string& composite = "opaque", const std::string& id = "sky") {
    json zone = {{"id", id},
                 {"mode", "field"},
                 {"style", "softMesh"},
                 {"styleVersion", 1},
                 {"region", region(0, 0, 1, 1)},
                 {"period", 24},
                 {"palette", {{0.1, 0.2, 0.3}, {0.9, 0.8, 0.7}}},
                 {"seed", 0},
                 {"composite", composite}};
    if (composite != "opaque") zone["mask"] = "mask.png";
    return zone;
}

using Edit = std::function<void(ZoneRead&)>;

struct Case {
    const char* name;
    Edit edit;
    // A thrown error is still compared when this is empty; the "mask object without polygon" case
    // expects an error whose field is empty.
    std::string field;  // empty: the read passes
    std::string reason;
};

Edit zones(std::vector<json> list) {
    // Captures the list by value, so the edit can run after the caller's vector is gone.
    return [list](ZoneRead& read) { read.document["zones"] = list; };
}
// The first zone of the list, changed at a JSON pointer (null removes the member).
Edit change(json zone, const std::string& pointer, const json& value) {
    const json::json_pointer path(pointer);
    if (value.is_null()) zone[path.parent_pointer()].erase(path.back());
    else zone[path] = value;
    return zones({zone});
}

void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh ZoneRead per case, so no edit leaks into the next case.
        ZoneRead read;
        c.edit(read);
        try {
            read.run();
            // Reached only when the read did not throw, which is correct only for cases with no
            // expected field.
            EXPECT_TRUE(c.field.empty()) << "passed; expected " << c.field << ": " << c.reason;
        } catch (const ManifestV2Error& e) {
            EXPECT_EQ(e.field(), c.field) << e.what();
            EXPECT_EQ(e.reason(), c.reason) << e.what();
        }
    }
}

const std::string kNumeric = "invalid numeric value";
const std::string kKeys = "missing or unknown keys";

TEST(ZonesSectionTest, ListFormsAndIdentifiers) {
    // The loop runs i from 0 to 16. z0 to z15 go into both lists and z16 only into seventeen, so
    // the lists hold 16 and 17 zones.
    std::vector<json> sixteen, seventeen;
    for (int i = 0; i < 17; ++i) {
        json zone = breathZone();
        zone["id"] = "z" + std::to_string(i);
        (i < 16 ? sixteen : seventeen).push_back(zone);
        if (i < 16) seventeen.push_back(zone);
    }
    // Sixteen breath zones plus one "over" field zone, to show field zones count toward the limit
    // of 16.
    std::vector<json> sixteenAndAField = sixteen;
    sixteenAndAField.push_back(fieldZone("over"));
    // One copy keeps the id "water" but drops mode; the other drops id but sets mode to null. Both
    // are refused, so a legacy entry that has either key is rejected even when its value is null.
    json legacyWithId = waterZone("water"), legacyWithNullMode = waterZone();
    legacyWithId.erase("mode");
    legacyWithNullMode.erase("id");
    legacyWithNullMode["mode"] = nullptr;
    // Four ids that are each refused: a capital letter, a leading dash, empty text and a number.
    json capital = breathZone(), dash = breathZone(), empty = breathZone(), number = breathZone();
    capital["id"] = "Chest";
    dash["id"] = "-chest";
    empty["id"] = "";
    number["id"] = 3;
    runCases({
        {"water and an empty zones list", [](ZoneRead& r) { r.document = {{"water", waterZone()}, {"zones", json::array()}}; },
         "zones", "use zones OR legacy water, never both"},
        {"zones null", [](ZoneRead& r) { r.document["zones"] = nullptr; }, "zones", "expected array (max 512 entries)"},
        {"zones null beside water",
         [](ZoneRead& r) {
             // The legacy entry is valid here, so the refusal can only come from zones being null.
             json legacy = waterZone();
             legacy.erase("id");
             legacy.erase("mode");
             r.document = {{"water", legacy}, {"zones", nullptr}};
         },
         "zones", "expected array (max 512 entries)"},
        {"water null and no zones", [](ZoneRead& r) { r.document["water"] = nullptr; }, "", ""},
        {"legacy water not an object", [](ZoneRead& r) { r.document["water"] = json::array(); }, "water",
         "expected object"},
        {"legacy water with its own id", [](ZoneRead& r) { r.document["water"] = waterZone("water"); }, "water",
         "legacy water cannot specify id/mode"},
        {"legacy water with only an id", [legacyWithId](ZoneRead& r) { r.document["water"] = legacyWithId; }, "water",
         "legacy water cannot specify id/mode"},
        {"legacy water with a null mode", [legacyWithNullMode](ZoneRead& r) { r.document["water"] = legacyWithNullMode; },
         "water", "legacy water cannot specify id/mode"},
        {"sixteen zones", zones(sixteen), "", ""},
        {"seventeen zones", zones(seventeen), "zones", "maximum 16 zones"},
        {"a field zone counts against the sixteen", zones(sixteenAndAField), "zones", "maximum 16 zones"},
        {"duplicate id", zones({breathZone(), breathZone()}), "zones.id", "invalid or duplicate"},
        {"capitalised id", zones({capital}), "zones.id", "invalid or duplicate"},
        {"id starting with a dash", zones({dash}), "zones.id", "invalid or duplicate"},
        {"empty id", zones({empty}), "zones.id", "invalid or duplicate"},
        {"numeric id", zones({number}), "zones.id", "invalid or duplicate"},
        {"a field zone shares the id space", zones({fieldZone("over", "chest"), breathZone()}), "zones.id",
         "invalid or duplicate"},
        {"rain mode is the engine's", change(breathZone(), "/mode", "rain"), "zones.mode",
         "water, sway, drift or breath required"},
        {"firefly mode is the engine's", change(breathZone(), "/mode", "firefly"), "zones.mode",
         "water, sway, drift or breath required"},
        {"sway at 25 fps", change(swayZone(), "/fps", 25), "zones.fps",
         "sway/drift/breath: 10/12/20/24/30; water: 20/24/30"},
        {"water at 10 fps", change(waterZone(), "/fps", 10), "zones.fps",
         "sway/drift/breath: 10/12/20/24/30; water: 20/24/30"},
        {"sway at 8 fps", change(swayZone(), "/fps", 8), "fps", kNumeric},
        {"inverted region", change(breathZone(), "/region/right", 0.05), "zones.region", "empty or inverted region"},
    });
}

TEST(ZonesSectionTest, BreathDriftAndSwayRules) {
    json gust = {{"minimum", 0.2}, {"period1", 24}, {"period2", 48}, {"phase1", 0}, {"phase2", 0.5}};
    json swayWithTip = swayZone();
    swayWithTip["tip"] = {{"u", 0.5}, {"v", 0.2}};
    swayWithTip["gust"] = gust;
    json sameGust = swayZone();
    sameGust["gust"] = gust;
    sameGust["gust"]["period2"] = 24;
    json vertical = driftZone();
    vertical["vertical"] = {{"displacementPx", 2}, {"period", 12}, {"phase", 0}};
    // Drift periods must be a multiple of the 6 s loop and divide 48. Period 12 passes both tests.
    // Period 8 divides 48 but is not a multiple of 6, 18 is a multiple of 6 but does not divide
    // 48, and 9 fails both. Period 4, below the loop, is refused earlier as a range error.
    runCases({
        {"breath without feather", zones({breathZone()}), "", ""},
        {"breath feather 0.8", change(breathZone(), "/region/feather", 0.8), "feather", kNumeric},
        {"breath extra key", change(breathZone(), "/mask", polygonMask()), "zones.breath", kKeys},
        {"breath fractional cycles", change(breathZone(), "/cyclesPerLoop", 1.5), "cyclesPerLoop", kNumeric},
        {"breath sigh at 1", change(breathZone(), "/sighAt", 1), "sighAt", kNumeric},
        {"drift period 12 of loop 6 and period 48", zones({driftZone()}), "", ""},
        {"drift period 9", change(driftZone(), "/period", 9), "drift.period",
         "must be a loop multiple and divide scene period exactly"},
        {"drift period below the loop", change(driftZone(), "/period", 4), "period", kNumeric},
        {"drift period 8 divides 48 but is no loop multiple", change(driftZone(), "/period", 8), "drift.period",
         "must be a loop multiple and divide scene period exactly"},
        {"drift period 18 is a loop multiple but does not divide 48", change(driftZone(), "/period", 18),
         "drift.period", "must be a loop multiple and divide scene period exactly"},
        {"drift with vertical", zones({vertical}), "", ""},
        {"drift vertical period 11", change(vertical, "/vertical/period", 11), "vertical.period",
         "must divide scene period"},
        {"drift vertical extra key", change(vertical, "/vertical/fps", 12), "drift.vertical", kKeys},
        {"drift without mask", change(driftZone(), "/mask", nullptr), "zones.drift", kKeys},
        {"drift mask point outside", change(driftZone(), "/mask/polygon/0/u", 0.05), "mask.polygon",
         "point outside region"},
        {"sway", zones({swayZone()}), "", ""},
        {"sway period 7", change(swayZone(), "/period", 7), "sway.period", "must divide scene period exactly"},
        {"sway pivot missing v", change(swayZone(), "/pivot/v", nullptr), "sway.pivot", kKeys},
        {"sway tip with gust", zones({swayWithTip}), "", ""},
        {"sway tip on the pivot", change(swayWithTip, "/tip", {{"u", 0.5}, {"v", 0.9}}), "sway.tip",
         "must differ from pivot"},
        {"sway tip without gust", change(swayWithTip, "/gust", nullptr), "sway.tip", "requires normalized gust motion"},
        {"gust periods equal", zones({sameGust}), "gust", "distinct periods required"},
        {"gust period 36 of 24", change(sameGust, "/gust/period2", 36), "gust.period2", "must divide scene period"},
        {"sway mask image", change(swayZone(), "/mask", "mask.png"), "", ""},
        {"sway mask image of another size", change(swayZone(), "/mask", "small-mask.png"), "sway.mask",
         "must match master dimensions"},
        {"sway mask without alpha", change(swayZone(), "/mask", "opaque.png"), "opaque.png", "requires alpha channel"},
        {"sway mask WebP", change(swayZone(), "/mask", "mask.webp"), "mask.webp", "requires PNG"},
        {"sway mask empty text", change(swayZone(), "/mask", ""), "mask", "expected object"},
    });
}

TEST(ZonesSectionTest, WaterRules) {
    json legacy = waterZone();
    legacy.erase("id");
    legacy.erase("mode");
    // An accepted ripple. The band below is built from it by swapping amplitudeV for thicknessV,
    // so each stroke kind refuses the other's key.
    json ripple = {{"fromU", 0.1}, {"toU", 0.9}, {"v", 0.5}, {"lengthU", 0.2}, {"color", 16777215}, {"alpha", 0.5},
                   {"amplitudeV", 0.01}};
    json band = ripple;
    band.erase("amplitudeV");
    band["thicknessV"] = 0.01;
    json strokes = waterZone();
    strokes["bands"] = {band};
    strokes["ripples"] = {ripple};
    // The foam region equals the zone region, which the tests accept. Moving its right edge to
    // 0.91 puts it outside the zone and is refused.
    json foam = waterZone();
    foam["foam"] = {{{"region", region()}, {"count", 8}, {"seed", 1}, {"lengthDp", 12}, {"alpha", 0.5},
                     {"color", 16777215}, {"glide", 0.1}, {"cyclesPerLoop", 2}}};
    // Exactly four whole counts are required. The cases below test three counts, a count of 0 and
    // a count of 241.
    json flicker = {{"amount", 0.1}, {"threshold", 0.5}, {"cycles", {1, 2, 3, 4}}};
    // Water periods only have to divide 48, so period 8 is accepted here even though drift refuses
    // it. Flow sizes 7 and 513 fall outside the accepted range.
    runCases({
        {"minimal water", zones({waterZone()}), "", ""},
        {"legacy water", [legacy](ZoneRead& r) { r.document["water"] = legacy; }, "", ""},
        {"legacy water fails as a water zone", [legacy](ZoneRead& r) {
             // A legacy entry is checked with the same rules as a water zone, so an out-of-range
             // displacementPx is refused there too.
             r.document["water"] = legacy;
             r.document["water"]["displacementPx"] = 9;
         }, "displacementPx", kNumeric},
        {"flow size 7", change(waterZone(), "/flow/size", 7), "size", kNumeric},
        {"flow size 513", change(waterZone(), "/flow/size", 513), "size", kNumeric},
        {"other algorithm", change(waterZone(), "/flow/generated", "perlin"), "water.flow.generated",
         "unsupported algorithm"},
        {"file form carrying a seed", change(waterZone(), "/flow", {{"file", "flow.rg32float"}, {"seed", 1}}), "water.flow",
         kKeys},
        {"file form naming a PNG", change(waterZone(), "/flow", {{"file", "mask.png"}}), "water.flow",
         "missing rg32float file"},
        {"file form", change(waterZone(), "/flow", {{"file", "flow.rg32float"}}), "", ""},
        {"period 8 divides 48 though no loop multiple", change(waterZone(), "/period", 8), "", ""},
        {"period 9", change(waterZone(), "/period", 9), "water.period", "must divide scene period"},
        {"flicker", change(waterZone(), "/flicker", flicker), "", ""},
        {"flicker with three counts", [flicker](ZoneRead& r) {
             json zone = waterZone();
             zone["flicker"] = flicker;
             zone["flicker"]["cycles"] = {1, 2, 3};
             r.document["zones"] = {zone};
         }, "flicker.cycles", "four whole cycle counts per loop"},
        {"flicker count 0", [flicker](ZoneRead& r) {
             json zone = waterZone();
             zone["flicker"] = flicker;
             zone["flicker"]["cycles"][0] = 0;
             r.document["zones"] = {zone};
         }, "flicker.cycles", kNumeric},
        {"flicker count 241", [flicker](ZoneRead& r) {
             json zone = waterZone();
             zone["flicker"] = flicker;
             zone["flicker"]["cycles"][3] = 241;
             r.document["zones"] = {zone};
         }, "flicker.cycles", kNumeric},
        {"foam equal to the zone region", zones({foam}), "", ""},
        {"foam beyond the zone region", change(foam, "/foam/0/region/right", 0.91), "foam.region",
         "must lie inside the zone region"},
        {"bands and ripples", zones({strokes}), "", ""},
        {"ripple with thickness", change(strokes, "/ripples/0/thicknessV", 0.01), "ripples[]", kKeys},
        {"band with waves", change(strokes, "/bands/0/waves", 3), "bands[]", kKeys},
        {"band with amplitude", change(strokes, "/bands/0/amplitudeV", 0.1), "bands[]", kKeys},
        {"no mask and feather 0", change(waterZone(), "/region/feather", 0), "feather", kNumeric},
        {"polygon mask and feather 0",
         [](ZoneRead& r) {
             // Feather 0 is refused when there is no mask but accepted once a polygon mask is
             // present.
             json zone = waterZone();
             zone["region"]["feather"] = 0;
             zone["mask"] = polygonMask();
             r.document["zones"] = {zone};
         },
         "", ""},
        {"mask object without polygon", change(waterZone(), "/mask", {{"featherPx", 3}}), "", "missing image reference"},
        {"mask image of another size", change(waterZone(), "/mask", "small-mask.png"), "water.mask",
         "must match master dimensions"},
        {"glint wavelength 16", change(waterZone(), "/glint",
                                       {{"amount", 0.1}, {"threshold", 0.5}, {"wavelengthPx", 16}, {"cyclesPerPeriod", 2}}),
         "wavelengthPx", kNumeric},
        {"flow motion missing cyclesY", change(waterZone(), "/flowMotion", {{"cyclesX", 2}}), "water.flowMotion", kKeys},
    });
}

TEST(ZonesSectionTest, WaterZonesStoreFlowFieldsAndTheFirstSurface) {
    ZoneRead read;
    // The first zone uses a generated flow, period 12 and an image mask; the second reads its flow
    // from the file. Only the first becomes the water surface.
    json first = waterZone("first");
    first["period"] = 12;
    first["mask"] = "mask.png";
    json second = waterZone("second");
    second["flow"] = {{"file", "flow.rg32float"}};
    read.document["zones"] = {first, second};
    const ManifestV2State state = read.run();

    ASSERT_EQ(state.zones.size(), 2u);
    // The generated field has size 512 by default, so 512 × 512 texels at 8 bytes each gives
    // 2097152 bytes.
    EXPECT_EQ(state.zoneFlowData.at("first").size(), 2097152u);
    EXPECT_EQ(state.zoneFlowData.at("first"), V2Flow::flowField(512, 7));
    // A file flow is stored as the file's bytes, not regenerated.
    EXPECT_EQ(state.zoneFlowData.at("second"), state.flowFiles.at("flow.rg32float"));
    // The files that only zones reference are still marked as used.
    EXPECT_TRUE(state.used.count("flow.rg32float"));
    EXPECT_TRUE(state.used.count("mask.png"));

    // The surface keeps the drawing keys, such as bands and region, and drops the zone-only keys
    // listed below.
    const SceneNode surface = state.scene.at("waterSurface");
    EXPECT_EQ(surface.number("loopsPerPeriod", 0), 2);  // period 12 over a 6 s loop
    for (const char* removed : {"id", "mode", "mask", "flow", "displacementPx", "fps"})
        EXPECT_FALSE(surface.hasKey(removed)) << removed;
    EXPECT_TRUE(surface.hasKey("bands"));
    EXPECT_TRUE(surface.hasKey("region"));
}

TEST(ZonesSectionTest, LegacyWaterBecomesTheZoneNamedWater) {
    ZoneRead read;
    json legacy = waterZone();
    legacy.erase("id");
    legacy.erase("mode");
    read.document["water"] = legacy;
    const ManifestV2State state = read.run();
    ASSERT_EQ(state.zones.size(), 1u);
    // A legacy entry is given the id and mode "water", so it can be looked up like any other zone.
    EXPECT_EQ(state.zones[0].member("id").stringValue(), "water");
    EXPECT_EQ(state.zones[0].member("mode").stringValue(), "water");
    EXPECT_EQ(state.zoneFlowData.count("water"), 1u);
    EXPECT_EQ(state.scene.at("waterSurface").number("loopsPerPeriod", 0), 8);  // default period 48

    read.document["water"] = nullptr;  // a null legacy entry is no zone at all
    // Runs the same ZoneRead again; run starts from an empty state, so nothing from the first read
    // remains.
    const ManifestV2State none = read.run();
    EXPECT_TRUE(none.zones.empty());
    EXPECT_TRUE(none.zoneFlowData.empty());
    EXPECT_EQ(none.scene.count("waterSurface"), 0u);
}

TEST(ZonesSectionTest, FullFrameFieldRulesAndLight) {
    json light = {{"amount", 0.02}, {"warmColor", 4294967295.0}, {"coolColor", -1}};
    runCases({
        {"only an opaque field", zones({fieldZone()}), "", ""},
        {"opaque field beside water", zones({fieldZone(), waterZone()}), "field.composite",
         "opaque viewport field cannot share painted zones"},
        {"opaque field beside an over field", zones({fieldZone(), fieldZone("over", "glow")}), "field.composite",
         "opaque viewport field cannot share painted zones"},
        {"two opaque fields", zones({fieldZone(), fieldZone("opaque", "sky2")}), "field.composite",
         "at most one opaque full-frame field"},
        {"over, add and screen fields with painted zones",
         zones({fieldZone("over", "a"), fieldZone("add", "b"), fieldZone("screen", "c"), waterZone(), breathZone()}), "",
         ""},
        {"field mask of another size", change(fieldZone("over"), "/mask", "small-mask.png"), "field.mask",
         "must match master dimensions"},
        {"light", [light](ZoneRead& r) { r.document["light"] = light; }, "", ""},
        {"light amount 0.021", [light](ZoneRead& r) {
             // 0.021 is just above the 0.02 accepted in the base light, which puts the upper bound
             // of amount between those two values.
             r.document["light"] = light;
             r.document["light"]["amount"] = 0.021;
         }, "amount", kNumeric},
        {"light extra key", [light](ZoneRead& r) {
             r.document["light"] = light;
             r.document["light"]["tint"] = 1;
         }, "light", kKeys},
        {"light null", [](ZoneRead& r) { r.document["light"] = nullptr; }, "", ""},
        {"light array", [](ZoneRead& r) { r.document["light"] = json::array(); }, "light", "expected object"},
        {"light cycles 0", [light](ZoneRead& r) {
             r.document["light"] = light;
             r.document["light"]["cyclesPerLoop"] = 0;
         }, "cyclesPerLoop", kNumeric},
        {"zone rules come before light", [](ZoneRead& r) {
             // Both sections are invalid here. The zone error is the one reported, because zones
             // are read before the light.
             r.document["zones"] = {fieldZone(), waterZone()};
             r.document["light"] = json::array();
         }, "field.composite", "opaque viewport field cannot share painted zones"},
    });
}

TEST(ZonesSectionTest, LightIsStoredUnchangedAndNullStoresNothing) {
    ZoneRead read;
    read.document["light"] = {{"amount", 0.01}, {"warmColor", 16753920}, {"coolColor", 255}, {"phase", 0.25}};
    // The optional phase is stored as given.
    EXPECT_EQ(read.run().scene.at("light").number("phase", 0), 0.25);
    read.document["light"] = nullptr;
    EXPECT_EQ(read.run().scene.count("light"), 0u);
}

// Through the whole reader: files referenced only by zones count as used, and the record
// carries the zones and their flow fields.
TEST(ZonesSectionTest, TheWaterZoneIsTheFirstInWaterModeWithItsFlow) {
    ManifestV2 manifest;
    // A default manifest has no zones, so the lookup gives a null node and a null flow pointer.
    EXPECT_TRUE(manifest.waterZone().isNull());
    EXPECT_EQ(manifest.waterFlowData(), nullptr);

    const auto node = [](const json& value) { return SceneNode::decode(value.dump()); };
    // The sway zone comes first and is skipped, so the lookup returns "pond", the first zone in
    // water mode, rather than "lake".
    manifest.zones = {node({{"id", "sky"}, {"mode", "sway"}}), node({{"id", "pond"}, {"mode", "water"}}),
                      node({{"id", "lake"}, {"mode", "water"}})};
    manifest.zoneFlowData = {{"pond", Bytes{1, 2}}, {"lake", Bytes{3}}};
    EXPECT_EQ(manifest.waterZone().member("id").stringValue(), "pond");
    ASSERT_NE(manifest.waterFlowData(), nullptr);
    EXPECT_EQ(*manifest.waterFlowData(), (Bytes{1, 2}));

    manifest.zoneFlowData.erase("pond");  // the first water zone's entry, not another's
    // The lookup does not fall back to "lake" when pond's flow entry is missing.
    EXPECT_EQ(manifest.waterFlowData(), nullptr);
    // A water zone without an "id" is looked up under "".
    manifest.zones = {node({{"mode", "water"}})};
    manifest.zoneFlowData = {{"", Bytes{9}}};
    ASSERT_NE(manifest.waterFlowData(), nullptr);
    EXPECT_EQ(*manifest.waterFlowData(), Bytes{9});
}

TEST(ZonesSectionTest, WholePackageWithZoneFiles) {
    test::V2PackageBuilder builder;
    // A 64x32 master, so the 64x32 mask passes the size check.
    builder.setPNGMaster(64, 32);
    builder.addPNG("mask.png", 64, 32);
    builder.addFlowField("flow.rg32float", 8, 8);
    json zone = waterZone();
    zone["mask"] = "mask.png";
    zone["flow"] = {{"file", "flow.rg32float"}};
    builder.document["zones"] = {zone};
    builder.write();
    const ManifestV2 manifest = ManifestV2::load(builder.manifestBytes(), builder.directory(), std::nullopt);
    ASSERT_EQ(manifest.zones.size(), 1u);
    // An 8x8 flow file gives 512 bytes, the same size as the in-memory flow file above.
    EXPECT_EQ(manifest.zoneFlowData.at("pond").size(), 8u * 8u * 8u);
    EXPECT_EQ(manifest.waterZone().member("id").stringValue(), "pond");
    // Pointer equality shows waterFlowData points into zoneFlowData rather than returning a copy.
    EXPECT_EQ(manifest.waterFlowData(), &manifest.zoneFlowData.at("pond"));

    // Writes the package again before each load, so edits to builder.document take effect.
    auto expectRefused = [&builder](const std::string& field, const std::string& reason) {
        builder.write();
        try {
            ManifestV2::load(builder.manifestBytes(), builder.directory(), std::nullopt);
            ADD_FAILURE() << "loaded; expected " << field << ": " << reason;
        } catch (const ManifestV2Error& e) {
            EXPECT_EQ(e.field(), field) << e.what();
            EXPECT_EQ(e.reason(), reason) << e.what();
        }
    };
    builder.document["zones"][0].erase("mask");  // the mask file is now referenced by nothing
    expectRefused("assets", "unreferenced files are not permitted");
    builder.document["light"] = json::array();  // the light is judged before the unreferenced file
    expectRefused("light", "expected object");
}

// A file the document names only as zones' masks is held as its alpha alone, byte for byte the
// alpha of the full decode; named anywhere else too (here a sprite), it keeps its colour; a
// mask without alpha is refused as before.
TEST(ZonesSectionTest, AFileNamedOnlyAsMasksIsHeldAsItsAlpha) {
    // Builds a 64x32 package, applies the edit, writes it and loads it. Each call starts with a
    // new builder.
    const auto load = [](const std::function<void(test::V2PackageBuilder&)>& edit) {
        test::V2PackageBuilder builder;
        builder.setPNGMaster(64, 32);
        edit(builder);
        builder.write();
        return ManifestV2::load(builder.manifestBytes(), builder.directory(), std::nullopt);
    };
    // Two water zones name the same file as their mask, so the file is used only as a mask, and by
    // more than one zone.
    const auto twoMasks = [](test::V2PackageBuilder& builder) {
        json water = waterZone();
        water["mask"] = "mask.png";
        json lake = waterZone("lake");
        lake["mask"] = "mask.png";
        builder.document["zones"] = {water, lake};
    };
    // Keeps the generated file so it can be decoded in full for comparison.
    test::GeneratedImage png;
    const ManifestV2 masks = load([&](test::V2PackageBuilder& builder) {
        png = builder.addPNG("mask.png", 64, 32);
        twoMasks(builder);
    });
    const ImageRef alpha = masks.images.at("mask.png");
    EXPECT_EQ(alpha->pixelFormat(), PixelFormat::gray8);
    EXPECT_EQ(alpha->alphaInfo(), AlphaInfo::alphaOnly);
    const ImageRef full = ImageSource::open(png.file).createImage();
    // Each alpha-only byte must equal byte 3 of the matching 4-byte pixel in the full decode, and
    // this is checked for every pixel.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(alpha->row(y)[x], full->row(y)[4 * x + 3]) << x << "," << y;

    const ManifestV2 shared = load([&](test::V2PackageBuilder& builder) {
        builder.addPNG("mask.png", 64, 32);
        twoMasks(builder);
        builder.document["sprites"] = {
            {{"file", "mask.png"}, {"u", 0.5}, {"v", 0.5}, {"width", 0.1}, {"pivot", {{"u", 0.5}, {"v", 1}}}}};
    });
    // Once a sprite also names the file, it is decoded with full colour.
    EXPECT_EQ(shared.images.at("mask.png")->pixelFormat(), PixelFormat::bgra8);
    EXPECT_EQ(shared.images.at("mask.png")->alphaInfo(), AlphaInfo::premultipliedFirst);

    try {
        load([&](test::V2PackageBuilder& builder) {
            // An RGB PNG has no alpha, so it is refused under the mask file's own name before any
            // alpha-only decode.
            builder.addPNG("mask.png", 64, 32, test::PNGKind::rgb);
            twoMasks(builder);
        });
        ADD_FAILURE() << "a mask without alpha loaded";
    } catch (const ManifestV2Error& e) {
        EXPECT_EQ(e.field(), "mask.png");
        EXPECT_EQ(e.reason(), "requires alpha channel");
    }
}

}  // namespace
}  // namespace zorvik
