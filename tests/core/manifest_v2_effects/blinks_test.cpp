// Blinks: eyes of the painting that close for a moment, drawn from a closed-eye patch.
#include "effects_package.h"

namespace zorvik::test {
namespace {

using nlohmann::json;

// On the 200 x 100 master a 0.1 x 0.1 patch is 20 x 10 pixels.
const json kBlink = {{"closedPatchRes", "patch.png"},
                     {"closedPatch", region(0.1, 0.1, 0.2, 0.2)},
                     {"leftEye", region(0.11, 0.12, 0.14, 0.15)},
                     {"rightEye", region(0.16, 0.12, 0.19, 0.15)},
                     {"timesInLoop", {0.2, 0.7}}};

// Adds a 20x10 PNG, the exact pixel size of kBlink's 0.1 x 0.1 closedPatch. The refusal cases swap
// in 21x10, 20x9 and an RGB-only image to trip the size and alpha checks.
void patch(EffectsPackage& package) {
    package.addPNG("patch.png", 20, 10);
}

// Each case applies one change to kBlink or the package and names the field and reason the refusal
// should carry. kBlink together with patch() is the base that every case edits.
TEST(ManifestV2Blinks, RefusesEachMistakeWithItsFieldAndReason) {
    // This reason is shared by the three eye-placement cases: both eyes must lie inside the patch,
    // with the left eye before the right.
    const char* kEyes = "eyes must lie inside patch, left then right";
    // The cases sit just past each limit. A left eye starting at 0.05 lies outside the patch's
    // 0.1, and zero or 33 loop phases bracket 1...32. Likewise, 65 span phases exceed 64, and a 5
    // s blink exceeds 10 / 2.1 ≈ 4.76 s. The default period passes the division check for
    // periodLoops 2 but not for 4.
    expectRefusals(
        "blinks", kBlink, patch,
        {
            {"blinks not a list", [](json&, EffectsPackage& p) { p.document["blinks"] = json::object(); }, "blinks",
             "expected array (max 512 entries)"},
            {"unknown key", set("/speed", 1), "blinks[]", "missing or unknown keys"},
            {"no right eye", without("/rightEye"), "blinks[]", "missing or unknown keys"},
            {"missing patch image", set("/closedPatchRes", "gone.png"), "gone.png", "missing image reference"},
            {"patch not a name", set("/closedPatchRes", 7), "", "missing image reference"},
            {"patch without alpha", both(addPNG("flat.png", 20, 10, PNGKind::rgb), set("/closedPatchRes", "flat.png")),
             "flat.png", "requires alpha channel"},
            {"patch region inverted", set("/closedPatch", region(0.2, 0.1, 0.1, 0.2)), "closedPatch",
             "empty or inverted region"},
            {"left eye extra key", set("/leftEye/depth", 1), "leftEye", "missing or unknown keys"},
            {"right eye edge outside", set("/rightEye/top", 2), "top", "invalid numeric value"},
            {"patch one pixel wider", both(addPNG("wide.png", 21, 10), set("/closedPatchRes", "wide.png")),
             "closedPatch", "pixel dimensions disagree with normalized bounds"},
            {"patch one pixel shorter", both(addPNG("short.png", 20, 9), set("/closedPatchRes", "short.png")),
             "closedPatch", "pixel dimensions disagree with normalized bounds"},
            {"left eye outside the patch", set("/leftEye", region(0.05, 0.12, 0.14, 0.15)), "eyes", kEyes},
            {"eyes swapped", change({{"leftEye", kBlink["rightEye"]}, {"rightEye", kBlink["leftEye"]}}), "eyes", kEyes},
            {"eyes with one centre", set("/rightEye", kBlink["leftEye"]), "eyes", kEyes},
            {"periodLoops", set("/periodLoops", 0), "periodLoops", "invalid numeric value"},
            {"span not dividing", set("/periodLoops", 4), "blinks.periodLoops",
             "must divide period/loopSeconds exactly"},
            {"both phase lists", set("/timesInSpan", {0.5}), "blinks", "timesInLoop or timesInSpan, exactly one"},
            {"no phase list", without("/timesInLoop"), "blinks", "timesInLoop or timesInSpan, exactly one"},
            // Two loops divide the period, yet loop phases cannot describe a two-loop span.
            {"loop phases over two loops", set("/periodLoops", 2), "blinks.timesInLoop",
             "fractions of one loop: with periodLoops use timesInSpan"},
            {"loop phases not a list", set("/timesInLoop", 0.5), "timesInLoop", "expected array (max 512 entries)"},
            {"no loop phases", set("/timesInLoop", json::array()), "timesInLoop", "requires 1...32 phases"},
            {"33 loop phases", set("/timesInLoop", json(std::vector<double>(33, 0.5))), "timesInLoop",
             "requires 1...32 phases"},
            {"65 span phases", both(without("/timesInLoop"), set("/timesInSpan", json(std::vector<double>(65, 0.5)))),
             "timesInSpan", "requires 1...64 phases"},
            {"a phase of 1", set("/timesInLoop/1", 1.0), "timesInLoop", "invalid numeric value"},
            {"a span phase not a number", both(without("/timesInLoop"), set("/timesInSpan", {"x"})), "timesInSpan",
             "invalid numeric value"},
            // The longest blink is loopSeconds / 2.1, 4.76 s for a 10 s loop.
            {"blink too long", set("/durationSeconds", 5), "durationSeconds", "invalid numeric value"},
            {"doubleBlink", set("/doubleBlink", 1), "doubleBlink", "expected bool"},
        });
}

TEST(ManifestV2Blinks, EntriesThatPass) {
    // The accepted cases include eyes sharing the patch edges and each other's edge at 0.15,
    // phases just below 1, repeated phases, an explicit periodLoops 1, and a duration of exactly
    // 10 / 2.1.
    const struct {
        const char* name;
        json changes;
    } cases[] = {
        {"eyes touching the patch edges",
         {{"leftEye", region(0.1, 0.1, 0.15, 0.2)}, {"rightEye", region(0.15, 0.1, 0.2, 0.2)}}},
        {"unsorted, repeated and last phases", {{"timesInLoop", {0.9, 0.1, 0.1, 0.999999999}}}},
        {"loop phases with periodLoops 1 written out", {{"periodLoops", 1}}},
        {"span phases over two loops", {{"periodLoops", 2}, {"timesInSpan", {0.25, 0.75}}, {"timesInLoop", nullptr}}},
        {"a double blink of the longest duration", {{"doubleBlink", true}, {"durationSeconds", 10 / 2.1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EffectsPackage package;
        patch(package);
        json blink = kBlink;
        // update overwrites keys and would leave timesInLoop as null rather than absent. Erasing
        // it leaves only timesInSpan in the two-loop case.
        blink.update(c.changes);
        if (blink["timesInLoop"].is_null()) blink.erase("timesInLoop");
        package.document["blinks"] = {blink};
        EXPECT_EQ(package.refusal(), std::nullopt);
    }
}

// A lossless WebP carries alpha, so it may take the PNG patch's place at the same 20x10 size.
TEST(ManifestV2Blinks, PatchMayBeALosslessWebPWithAlpha) {
    EffectsPackage package;
    package.addWebP("patch.webp", 20, 10, WebPKind::lossless);
    json blink = kBlink;
    blink["closedPatchRes"] = "patch.webp";
    package.document["blinks"] = {blink};
    EXPECT_EQ(package.refusal(), std::nullopt);
}

// The longest blink is loop / 2.1, so a 1.8 s loop allows 0.857 s and a 1.9 s loop allows 0.905 s.
// Only the second accepts the default duration, so that default lies between the two.
TEST(ManifestV2Blinks, DefaultDurationNeedsALoopOfAtLeast1Point89Seconds) {
    for (double loop : {1.8, 1.9}) {
        EffectsPackage package(loop, loop * 10);
        patch(package);
        package.document["blinks"] = {kBlink};
        EXPECT_EQ(package.refusal(), loop < 1.89
                                         ? std::optional<Refusal>(Refusal{"durationSeconds", "invalid numeric value"})
                                         : std::nullopt)
            << loop;
    }
    EffectsPackage shortBlink(1.8, 18);
    patch(shortBlink);
    json blink = kBlink;
    // An explicit 0.5 s fits under the 0.857 s that a 1.8 s loop allows.
    blink["durationSeconds"] = 0.5;
    shortBlink.document["blinks"] = {blink};
    EXPECT_EQ(shortBlink.refusal(), std::nullopt);
}

TEST(ManifestV2Blinks, StoredUnchanged) {
    // The state holds only the blinks section and patch.png's 20x10 size. After reading, the
    // stored scene value equals the input, and the patch image is marked as used.
    ManifestV2State state = sectionState({{"blinks", {kBlink}}}, {{"patch.png", {20, 10}}});
    readBlinksSection(state);
    EXPECT_EQ(toJSON(state.scene.at("blinks")), json::array({kBlink}));
    EXPECT_TRUE(state.used.count("patch.png"));
}

}  // namespace
}  // namespace zorvik::test
