// Water rings, steam, twinkles and shooting stars: small generated effects without images.
#include "effects_package.h"

namespace zorvik::test {
namespace {

using nlohmann::json;

// The smallest water ring that passes. Each refusal case below edits a copy of it. Dropping its
// colour is refused as a key-set error, so colour is one of the required keys.
const json kRing = {{"u", 0.5}, {"v", 0.8}, {"radius", 0.05}, {"color", 16777215}};
const json kPlume = {{"u", 0.5}, {"v", 0.5}, {"width", 0.1}, {"height", 0.3}};
const json kTwinkle = {{"u", 0.2}, {"v", 0.1}};
const json kStreak = {{"fromU", 0.1}, {"fromV", 0.1}, {"toU", 0.6}, {"toV", 0.3}};

// A bad number is reported under the key's own name, while a wrong key set is reported under
// "waterRings[]". Both forms of field must stay as they are for these expectations to hold.
TEST(ManifestV2WaterRings, RefusesEachMistakeWithItsFieldAndReason) {
    // `nothing` is the setup step for cases that need no extra files in the package before the
    // edit is applied.
    expectRefusals("waterRings", kRing, nothing,
                   {
                       {"unknown key", set("/speed", 1), "waterRings[]", "missing or unknown keys"},
                       {"no colour", without("/color"), "waterRings[]", "missing or unknown keys"},
                       {"u", set("/u", -0.1), "u", "invalid numeric value"},
                       {"radius", set("/radius", 0.6), "radius", "invalid numeric value"},
                       {"colour not a number", set("/color", "white"), "color", "invalid numeric value"},
                       {"phase", set("/phase", 1.5), "phase", "invalid numeric value"},
                       {"alpha", set("/alpha", -1), "alpha", "invalid numeric value"},
                       {"flatten", set("/flatten", 0.01), "flatten", "invalid numeric value"},
                       {"widthDp", set("/widthDp", 50), "widthDp", "invalid numeric value"},
                       {"cyclesPerLoop", set("/cyclesPerLoop", 0), "cyclesPerLoop", "invalid numeric value"},
                       {"ringCount above 8", set("/ringCount", 9), "ringCount", "invalid numeric value"},
                       {"ringCount fraction", set("/ringCount", 2.5), "ringCount", "invalid numeric value"},
                   });
}

// The plume count limit is reported on the list key "steam" itself, not on one entry, so it is
// tested with nine copies of the whole entry.
TEST(ManifestV2Steam, RefusesEachMistakeWithItsFieldAndReason) {
    expectRefusals("steam", kPlume, nothing,
                   {
                       {"nine plumes", copies("steam", 9), "steam", "maximum 8 plumes"},
                       {"unknown key", set("/speed", 1), "steam[]", "missing or unknown keys"},
                       {"width", set("/width", 0.6), "width", "invalid numeric value"},
                       {"height", set("/height", 0), "height", "invalid numeric value"},
                       {"cyclesPerLoop above 32", set("/cyclesPerLoop", 33), "cyclesPerLoop", "invalid numeric value"},
                       {"volumes", set("/volumes", 21), "volumes", "invalid numeric value"},
                       {"alpha", set("/alpha", 2), "alpha", "invalid numeric value"},
                       {"tailFade", set("/tailFade", 0.01), "tailFade", "invalid numeric value"},
                       {"bold", set("/bold", 1), "bold", "expected bool"},
                   });
}

TEST(ManifestV2Twinkles, RefusesEachMistakeWithItsFieldAndReason) {
    expectRefusals("twinkles", kTwinkle, nothing,
                   {
                       {"65 stars", copies("twinkles", 65), "twinkles", "maximum 64 stars"},
                       {"unknown key", set("/speed", 1), "twinkles[]", "missing or unknown keys"},
                       {"front layer", set("/layer", "front"), "twinkles.layer", "sky (under the sky drifters)"},
                       {"u", set("/u", 2), "u", "invalid numeric value"},
                       {"sizeDp", set("/sizeDp", 30), "sizeDp", "invalid numeric value"},
                       {"phase", set("/phase", 1e4), "phase", "invalid numeric value"},
                       {"alpha", set("/alpha", 2), "alpha", "invalid numeric value"},
                       {"cyclesPerLoop above 32", set("/cyclesPerLoop", 33), "cyclesPerLoop", "invalid numeric value"},
                       {"colour", set("/color", 1.5), "color", "invalid numeric value"},
                   });
}

// The "no length" case moves the end only 0.0005 in u, and that is refused on the list key. The
// "span not dividing" case uses periodLoops 4, whose span does not divide the package's period.
TEST(ManifestV2ShootingStars, RefusesEachMistakeWithItsFieldAndReason) {
    expectRefusals(
        "shootingStars", kStreak, nothing,
        {
            {"nine streaks", copies("shootingStars", 9), "shootingStars", "maximum 8 streaks"},
            {"unknown key", set("/speed", 1), "shootingStars[]", "missing or unknown keys"},
            {"front layer", set("/layer", "front"), "shootingStars.layer", "sky (under the sky drifters)"},
            {"fromU", set("/fromU", -1.5), "fromU", "invalid numeric value"},
            {"toV", set("/toV", 3), "toV", "invalid numeric value"},
            {"no length", change({{"fromU", 0.5}, {"fromV", 0.5}, {"toU", 0.5005}, {"toV", 0.5}}), "shootingStars",
             "the streak needs a length"},
            {"periodLoops zero", set("/periodLoops", 0), "periodLoops", "invalid numeric value"},
            {"span not dividing", set("/periodLoops", 4), "shootingStars.periodLoops",
             "must divide period/loopSeconds exactly"},
            {"at", set("/at", 1.5), "at", "invalid numeric value"},
            // A 10 s span caps the duration at 10 s.
            {"duration beyond the span", set("/durationSeconds", 10.5), "durationSeconds", "invalid numeric value"},
        });
}

// Each count is tested at exactly its maximum: 8 plumes, 64 twinkles and 8 streaks, one below the
// counts refused above.
TEST(ManifestV2GeneratedEffects, CountLimitsAllowTheirMaximum) {
    EffectsPackage package;
    package.document["steam"] = json::array();
    package.document["twinkles"] = json::array();
    package.document["shootingStars"] = json::array();
    for (int i = 0; i < 8; ++i) package.document["steam"].push_back(kPlume);
    for (int i = 0; i < 64; ++i) package.document["twinkles"].push_back(kTwinkle);
    for (int i = 0; i < 8; ++i) package.document["shootingStars"].push_back(kStreak);
    // nullopt means the package is accepted with no refusal at all.
    EXPECT_EQ(package.refusal(), std::nullopt);
}

TEST(ManifestV2GeneratedEffects, OptionalKeysThatPass) {
    EffectsPackage package;
    json ring = kRing, twinkle = kTwinkle, streak = kStreak;
    // ringCount 8 passes while 9 is refused, so the bound is inclusive. flatten 0.05 passes where
    // 0.01 fails, and a negative colour is accepted.
    ring.update({{"ringCount", 8}, {"flatten", 0.05}, {"color", -16777216}});
    twinkle.update({{"layer", "sky"}, {"color", 4294967295.0}, {"cyclesPerLoop", 32}});
    // Streak u values of -0.5 and 2 pass although -1.5 is refused, so a streak may start and end
    // off the artwork within a wider range. durationSeconds 10 equals the 10 s span cap, so that
    // cap is inclusive.
    streak.update({{"fromU", -0.5}, {"toU", 2}, {"layer", "sky"}, {"durationSeconds", 10}});
    package.document["waterRings"] = {ring};
    package.document["twinkles"] = {twinkle};
    package.document["shootingStars"] = {streak};
    EXPECT_EQ(package.refusal(), std::nullopt);
}

TEST(ManifestV2ShootingStars, DefaultDurationIsHeldToTheSpan) {
    const struct {
        double loop, period;
        json changes;
        std::optional<Refusal> refusal;
    } cases[] = {
        // A 1 s span caps the duration at 1 s, below the default 1.7 s.
        {1, 1, json::object(), Refusal{"durationSeconds", "invalid numeric value"}},
        {1, 1, {{"durationSeconds", 1}}, std::nullopt},
        {20, 20, json::object(), std::nullopt},
        // Loop 4 s, period 12 s: an 8 s span does not divide the period.
        {4, 12, {{"periodLoops", 2}}, Refusal{"shootingStars.periodLoops", "must divide period/loopSeconds exactly"}},
        {4, 12, {{"periodLoops", 3}}, std::nullopt},
    };
    // Each case builds a fresh package with its own loop and period, so no case's state leaks into
    // the next.
    for (const auto& c : cases) {
        // The trace labels a failing case by its changes and loop, because the cases carry no
        // names.
        SCOPED_TRACE(c.changes.dump() + " at loop " + std::to_string(c.loop));
        EffectsPackage package(c.loop, c.period);
        json streak = kStreak;
        // update merges the changes over the baseline. An empty object leaves the streak without
        // durationSeconds, so the default duration is the one checked against the span.
        streak.update(c.changes);
        package.document["shootingStars"] = {streak};
        EXPECT_EQ(package.refusal(), c.refusal);
    }
}

// Builds the state directly and runs only the four readers, then checks that each stored scene
// list equals the document's list. Two identical plumes make sure the count and order are kept as
// written.
TEST(ManifestV2GeneratedEffects, StoreTheirListsAsWritten) {
    const json document = {
        {"waterRings", {kRing}}, {"steam", {kPlume, kPlume}}, {"twinkles", {kTwinkle}}, {"shootingStars", {kStreak}}};
    ManifestV2State state = sectionState(document, {});
    readWaterRingsSection(state);
    readSteamSection(state);
    readTwinklesSection(state);
    readShootingStarsSection(state);
    // at() throws if a reader stored nothing under its key, so a missing entry fails the test
    // rather than comparing against an empty value.
    for (const char* key : {"waterRings", "steam", "twinkles", "shootingStars"})
        EXPECT_EQ(toJSON(state.scene.at(key)), document[key]) << key;
}

}  // namespace
}  // namespace zorvik::test
