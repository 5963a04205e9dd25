// Sprites, drifters and flocks: painted cut-outs and generated birds that move over the artwork.
#include "effects_package.h"

namespace zorvik::test {
namespace {

using nlohmann::json;

// Base sprite entry that loads once sprite.png exists. The refusal and storage tests copy it and
// change one member at a time. Its pivot (u 0.5, v 1) comes back as pivotXFraction 0.5 and
// pivotYFraction 1 in the stored placement.
const json kSprite = {
    {"file", "sprite.png"}, {"u", 0.5}, {"v", 0.5}, {"width", 0.1}, {"pivot", {{"u", 0.5}, {"v", 1}}}};
// With the default 10 s loop, loopsPerCrossing 2 gives a 20 s crossing, which divides the 60 s
// period three times. Setting it to 4 gives 40 s, which is the "crossing not dividing" refusal
// below.
const json kDrifter = {{"file", "drifter.png"}, {"width", 0.1}, {"v", 0.3}, {"loopsPerCrossing", 2}};
// Four whole cycle counts on a one-loop span (10 s by default), which divides the 60 s period. The
// counts stay well under the 50 cycles such a span allows. Its glow.png must match the drifter's
// own pixel size.
const json kGlow = {{"file", "glow.png"}, {"cycles", {1, 2, 3, 4}}, {"periodLoops", 1}};
// A generated flock needs no image files, so its refusal cases prepare nothing. Color -1 is the
// signed way of writing a 32-bit colour. The region's top 0.1 sits above its bottom 0.5, so moving
// bottom to 0.05 inverts it.
const json kFlock = {{"kind", "BIRD"}, {"region", {{"left", 0.1}, {"top", 0.1}, {"right", 0.9}, {"bottom", 0.5}}},
                     {"count", 5},     {"sizeDp", 10},
                     {"color", -1},    {"seed", 7}};

// Each case runs on a fresh package that already holds sprite.png. Some failures name the bare key
// ("u", "phase") and others a dotted path ("sprites.gust.loops1"), so each expected field is
// listed exactly as the reader reports it.
TEST(ManifestV2Sprites, RefusesEachMistakeWithItsFieldAndReason) {
    // A gust that loads on the default timing: loops1 2 is 20 s and loops2 3 is 30 s, both divide
    // 60 s, and the two differ. Every gust case starts from it, so only the one changed member can
    // cause the refusal.
    const Edit gust = set("/gust", {{"minimum", 0.2}, {"loops1", 2}, {"loops2", 3}});
    // Before the mistakes are tried, expectRefusals also requires the unchanged kSprite to load,
    // which proves the base itself is valid.
    expectRefusals(
        "sprites", kSprite, [](EffectsPackage& p) { p.addPNG("sprite.png", 8, 8); },
        {
            {"not an object", [](json& e, EffectsPackage&) { e = 5; }, "sprites[]", "expected object"},
            {"unknown key", set("/note", "x"), "sprites[]", "missing or unknown keys"},
            {"no pivot", without("/pivot"), "sprites[]", "missing or unknown keys"},
            {"missing image", set("/file", "nope.png"), "nope.png", "missing image reference"},
            {"file not a string", set("/file", 3), "", "missing image reference"},
            {"image without alpha", both(addPNG("opaque.png", 8, 8, PNGKind::rgb), set("/file", "opaque.png")),
             "opaque.png", "requires alpha channel"},
            {"WebP image",
             both([](json&, EffectsPackage& p) { p.addWebP("sprite.webp", 8, 8); }, set("/file", "sprite.webp")),
             "sprite.webp", "requires PNG"},
            {"the WebP master", both([](json&, EffectsPackage& p) { p.useWebPMaster(); }, set("/file", "master.webp")),
             "master.webp", "requires PNG"},
            {"u outside", set("/u", 1.5), "u", "invalid numeric value"},
            {"v not a number", set("/v", "x"), "v", "invalid numeric value"},
            {"zero width", set("/width", 0), "width", "invalid numeric value"},
            {"pivot not an object", set("/pivot", 3), "pivot", "expected object"},
            {"pivot extra key", set("/pivot/w", 1), "pivot", "missing or unknown keys"},
            {"pivot u outside", set("/pivot/u", 2), "u", "invalid numeric value"},
            {"tilt", set("/tilt", 400), "tilt", "invalid numeric value"},
            {"swingDegrees", set("/swingDegrees", -1), "swingDegrees", "invalid numeric value"},
            {"phase", set("/phase", 2000), "phase", "invalid numeric value"},
            {"fractional cyclesPerLoop", set("/cyclesPerLoop", 2.5), "cyclesPerLoop", "invalid numeric value"},
            {"cyclesPerLoop above 120", set("/cyclesPerLoop", 121), "cyclesPerLoop", "invalid numeric value"},
            {"flip not a bool", set("/flip", 1), "flip", "expected bool"},
            {"motion not an object", set("/motion", "x"), "motion", "expected object"},
            {"motion unknown key", set("/motion", {{"wobble", 1}}), "motion", "missing or unknown keys"},
            {"motion bobDp", set("/motion", {{"bobDp", 101}}), "bobDp", "invalid numeric value"},
            {"motion breathFraction", set("/motion", {{"breathFraction", 0.6}}), "breathFraction",
             "invalid numeric value"},
            {"motion sighDurationFraction", set("/motion", {{"sighDurationFraction", 0}}), "sighDurationFraction",
             "invalid numeric value"},
            {"motion bobsPerLoop", set("/motion", {{"bobsPerLoop", 0}}), "bobsPerLoop", "invalid numeric value"},
            {"motion breathsPerLoop", set("/motion", {{"breathsPerLoop", 1.5}}), "breathsPerLoop",
             "invalid numeric value"},
            {"gust not an object", set("/gust", 1), "sprites.gust", "expected object"},
            {"gust without loops2", both(gust, without("/gust/loops2")), "sprites.gust", "missing or unknown keys"},
            {"gust minimum", both(gust, set("/gust/minimum", 2)), "minimum", "invalid numeric value"},
            {"gust loops1 not whole", both(gust, set("/gust/loops1", 1.5)), "loops1", "invalid numeric value"},
            // Loop 10 s, period 60 s: 4 loops (40 s) do not divide the period.
            {"gust loops1 not dividing", both(gust, set("/gust/loops1", 4)), "sprites.gust.loops1",
             "must divide period/loopSeconds exactly"},
            {"gust loops2 not dividing", both(gust, set("/gust/loops2", 4)), "sprites.gust.loops2",
             "must divide period/loopSeconds exactly"},
            {"gust loops equal", both(gust, set("/gust/loops2", 2)), "sprites.gust", "distinct periods required"},
            {"gust phase2", both(gust, set("/gust/phase2", -1001)), "phase2", "invalid numeric value"},
        });
}

// Null is accepted for motion and gust, while a string in motion is refused as "expected object".
// So a null member must be read as though the key were missing.
TEST(ManifestV2Sprites, NullMotionAndGustCountAsAbsent) {
    EffectsPackage package;
    package.addPNG("sprite.png", 8, 8);
    json sprite = kSprite;
    // JSON null is stored under the key; the key is not removed.
    sprite["motion"] = nullptr;
    sprite["gust"] = nullptr;
    package.document["sprites"] = {sprite};
    EXPECT_EQ(package.refusal(), std::nullopt);
}

// Uses its own 4 s loop and 12 s period instead of the defaults, so a small loops1 can fail to
// divide the period.
TEST(ManifestV2Sprites, GustLoopsMustDivideThePeriod) {
    // Loop 4 s, period 12 s: 3 loops make the period once, 2 loops (8 s) do not divide it.
    const struct {
        int loops1;
        std::optional<Refusal> refusal;
    } cases[] = {{3, std::nullopt}, {2, Refusal{"sprites.gust.loops1", "must divide period/loopSeconds exactly"}}};
    for (const auto& c : cases) {
        // The constructor writes this loop and period into the document in place of 10 s and 60 s.
        EffectsPackage package(4, 12);
        package.addPNG("sprite.png", 8, 8);
        json sprite = kSprite;
        // loops2 1 is 4 s, which always divides 12 s, so only loops1 decides the outcome. phase1
        // 0.5 is included as a value that passes.
        sprite["gust"] = {{"minimum", 0}, {"loops1", c.loops1}, {"loops2", 1}, {"phase1", 0.5}};
        package.document["sprites"] = {sprite};
        // Streaming loops1 into the failure message shows which case went wrong.
        EXPECT_EQ(package.refusal(), c.refusal) << c.loops1;
    }
}

// The section reader is run on an in-memory state, with no package on disk. Two sprites that use
// the same file still give two stored sheets, one per sprite.
TEST(ManifestV2Sprites, StoresOneSheetPerSpriteWithItsPlacement) {
    json sprite = kSprite;
    // Tilt and motion are copied into the placement exactly as written.
    sprite["tilt"] = -12;
    sprite["motion"] = {{"bobDp", 3}};
    // sectionState builds an 8 x 8 image with alpha for sprite.png, plus the 200 x 100 master, and
    // seeds used with master.png.
    ManifestV2State state = sectionState({{"sprites", {sprite, kSprite}}}, {{"sprite.png", {8, 8}}});
    readSpritesSection(state);
    // The placement drops file and pivot: the file moves into the sheet's res, the pivot becomes
    // two fractions, and cell 0 points at the sheet's only cell.
    const json expectedPlacement = {{"u", 0.5},
                                    {"v", 0.5},
                                    {"width", 0.1},
                                    {"tilt", -12},
                                    {"motion", {{"bobDp", 3}}},
                                    {"cell", 0},
                                    {"pivotXFraction", 0.5},
                                    {"pivotYFraction", 1}};
    // A cell spanning the whole image, from 0 to 1 on both axes, because each sheet holds a single
    // picture.
    const json unitCell = {{"left", 0}, {"top", 0}, {"right", 1}, {"bottom", 1}};
    const json expectedSheet = {{"sheet", {{"res", "sprite.png"}, {"cells", {unitCell}}}},
                                {"placements", {expectedPlacement}}};
    // Takes a copy of the stored node; at() throws if the reader stored no sprites key.
    const SceneNode stored = state.scene.at("sprites");
    // ASSERT, not EXPECT, so that indexing element 0 below never runs on an empty array.
    ASSERT_EQ(stored.arrayValue().size(), 2u);
    EXPECT_EQ(toJSON(stored.arrayValue()[0]), expectedSheet);
    // The reader must record sprite.png in used as well as storing it.
    EXPECT_TRUE(state.used.count("sprite.png"));
}

// Each case runs on a fresh package that already holds an 8 x 4 drifter.png.
TEST(ManifestV2Drifters, RefusesEachMistakeWithItsFieldAndReason) {
    // Adds glow.png at the drifter's own 8 x 4 size and attaches kGlow, so the glow cases change
    // only one glow member.
    const Edit glow = both(addPNG("glow.png", 8, 4), set("/glow", kGlow));
    // A flap frame the same size as the drifter. The flapHz case needs it, because without a flap
    // flapHz is not checked at all (see OptionalPartsThatPass).
    const Edit flap = both(addPNG("flap.png", 8, 4), set("/flapFile", "flap.png"));
    expectRefusals(
        "drifters", kDrifter, [](EffectsPackage& p) { p.addPNG("drifter.png", 8, 4); },
        {
            {"unknown key", set("/speed", 1), "drifters[]", "missing or unknown keys"},
            {"no loopsPerCrossing", without("/loopsPerCrossing"), "drifters[]", "missing or unknown keys"},
            {"layer", set("/layer", "back"), "drifters.layer", "midground, front or sky"},
            {"layer not a string", set("/layer", 3), "drifters.layer", "midground, front or sky"},
            {"fadeU not a list", set("/fadeU", "x"), "fadeU", "expected array (max 512 entries)"},
            {"fadeU out of order", set("/fadeU", {0, 0.2, 0.1, 0.8}), "drifters.fadeU",
             "four artwork fractions a < b <= c < d"},
            {"fadeU of three", set("/fadeU", {0, 0.2, 0.8}), "drifters.fadeU", "four artwork fractions a < b <= c < d"},
            {"fadeU outside", set("/fadeU", {0, 0.2, 0.5, 2.5}), "drifters.fadeU", "invalid numeric value"},
            {"missing image", set("/file", "gone.png"), "gone.png", "missing image reference"},
            {"flap of another size", both(addPNG("flap.png", 4, 4), set("/flapFile", "flap.png")), "drifters.flapFile",
             "must match the first frame's dimensions"},
            {"flap without alpha", both(addPNG("flap.png", 8, 4, PNGKind::rgb), set("/flapFile", "flap.png")),
             "flap.png", "requires alpha channel"},
            {"flapHz with a flap", both(flap, set("/flapHz", 20)), "flapHz", "invalid numeric value"},
            {"width", set("/width", 2), "width", "invalid numeric value"},
            {"v", set("/v", -2), "v", "invalid numeric value"},
            {"loopsPerCrossing zero", set("/loopsPerCrossing", 0), "loopsPerCrossing", "invalid numeric value"},
            {"crossing not dividing", set("/loopsPerCrossing", 4), "drifters.loopsPerCrossing",
             "crossing must divide scene period exactly"},
            {"startU", set("/startU", 3), "startU", "invalid numeric value"},
            {"bobDp", set("/bobDp", -1), "bobDp", "invalid numeric value"},
            {"scaleBreathFraction", set("/scaleBreathFraction", 0.3), "scaleBreathFraction", "invalid numeric value"},
            {"flutterHz", set("/flutterHz", 6), "flutterHz", "invalid numeric value"},
            {"riseFraction", set("/riseFraction", 2), "riseFraction", "invalid numeric value"},
            {"flip", set("/flip", "yes"), "flip", "expected bool"},
            {"reverse", set("/reverse", 0), "reverse", "expected bool"},
            {"glow without cycles", both(glow, without("/glow/cycles")), "drifters.glow", "missing or unknown keys"},
            {"glow of another size",
             both(addPNG("big.png", 16, 8), set("/glow", {{"file", "big.png"}, {"cycles", {1, 2, 3, 4}}})),
             "drifters.glow.file", "must match the painted drifter dimensions"},
            {"glow alpha", both(glow, set("/glow/alpha", 2)), "alpha", "invalid numeric value"},
            {"glow phase", both(glow, set("/glow/phase", 1e4)), "phase", "invalid numeric value"},
            // Without periodLoops the span is 60 loops, 600 s, which does not divide 60 s.
            {"glow default periodLoops", both(glow, without("/glow/periodLoops")), "drifters.glow.periodLoops",
             "span must divide scene period"},
            {"glow cycles of three", both(glow, set("/glow/cycles", {1, 2, 3})), "drifters.glow.cycles",
             "four whole cycle counts required"},
            {"glow cycles not a list", both(glow, set("/glow/cycles", 4)), "cycles",
             "expected array (max 512 entries)"},
            {"glow cycle fraction", both(glow, set("/glow/cycles/2", 2.5)), "drifters.glow.cycles[]",
             "invalid numeric value"},
            // A 10 s span allows up to 50 cycles.
            {"glow cycle above 5 x span", both(glow, set("/glow/cycles/3", 51)), "drifters.glow.cycles[]",
             "invalid numeric value"},
        });
}

// Optional drifter members that must load: null flap and glow, an unchecked flapHz, a fadeU whose
// middle pair is equal, and the sky layer.
TEST(ManifestV2Drifters, OptionalPartsThatPass) {
    const struct {
        const char* name;
        json changes;
    } cases[] = {
        {"null flap and glow", {{"flapFile", nullptr}, {"glow", nullptr}}},
        {"flapHz without a flap is not checked", {{"flapHz", 20}}},
        {"fadeU with b = c", {{"fadeU", {0, 0.2, 0.2, 0.8}}}},
        {"sky layer", {{"layer", "sky"}}},
    };
    for (const auto& c : cases) {
        // Labels any failure with the case name, because all four cases share one EXPECT.
        SCOPED_TRACE(c.name);
        EffectsPackage package;
        package.addPNG("drifter.png", 8, 4);
        json drifter = kDrifter;
        // update() merges the case's top-level members over the base; a nullptr value sets the key
        // to JSON null rather than removing it.
        drifter.update(c.changes);
        package.document["drifters"] = {drifter};
        EXPECT_EQ(package.refusal(), std::nullopt);
    }
}

TEST(ManifestV2Drifters, GlowCyclesAreBoundByFiveTimesTheSpan) {
    // Loop 0.5 s and periodLoops 1: a 0.5 s span allows max(1, 2.5) cycles.
    for (int cycles : {2, 3}) {
        // Loop 0.5 s and period 60 s: the two-loop crossing is 1 s, which divides the period, so
        // only the glow cycles can cause a refusal.
        EffectsPackage package(0.5, 60);
        package.addPNG("drifter.png", 8, 4);
        package.addPNG("glow.png", 8, 4);
        json drifter = kDrifter;
        // Only the last cycle count changes. At 2 it is within the 2.5 limit and loads; at 3 it
        // exceeds it and is refused.
        drifter["glow"] = {{"file", "glow.png"}, {"cycles", {1, 1, 2, cycles}}, {"periodLoops", 1}};
        package.document["drifters"] = {drifter};
        EXPECT_EQ(package.refusal(),
                  cycles == 2 ? std::nullopt
                              : std::optional<Refusal>(Refusal{"drifters.glow.cycles[]", "invalid numeric value"}));
    }
}

// The stored drifter is its entry as written, minus file, plus cell 0 and a one-cell sheet for
// drifter.png. The flap and glow members stay as written.
TEST(ManifestV2Drifters, StoresTheDrifterWithItsOneCellSheetAndEveryImageUsed) {
    json drifter = kDrifter;
    drifter["flapFile"] = "flap.png";
    drifter["glow"] = kGlow;
    // All three images are 8 x 4, so the size checks on the flap and the glow pass.
    ManifestV2State state =
        sectionState({{"drifters", {drifter}}}, {{"drifter.png", {8, 4}}, {"flap.png", {8, 4}}, {"glow.png", {8, 4}}});
    readDriftersSection(state);
    json expected = drifter;
    // The drifter's file name appears only in the sheet's res.
    expected.erase("file");
    expected["cell"] = 0;
    expected["sheet"] = {{"res", "drifter.png"}, {"cells", {{{"left", 0}, {"top", 0}, {"right", 1}, {"bottom", 1}}}}};
    EXPECT_EQ(toJSON(state.scene.at("drifters")), json::array({expected}));
    // The master comes from sectionState's seed, and the reader adds the drifter, flap and glow
    // images it accepted.
    EXPECT_EQ(state.used, (std::set<std::string>{"master.png", "drifter.png", "flap.png", "glow.png"}));
}

TEST(ManifestV2Flocks, RefusesEachMistakeWithItsFieldAndReason) {
    // The empty preparation adds no files, because flocks are drawn from their parameters and not
    // from images.
    expectRefusals("flocks", kFlock, [](EffectsPackage&) {},
                   {
                       {"unknown key", set("/speed", 1), "flocks[]", "missing or unknown keys"},
                       {"lower-case kind", set("/kind", "bird"), "flocks.kind", "BIRD required"},
                       {"region not an object", set("/region", 1), "flocks.region", "expected object"},
                       {"region extra key", set("/region/depth", 1), "flocks.region", "missing or unknown keys"},
                       {"region edge outside", set("/region/left", 2), "left", "invalid numeric value"},
                       {"region inverted", set("/region/bottom", 0.05), "flocks.region", "empty or inverted region"},
                       {"region feather", set("/region/feather", 1.5), "feather", "invalid numeric value"},
                       {"no birds", set("/count", 0), "count", "invalid numeric value"},
                       {"too many birds", set("/count", 65), "count", "invalid numeric value"},
                       {"sizeDp", set("/sizeDp", 0.05), "sizeDp", "invalid numeric value"},
                       {"color beyond 32 bits", set("/color", 4294967296.0), "color", "invalid numeric value"},
                       {"fractional color", set("/color", 1.5), "color", "invalid numeric value"},
                       {"negative seed", set("/seed", -1), "seed", "invalid numeric value"},
                       {"secondaryColor", set("/secondaryColor", "red"), "secondaryColor", "invalid numeric value"},
                       {"loopsPerCrossing", set("/loopsPerCrossing", 121), "loopsPerCrossing", "invalid numeric value"},
                       {"crossing not dividing", set("/loopsPerCrossing", 4), "flocks.loopsPerCrossing",
                        "crossing must divide scene period exactly"},
                   });
}

// Colours are accepted in both the unsigned and the signed 32-bit form. Both flocks must also come
// back exactly as they were written.
TEST(ManifestV2Flocks, ColoursMayBeWrittenSignedOrUnsignedAndAreStoredAsWritten) {
    json flock = kFlock;
    // The largest unsigned 32-bit value, written as a double. One more, 4294967296, is refused in
    // the list above.
    flock["color"] = 4294967295.0;
    // The smallest signed 32-bit value, also given as a double.
    flock["secondaryColor"] = -2147483648.0;
    // Three loops of 10 s is a 30 s crossing, which divides the 60 s period.
    flock["loopsPerCrossing"] = 3;
    EffectsPackage package;
    package.document["flocks"] = {flock, kFlock};
    EXPECT_EQ(package.refusal(), std::nullopt);

    // The flock section refers to no images, so the image map is empty.
    ManifestV2State state = sectionState({{"flocks", {flock, kFlock}}}, {});
    readFlocksSection(state);
    // The stored flocks compare equal to the input, which shows the colours are not normalised to
    // one form.
    EXPECT_EQ(toJSON(state.scene.at("flocks")), json::array({flock, kFlock}));
}

}  // namespace
}  // namespace zorvik::test
