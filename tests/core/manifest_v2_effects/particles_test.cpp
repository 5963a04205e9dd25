// Particles: nine kinds of particle systems, and falling leaves cut from a sprite sheet. The root
// list "particles" is what the scene calls "atmosphere".
#include "effects_package.h"

namespace zorvik::test {
namespace {

using nlohmann::json;

// No particles at all is a valid system for every kind but leaves.
const json kSnow = {{"kind", "SNOW"},   {"region", region(0, 0, 1, 0.5)}, {"count", 0}, {"seed", 3}, {"sizeDp", 2},
                    {"color", 16777215}};
// Two 8 x 8 cells sit side by side and exactly fill the 16 x 8 sheet added by sheet(). Cell 0's
// back is cell 1, and the single source at (0.5, 0.1) lies inside the region 0.1 to 0.9.
const json kLeaves = {{"kind", "LEAF"},
                      {"region", region(0.1, 0.1, 0.9, 0.9)},
                      {"count", 4},
                      {"seed", 1},
                      {"sizeDp", 6},
                      {"sheet", "leaves.png"},
                      {"cells",
                       {{{"x", 0}, {"y", 0}, {"width", 8}, {"height", 8}, {"back", 1}},
                        {{"x", 8}, {"y", 0}, {"width", 8}, {"height", 8}}}},
                      {"sources", {{{"u", 0.5}, {"v", 0.1}}}}};
// loops1 and loops2 must each divide period/loopSeconds and must differ. The gust refusal cases
// break one of these rules at a time.
const json kGust = {{"minimum", 0.2}, {"loops1", 2}, {"loops2", 3}};

// Adds leaves.png with the size kLeaves' cells assume. It is passed as the setup step, so every
// leaf case finds its sheet present unless the case changes the sheet name.
void sheet(EffectsPackage& package) {
    package.addPNG("leaves.png", 16, 8);
}

// Every case starts from a valid SNOW system with zero particles. Kind-specific keys are therefore
// tested by switching the kind within the same edit.
TEST(ManifestV2Particles, RefusesEachMistakeOfAParticleSystem) {
    // For kinds outside SMOKE, SNOW and EMBER, any rise or drift key is refused on "particles"
    // with this shared reason. For SNOW and EMBER, riseFraction alone gets the narrower "SMOKE
    // only" on its own field.
    const char* kRiseDrift = "riseFraction/driftFraction: SMOKE, SNOW, EMBER only";
    // flight and flightCycles are checked as a pair before their values, so one key without the
    // other is refused before any range check.
    expectRefusals(
        "particles", kSnow, nothing,
        {
            {"unknown key", set("/speed", 1), "particles[]", "missing or unknown keys"},
            {"leaf keys on snow", set("/sheet", "leaves.png"), "particles[]", "missing or unknown keys"},
            {"no colour", without("/color"), "particles[]", "missing or unknown keys"},
            {"unknown kind", set("/kind", "HAIL"), "particles.kind", "unsupported kind"},
            {"lower-case leaf", set("/kind", "leaf"), "particles.kind", "unsupported kind"},
            {"kind not a string", set("/kind", 4), "particles.kind", "unsupported kind"},
            {"flight on a star", change({{"kind", "STAR"}, {"flight", 0.1}, {"flightCycles", 2}}), "particles.flight",
             "FIREFLY only"},
            {"flight alone", change({{"kind", "FIREFLY"}, {"flight", 0.1}}), "particles.flight",
             "flight and flightCycles together"},
            {"flightCycles alone", change({{"kind", "FIREFLY"}, {"flightCycles", 2}}), "particles.flight",
             "flight and flightCycles together"},
            {"flight too wide", change({{"kind", "FIREFLY"}, {"flight", 0.6}, {"flightCycles", 2}}), "flight",
             "invalid numeric value"},
            {"flightCycles zero", change({{"kind", "FIREFLY"}, {"flight", 0.1}, {"flightCycles", 0}}), "flightCycles",
             "invalid numeric value"},
            {"rising snow", set("/riseFraction", 0.5), "particles.riseFraction", "SMOKE only"},
            {"rising embers", change({{"kind", "EMBER"}, {"riseFraction", 0.5}}), "particles.riseFraction",
             "SMOKE only"},
            {"snow drifting too far", set("/driftFraction", 0.6), "driftFraction", "invalid numeric value"},
            {"smoke not rising", change({{"kind", "SMOKE"}, {"riseFraction", 0}}), "riseFraction",
             "invalid numeric value"},
            {"smoke drifting too far", change({{"kind", "SMOKE"}, {"driftFraction", -0.6}}), "driftFraction",
             "invalid numeric value"},
            {"drifting petals", change({{"kind", "PETAL"}, {"driftFraction", 0.1}}), "particles", kRiseDrift},
            {"rising rain", change({{"kind", "RAIN"}, {"riseFraction", 0.1}}), "particles", kRiseDrift},
            {"drifting fireflies", change({{"kind", "FIREFLY"}, {"driftFraction", 0.1}}), "particles", kRiseDrift},
            {"region not an object", set("/region", 0), "particles.region", "expected object"},
            {"region inverted", set("/region", region(0.5, 0, 0.4, 1)), "particles.region", "empty or inverted region"},
            {"count above 512", set("/count", 513), "count", "invalid numeric value"},
            {"fractional count", set("/count", 1.5), "count", "invalid numeric value"},
            {"seed beyond 32 bits", set("/seed", 4294967296.0), "seed", "invalid numeric value"},
            {"sizeDp", set("/sizeDp", 0), "sizeDp", "invalid numeric value"},
            {"colour", set("/color", 1.5), "color", "invalid numeric value"},
            {"alpha", set("/alpha", 2), "alpha", "invalid numeric value"},
            {"cyclesPerLoop", set("/cyclesPerLoop", 0), "cyclesPerLoop", "invalid numeric value"},
            {"behindSprites", set("/behindSprites", "no"), "behindSprites", "expected bool"},
        });
}

// Leaves differ from other kinds: count must be 1 to 64, colour and cyclesPerLoop are not allowed,
// and sources is required. That is why count 0 is refused here although kSnow uses it.
TEST(ManifestV2Particles, RefusesEachMistakeOfFallingLeaves) {
    // Gust cases combine this edit with a second one through both(), so each first adds the valid
    // kGust and then breaks one part of it.
    Edit gust = set("/gust", kGust);
    expectRefusals(
        "particles", kLeaves, sheet,
        {
            {"no leaves", set("/count", 0), "count", "invalid numeric value"},
            {"65 leaves", set("/count", 65), "count", "invalid numeric value"},
            {"a colour on leaves", set("/color", 1), "particles[]", "missing or unknown keys"},
            {"cyclesPerLoop on leaves", set("/cyclesPerLoop", 1), "particles[]", "missing or unknown keys"},
            {"sources missing", without("/sources"), "particles[]", "missing or unknown keys"},
            {"region", set("/region/right", 0.05), "particles.region", "empty or inverted region"},
            {"seed", set("/seed", -1), "seed", "invalid numeric value"},
            {"sizeDp below 0.5", set("/sizeDp", 0.4), "sizeDp", "invalid numeric value"},
            {"missing sheet", set("/sheet", "gone.png"), "gone.png", "missing image reference"},
            {"sheet not a name", set("/sheet", 1), "", "missing image reference"},
            {"sheet without alpha",
             [](json& e, EffectsPackage& p) {
                 // PNGKind::rgb makes a PNG without an alpha channel, which leaf sheets refuse
                 // even at the right size.
                 p.addPNG("flat.png", 16, 8, PNGKind::rgb);
                 e["sheet"] = "flat.png";
             },
             "flat.png", "requires alpha channel"},
            {"WebP sheet",
             [](json& e, EffectsPackage& p) {
                 // A WebP of the same size is refused because the sheet must be a PNG.
                 p.addWebP("leaves.webp", 16, 8);
                 e["sheet"] = "leaves.webp";
             },
             "leaves.webp", "requires PNG"},
            {"cells not a list", set("/cells", 1), "cells", "expected array (max 512 entries)"},
            {"no cells", set("/cells", json::array()), "particles.cells", "1...16 leaf cells"},
            {"17 cells", set("/cells", json(std::vector<json>(17, kLeaves["cells"][1]))), "particles.cells",
             "1...16 leaf cells"},
            {"cell extra key", set("/cells/1/angle", 0), "particles.cells[]", "missing or unknown keys"},
            {"cell x beyond 8191", set("/cells/1/x", 8192), "x", "invalid numeric value"},
            {"cell of no width", set("/cells/1/width", 0), "width", "invalid numeric value"},
            {"cell past the sheet's right", set("/cells/1/x", 9), "particles.cells",
             "a cell must lie inside the sheet"},
            {"cell past the sheet's bottom", set("/cells/1/height", 9), "particles.cells",
             "a cell must lie inside the sheet"},
            {"cell backed by itself", set("/cells/0/back", 0), "particles.cells.back", "the index of another cell"},
            {"back past the cells", set("/cells/0/back", 2), "back", "invalid numeric value"},
            {"no sources", set("/sources", json::array()), "particles.sources", "1...64 birth points"},
            {"65 sources", set("/sources", json(std::vector<json>(65, kLeaves["sources"][0]))), "particles.sources",
             "1...64 birth points"},
            {"source extra key", set("/sources/0/w", 1), "particles.sources[]", "missing or unknown keys"},
            {"source outside the artwork", set("/sources/0/u", 1.5), "u", "invalid numeric value"},
            {"source outside the region", set("/sources/0/u", 0.05), "particles.sources", "inside the region"},
            {"life not dividing", set("/lifeLoops", 4), "particles.lifeLoops",
             "a life must divide period/loopSeconds exactly"},
            {"lifeLoops above 20", set("/lifeLoops", 21), "lifeLoops", "invalid numeric value"},
            {"driftFraction", set("/driftFraction", 1.5), "driftFraction", "invalid numeric value"},
            {"fallFraction", set("/fallFraction", -2), "fallFraction", "invalid numeric value"},
            {"tumble", set("/tumble", 2), "tumble", "invalid numeric value"},
            {"sourceRadiusDp", set("/sourceRadiusDp", 300), "sourceRadiusDp", "invalid numeric value"},
            {"gust without loops2", both(gust, without("/gust/loops2")), "particles.gust", "missing or unknown keys"},
            {"gust minimum", both(gust, set("/gust/minimum", -1)), "minimum", "invalid numeric value"},
            {"gust loops1 not dividing", both(gust, set("/gust/loops1", 4)), "particles.gust.loops1",
             "must divide period/loopSeconds exactly"},
            {"gust loops2 not dividing", both(gust, set("/gust/loops2", 4)), "particles.gust.loops2",
             "must divide period/loopSeconds exactly"},
            {"gust loops equal", both(gust, set("/gust/loops2", 2)), "particles.gust", "distinct periods required"},
            {"gust phase1", both(gust, set("/gust/phase1", 1001)), "phase1", "invalid numeric value"},
            {"behindSprites", set("/behindSprites", 0), "behindSprites", "expected bool"},
        });
}

// Each value here sits at an accepted bound: count 512, seed 0, sizeDp 100, riseFraction 1 and
// driftFraction -0.5. The colour -1 shows that negative colours pass.
TEST(ManifestV2Particles, EntriesThatPass) {
    const json smoke = {{"kind", "SMOKE"},   {"region", region(0.4, 0.4, 0.6, 0.9)},
                        {"count", 512},      {"seed", 0},
                        {"sizeDp", 100},     {"color", -1},
                        {"riseFraction", 1}, {"driftFraction", -0.5}};
    json snow = kSnow, embers = kSnow, fireflies = kSnow, leaves = kLeaves;
    // driftFraction 0.5 passes where 0.6 is refused, so the limit is inclusive. cyclesPerLoop 120
    // shows a large count is accepted.
    snow.update({{"driftFraction", 0.5}, {"behindSprites", true}, {"alpha", 1}, {"cyclesPerLoop", 120}});
    embers.update({{"kind", "EMBER"}, {"driftFraction", -0.5}});
    // flight 0.5 is the inclusive limit, since 0.6 is refused.
    fireflies.update({{"kind", "FIREFLY"}, {"flight", 0.5}, {"flightCycles", 120}});
    // A null gust passes as if absent. driftFraction 1 and fallFraction -1 sit inside the limits
    // that refuse 1.5 and -2. lifeLoops 3 divides the default package's period/loopSeconds, while
    // 4 does not.
    leaves.update({{"driftFraction", 1}, {"fallFraction", -1}, {"gust", nullptr}, {"lifeLoops", 3}, {"tumble", 1}});
    leaves["sources"].push_back({{"u", 0.9}, {"v", 0.9}});  // on the region's corner
    json gusty = kLeaves;
    gusty["gust"] = kGust;
    // phase2 -1000 passes while phase1 1001 is refused, which places the phase bounds between
    // these values.
    gusty["gust"]["phase2"] = -1000;
    EffectsPackage package;
    sheet(package);
    package.document["particles"] = {smoke, snow, embers, fireflies, leaves, gusty};
    // Adds the kinds not yet in the list, each kept free of rise and drift keys, so every
    // supported kind passes in one package.
    for (const char* kind : {"PETAL", "STAR", "RAIN", "STEAM", "SEED"}) {
        json other = kSnow;
        other["kind"] = kind;
        package.document["particles"].push_back(other);
    }
    // All eleven systems are checked together, so nothing about them adds up to a refusal.
    EXPECT_EQ(package.refusal(), std::nullopt);
}

TEST(ManifestV2Particles, DefaultLeafLifeMustDivideThePeriod) {
    // A period of one loop cannot hold the default two-loop life.
    EffectsPackage package(10, 10);
    sheet(package);
    package.document["particles"] = {kLeaves};
    EXPECT_EQ(package.refusal(), (Refusal{"particles.lifeLoops", "a life must divide period/loopSeconds exactly"}));

    // lifeLoops 1 divides a ratio of 1, so the same package then passes.
    EffectsPackage oneLoop(10, 10);
    sheet(oneLoop);
    json leaves = kLeaves;
    leaves["lifeLoops"] = 1;
    oneLoop.document["particles"] = {leaves};
    EXPECT_EQ(oneLoop.refusal(), std::nullopt);
}

// "atmosphere" is not an allowed root key, so using it is refused at the manifest level before any
// section is read.
TEST(ManifestV2Particles, AtmosphereIsTheSceneKeyNotARootKey) {
    EffectsPackage package;
    package.document["atmosphere"] = json::array();
    EXPECT_EQ(package.refusal(), (Refusal{"manifest", "missing or unknown keys"}));

    // sectionState takes the document and a map of image sizes. Giving leaves.png as 16 x 8 lets
    // the cell checks pass without a real file.
    ManifestV2State state = sectionState({{"particles", {kSnow, kLeaves}}}, {{"leaves.png", {16, 8}}});
    readParticlesSection(state);
    EXPECT_EQ(toJSON(state.scene.at("atmosphere")), json::array({kSnow, kLeaves}));
    EXPECT_FALSE(state.scene.count("particles"));
    // Reading the leaves system records its sheet in state.used.
    EXPECT_TRUE(state.used.count("leaves.png"));
}

// Every effect section stores an empty list when the document leaves it out.
TEST(ManifestV2Effects, AbsentSectionsStoreEmptyLists) {
    // With an empty document, every reader finds its section absent.
    ManifestV2State state = sectionState(json::object(), {});
    for (auto read : {readSpritesSection, readDriftersSection, readFlocksSection, readWaterRingsSection,
                      readSteamSection, readTwinklesSection, readShootingStarsSection, readFlipbooksSection,
                      readRainGlassSection, readSwimmersSection, readBlinksSection, readParticlesSection})
        read(state);
    for (const char* key : {"sprites", "drifters", "flocks", "waterRings", "steam", "twinkles", "shootingStars",
                            "flipbooks", "rainGlass", "swimmers", "blinks", "atmosphere"})
        EXPECT_EQ(toJSON(state.scene.at(key)), json::array()) << key;
    // Exactly the twelve keys above are stored, so no reader adds any other key.
    EXPECT_EQ(state.scene.size(), 12u);
    // With every section empty, the only file in state.used is master.png.
    EXPECT_EQ(state.used, std::set<std::string>{"master.png"});
}

// A package using several effect sections loads with each stored in the scene the engine reads,
// and a file no section references is still refused.
TEST(ManifestV2Effects, EverySectionTogether) {
    // A 12 s loop and a 72 s period meet the default rain glass lives, which need at least 72 s.
    EffectsPackage package(12, 72);
    package.addPNG("sprite.png", 8, 8);
    package.addPNG("leaves.png", 16, 8);
    package.addPNG("patch.png", 20, 10);
    package.document["sprites"] = {
        {{"file", "sprite.png"}, {"u", 0.5}, {"v", 0.5}, {"width", 0.1}, {"pivot", {{"u", 0.5}, {"v", 1}}}}};
    package.document["drifters"] = {{{"file", "sprite.png"}, {"width", 0.1}, {"v", 0.3}, {"loopsPerCrossing", 2}}};
    package.document["particles"] = {kSnow, kLeaves};
    package.document["blinks"] = {{{"closedPatchRes", "patch.png"},
                                   {"closedPatch", region(0.1, 0.1, 0.2, 0.2)},
                                   {"leftEye", region(0.11, 0.12, 0.14, 0.15)},
                                   {"rightEye", region(0.16, 0.12, 0.19, 0.15)},
                                   {"timesInSpan", {0.5}}}};
    package.document["rainGlass"] = {{{"panes", {region(0.1, 0.1, 0.4, 0.6)}}, {"light", {{"u", 0.5}, {"v", 0}}}}};
    package.document["steam"] = {{{"u", 0.5}, {"v", 0.5}, {"width", 0.1}, {"height", 0.3}}};
    // load() stores sprites and drifters in a new form: "file" becomes sheet.res, and the pivot's
    // v becomes pivotYFraction inside a placement. Blinks, rainGlass and steam are kept as
    // written.
    const json scene = toJSON(package.load().manifest.scene);
    EXPECT_EQ(scene["sprites"][0]["sheet"]["res"], "sprite.png");
    EXPECT_EQ(scene["sprites"][0]["placements"][0]["pivotYFraction"], 1);
    EXPECT_EQ(scene["drifters"][0]["sheet"]["res"], "sprite.png");
    EXPECT_FALSE(scene["drifters"][0].contains("file"));
    EXPECT_EQ(scene["atmosphere"], json::array({kSnow, kLeaves}));
    EXPECT_FALSE(scene.contains("particles"));
    EXPECT_EQ(scene["blinks"], package.document["blinks"]);
    EXPECT_EQ(scene["rainGlass"], package.document["rainGlass"]);
    EXPECT_EQ(scene["steam"], package.document["steam"]);
    for (const char* key : {"flocks", "waterRings", "twinkles", "shootingStars", "flipbooks", "swimmers"})
        EXPECT_EQ(scene[key], json::array()) << key;

    package.addPNG("stray.png", 4, 4);
    // Adding stray.png, which no section names, turns the otherwise valid package into a refusal
    // at "assets".
    EXPECT_EQ(package.refusal(), (Refusal{"assets", "unreferenced files are not permitted"}));
}

}  // namespace
}  // namespace zorvik::test
