// Swimmers: fish that swim a closed path; the path check belongs to the swimmer model.
#include <cmath>
#include <numbers>

#include "effects_package.h"
#include "helpers/swimmer_paths.h"

namespace zorvik::test {
namespace {

using nlohmann::json;

// The point dv below another.
json below(const json& point, double dv) {
    // Keeps u exactly as given and reads v as a double, so the new point differs from the original
    // only vertically; the refusal list uses this to test the neighbour-distance rule along v
    // alone.
    return {{"u", point["u"]}, {"v", point["v"].get<double>() + dv}};
}

// Every refusal case edits a copy of this single-frame swimmer. The success test also accepts it
// unchanged, so each refusal comes from the one edit a case makes. Its only frame, fish.png,
// exists only once fish() has added it.
const json kSwimmer = {{"files", {"fish.png"}}, {"width", 0.05}, {"loopsPerLap", 1}, {"path", ovalPath()}};
// The fin's pivot sits on the middle of its left edge and attaches at u 0.1 on the body. It is
// valid only once fin.png is in the package, which kWithFin provides and the "tail file missing"
// case leaves out on purpose.
const json kTail = {{"file", "fin.png"}, {"pivot", {{"u", 0}, {"v", 0.5}}}, {"anchor", {{"u", 0.1}, {"v", 0.5}}}};

// Builds the package every refusal case starts from. The 16x8 size is the one the other frames
// must match; the "frames of two sizes" case breaks it with 32x8.
void fish(EffectsPackage& package) {
    package.addPNG("fish.png", 16, 8);
}

// Starts the tail cases from an accepted fin, so each of them breaks one tail rule on top of it.
const Edit kWithFin = both(addPNG("fin.png", 4, 4), set("/tail", kTail));
// The second frame has the same 16x8 size as fish.png, so the only thing that differs is the frame
// count. This is what the fin and underwater rules, which need exactly one body file, are tested
// against.
const Edit kTwoFrames = both(addPNG("fish2.png", 16, 8), set("/files/1", "fish2.png"));

// Each entry names a case, the edit applied to kSwimmer or to the package, and the field and
// reason the refusal must carry.
TEST(ManifestV2Swimmers, RefusesEachMistakeWithItsFieldAndReason) {
    // Both the swayHz and crossfade cases with a fin expect this same reason.
    const char* kFrameTail =
        "tailSweep, crossfade and swayHz belong to the frame tail (with a fin the body yaws with the beat)";
    // Appending the first point again makes the last and first points coincide. The expected
    // refusal is the distance rule, not the point count, so the check also covers the wrap-around
    // pair of the closed path.
    json closing = ovalPath();
    closing.push_back(closing[0]);
    expectRefusals(
        "swimmers", kSwimmer, fish,
        {
            {"thirteen swimmers", copies("swimmers", 13), "swimmers", "maximum 12 swimmers"},
            {"not an object", [](json& e, EffectsPackage&) { e = "fish"; }, "swimmers[]", "expected object"},
            {"unknown key", set("/speed", 1), "swimmers[]", "missing or unknown keys"},
            {"no path", without("/path"), "swimmers[]", "missing or unknown keys"},
            {"files not a list", set("/files", "fish.png"), "files", "expected array (max 512 entries)"},
            {"no frames", set("/files", json::array()), "swimmers.files", "1...4 frames required"},
            {"five frames", set("/files", {"a", "b", "c", "d", "e"}), "swimmers.files", "1...4 frames required"},
            {"frame not a name", set("/files/0", 1), "swimmers.files", "expected file names"},
            {"missing frame", set("/files/0", "gone.png"), "gone.png", "missing image reference"},
            {"frame without alpha", both(addPNG("dull.png", 16, 8, PNGKind::rgb), set("/files/0", "dull.png")),
             "dull.png", "requires alpha channel"},
            {"frames of two sizes", both(addPNG("big.png", 32, 8), set("/files/1", "big.png")), "swimmers.files",
             "frames must share dimensions"},
            {"same frame twice", set("/files/1", "fish.png"), "swimmers.files", "each frame once"},
            {"width", set("/width", 0.6), "width", "invalid numeric value"},
            {"pivot extra key", set("/pivot", {{"u", 0.5}, {"v", 0.5}, {"w", 0}}), "swimmers.pivot",
             "missing or unknown keys"},
            {"pivot outside", set("/pivot", {{"u", 0.5}, {"v", 1.5}}), "v", "invalid numeric value"},
            {"path not a list", set("/path", 1), "path", "expected array (max 512 entries)"},
            {"two points", set("/path", {{{"u", 0.1}, {"v", 0.1}}, {{"u", 0.9}, {"v", 0.1}}}), "swimmers.path",
             "3...16 points required"},
            {"seventeen points", set("/path", json(std::vector<json>(17, {{"u", 0.1}, {"v", 0.1}}))), "swimmers.path",
             "3...16 points required"},
            {"point extra key", set("/path/0/w", 0), "swimmers.path[]", "missing or unknown keys"},
            {"point beyond -0.2", set("/path/0/u", -0.21), "u", "invalid numeric value"},
            {"closing pair coincides", set("/path", closing), "swimmers.path",
             "neighbouring points at least 0.002 artwork widths apart"},
            // On a 2:1 master a 0.003 step in v is 0.0015 artwork widths.
            {"vertical step too small", set("/path/1", below(kSwimmer["path"][0], 0.003)), "swimmers.path",
             "neighbouring points at least 0.002 artwork widths apart"},
            {"loopsPerLap zero", set("/loopsPerLap", 0), "loopsPerLap", "invalid numeric value"},
            {"lap not dividing", set("/loopsPerLap", 4), "swimmers.loopsPerLap",
             "a lap must divide period/loopSeconds exactly"},
            {"heading", set("/heading", 50), "heading", "invalid numeric value"},
            {"speedVariation", set("/speedVariation", 0.7), "speedVariation", "invalid numeric value"},
            {"phase", set("/phase", 1.5), "phase", "invalid numeric value"},
            {"swayDegrees", set("/swayDegrees", 9), "swayDegrees", "invalid numeric value"},
            {"swayHz", set("/swayHz", 0.2), "swayHz", "invalid numeric value"},
            {"tailHz", set("/tailHz", 5), "tailHz", "invalid numeric value"},
            {"tailSweep", set("/tailSweep", 0.05), "tailSweep", "invalid numeric value"},
            {"bobDp", set("/bobDp", 7), "bobDp", "invalid numeric value"},
            {"maxTiltDegrees", set("/maxTiltDegrees", 4), "maxTiltDegrees", "invalid numeric value"},
            {"turnSeconds", set("/turnSeconds", 0.2), "turnSeconds", "invalid numeric value"},
            {"turnScale", set("/turnScale", 0.6), "turnScale", "invalid numeric value"},
            {"turnDive", set("/turnDive", 1), "turnDive", "invalid numeric value"},
            {"perspective", set("/perspective", 4), "perspective", "invalid numeric value"},
            {"alpha", set("/alpha", 2), "alpha", "invalid numeric value"},
            {"tail extra key", both(kWithFin, set("/tail/length", 1)), "swimmers.tail", "missing or unknown keys"},
            {"tail file missing", both(set("/tail", kTail), set("/tail/file", "nofin.png")), "nofin.png",
             "missing image reference"},
            {"tail file not a name", both(kWithFin, set("/tail/file", 3)), "", "missing image reference"},
            {"tail pivot extra key", both(kWithFin, set("/tail/pivot/w", 0)), "swimmers.tail.pivot",
             "missing or unknown keys"},
            {"tail anchor outside", both(kWithFin, set("/tail/anchor/v", 2)), "v", "invalid numeric value"},
            {"tail sweep", both(kWithFin, set("/tail/sweepDegrees", 21)), "sweepDegrees", "invalid numeric value"},
            {"fin on two frames", both(kWithFin, kTwoFrames), "swimmers.tail", "a fin needs exactly one body file"},
            {"fin with swayHz", both(kWithFin, set("/swayHz", 1)), "swimmers.tail", kFrameTail},
            {"fin with crossfade", both(kWithFin, set("/crossfade", false)), "swimmers.tail", kFrameTail},
            {"seed", set("/seed", 1.5), "seed", "invalid numeric value"},
            {"crossfade", set("/crossfade", 1), "crossfade", "expected bool"},
            {"sway above half the tilt", change({{"swayDegrees", 8}, {"maxTiltDegrees", 15}}), "swimmers.swayDegrees",
             "at most half of maxTiltDegrees"},
            {"sway above half the smallest tilt", change({{"swayDegrees", 3}, {"maxTiltDegrees", 5}}),
             "swimmers.swayDegrees", "at most half of maxTiltDegrees"},
            {"layer", set("/layer", "front"), "swimmers.layer", "effects or midground"},
            {"underwater extra key", set("/underwater", {{"murk", 1}}), "swimmers.underwater",
             "missing or unknown keys"},
            {"underwater depth", set("/underwater", {{"depth", 2}}), "depth", "invalid numeric value"},
            {"underwater threshold", set("/underwater", {{"threshold", 1}}), "threshold", "invalid numeric value"},
            {"underwater softenPx", set("/underwater", {{"softenPx", 5}}), "softenPx", "invalid numeric value"},
            {"underwater tint", set("/underwater", {{"tint", 1.5}}), "tint", "invalid numeric value"},
            {"underwater zone unknown", set("/underwater", {{"zone", "lake"}}), "swimmers.underwater.zone",
             "the id of a water zone"},
            {"underwater zone empty", set("/underwater", {{"zone", ""}}), "swimmers.underwater.zone",
             "the id of a water zone"},
            {"refraction without a zone", set("/underwater", {{"refraction", 1}}), "swimmers.underwater.refraction",
             "refraction follows a zone"},
            {"underwater with two frames", both(kTwoFrames, set("/underwater", json::object())), "swimmers.underwater",
             "one body file (with or without a fin)"},
            {"underwater in the midground", change({{"underwater", json::object()}, {"layer", "midground"}}),
             "swimmers.underwater", "drawn above its water, not in the midground"},
        });
}

// These paths pass every field check but fail the swimmer model's motion checks, so each case
// expects field swimmers.path with its own reason.
TEST(ManifestV2Swimmers, PathsTheSwimmerModelRefuses) {
    const struct {
        const char* name;
        // Loop length passed to EffectsPackage. The "turns too close" case changes only this, from
        // 10 to 1, and keeps the default oval.
        double loop;
        // Merged into kSwimmer with json::update, which replaces whole top-level keys, so a path
        // given here replaces the oval entirely.
        json changes;
        const char* reason;
    } cases[] = {
        {"straight up and down",
         10,
         {{"path", {{{"u", 0.5}, {"v", 0.2}}, {{"u", 0.5}, {"v", 0.5}}, {{"u", 0.5}, {"v", 0.8}}}}},
         "the path must turn back horizontally"},
        // A 1 s lap reverses about every half second.
        {"turns too close", 1, json::object(), "two turns closer than turnSeconds"},
        {"a zigzag steeper than 25 degrees",
         10,
         {{"path",
           {{{"u", 0.5}, {"v", 0.98}},
            {{"u", 0.52}, {"v", 0.78}},
            {{"u", 0.48}, {"v", 0.58}},
            {{"u", 0.52}, {"v", 0.38}},
            {{"u", 0.48}, {"v", 0.18}},
            {{"u", 0.2}, {"v", 0.1}},
            {{"u", 0.2}, {"v", 0.9}}}}},
         "between two turns the path must level out within maxTiltDegrees of horizontal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new package per case, so neither images nor the document carry over between cases.
        EffectsPackage package(c.loop, 60);
        fish(package);
        // Works on a copy so that kSwimmer stays the baseline for later cases.
        json swimmer = kSwimmer;
        swimmer.update(c.changes);
        package.document["swimmers"] = {swimmer};
        // Only the first refusal is compared, and it must match both the field and the reason.
        EXPECT_EQ(package.refusal(), (Refusal{"swimmers.path", c.reason}));
    }
}

// Each case must load with no refusal at all, from plain defaults to every range at its edge.
TEST(ManifestV2Swimmers, SwimmableEntriesLoad) {
    // The oval's right end split into two points 0.005 apart in v only: 0.0025 artwork widths on
    // the 2:1 master, far enough.
    json legal = json::array({{{"u", 0.8}, {"v", 0.4975}}, {{"u", 0.8}, {"v", 0.5025}}});
    // Adds the other seven points of an eight-step ellipse centred on (0.5, 0.5) with radii 0.3 in
    // u and 0.15 in v; i = 0 was replaced by the split pair above. For example, i = 2 gives angle
    // π/2 and the point (0.5, 0.65). That makes nine points in all, inside the 3...16 range.
    for (int i = 1; i < 8; ++i) {
        const double a = 2 * std::numbers::pi * i / 8;
        legal.push_back({{"u", 0.5 + 0.3 * std::cos(a)}, {"v", 0.5 + 0.15 * std::sin(a)}});
    }
    const struct {
        const char* name;
        json changes;
        // How many distinct 16x8 frames, fish0.png onward, the case creates and lists.
        int frames;
    } cases[] = {
        {"oval with defaults", json::object(), 1},
        {"null pivot, tail and underwater", {{"pivot", nullptr}, {"tail", nullptr}, {"underwater", nullptr}}, 1},
        {"a small vertical step", {{"path", legal}}, 1},
        {"half the default tilt", {{"swayDegrees", 6}}, 1},
        {"four crossfaded frames", {{"crossfade", true}, {"tailSweep", 0.5}, {"swayHz", 2}}, 4},
        {"underwater without a zone", {{"underwater", json::object()}, {"layer", "effects"}}, 1},
        {"every range at its edge",
         {{"heading", -45},
          {"speedVariation", 0.6},
          {"phase", 1},
          {"seed", 4294967295.0},
          {"tailHz", 4},
          {"bobDp", 6},
          {"maxTiltDegrees", 60},
          {"swayDegrees", 8},
          {"turnSeconds", 3},
          {"turnScale", 0.05},
          {"turnDive", 0.9},
          {"perspective", 3},
          {"alpha", 0}},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Uses the default constructor, with no fish() call, so the only images are the ones the
        // frame loop adds.
        EffectsPackage package;
        json swimmer = kSwimmer;
        // Clears the files list, since fish.png is never added here; the list then holds exactly
        // the generated frames.
        swimmer["files"] = json::array();
        for (int i = 0; i < c.frames; ++i) {
            package.addPNG("fish" + std::to_string(i) + ".png", 16, 8);
            swimmer["files"].push_back("fish" + std::to_string(i) + ".png");
        }
        // Applied after the files are built. None of the changes touch files, so the frame count
        // is set by frames alone.
        swimmer.update(c.changes);
        package.document["swimmers"] = {swimmer};
        EXPECT_EQ(package.refusal(), std::nullopt);
    }

    // Twelve is the maximum; the refusal list rejects thirteen copies.
    EffectsPackage twelve;
    fish(twelve);
    twelve.addPNG("fin.png", 4, 4);
    json finned = kSwimmer;
    finned["tail"] = kTail;
    // 20 is the top of the range, since the refusal list rejects 21.
    finned["tail"]["sweepDegrees"] = 20;
    twelve.document["swimmers"] = json::array({finned});
    // The other eleven swimmers are plain copies that share fish.png with the first, so reusing
    // one file across swimmers is accepted.
    for (int i = 1; i < 12; ++i) twelve.document["swimmers"].push_back(kSwimmer);
    EXPECT_EQ(twelve.refusal(), std::nullopt);
}

// The zone an underwater swimmer names is looked up in the raw document, before the zone
// section runs; the swimmer reader alone is exercised here.
TEST(ManifestV2Swimmers, UnderwaterZoneMustNameAWaterZone) {
    // Cases that name "lake" must be accepted and cases that name "sky" refused, so the reader
    // must check the zone's mode, not just that the id exists.
    const json waterZone = {{"id", "lake"}, {"mode", "water"}};
    const json fieldZone = {{"id", "sky"}, {"mode", "field"}};
    // The legacy "water" entry counts as a zone named water only when zones is absent or null;
    // once a zones list is present, "water" has to be an id in that list.
    const json legacyWater = {{"region", 1}};
    const struct {
        const char* name;
        json document;
        const char* zone;
        bool accepted;
    } cases[] = {
        {"a water zone", {{"zones", {fieldZone, waterZone}}}, "lake", true},
        {"a field zone", {{"zones", {fieldZone, waterZone}}}, "sky", false},
        {"the legacy water without zones", {{"water", legacyWater}}, "water", true},
        {"the legacy water with null zones", {{"water", legacyWater}, {"zones", nullptr}}, "water", true},
        {"the legacy word beside zones", {{"water", legacyWater}, {"zones", {waterZone}}}, "water", false},
        {"a zone named water", {{"zones", {{{"id", "water"}, {"mode", "water"}}}}}, "water", true},
        {"no water at all", json::object(), "water", false},
        {"an empty id matches nothing", {{"zones", {{{"id", ""}, {"mode", "water"}}}}}, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json document = c.document;
        json swimmer = kSwimmer;
        // Refraction is included because the refusal list rejects refraction without a zone, so a
        // case refused here must be refused for the zone it names.
        swimmer["underwater"] = {{"zone", c.zone}, {"refraction", 2}};
        document["swimmers"] = {swimmer};
        // Only fish.png is registered, at 16x8, which is all kSwimmer references.
        ManifestV2State state = sectionState(document, {{"fish.png", {16, 8}}});
        if (c.accepted) {
            EXPECT_NO_THROW(readSwimmersSection(state));
        } else {
            // A refused case must throw ManifestV2Error; returning normally is reported as a
            // failure, and any other exception type escapes this catch.
            try {
                readSwimmersSection(state);
                ADD_FAILURE() << "accepted";
            } catch (const ManifestV2Error& error) {
                EXPECT_EQ(error.field(), "swimmers.underwater.zone");
                EXPECT_EQ(error.reason(), "the id of a water zone");
            }
        }
    }
}

// The swimmers come back in the order given, with the fin kept and no defaults filled in. The used
// set holds master.png alongside the files the swimmers name.
TEST(ManifestV2Swimmers, StoredUnchanged) {
    json swimmer = kSwimmer;
    swimmer["tail"] = kTail;
    ManifestV2State state =
        sectionState({{"swimmers", {swimmer, kSwimmer}}}, {{"fish.png", {16, 8}}, {"fin.png", {4, 4}}});
    readSwimmersSection(state);
    // Compares the round trip through toJSON with the input array, so any key the reader added,
    // dropped or reordered would show here.
    EXPECT_EQ(toJSON(state.scene.at("swimmers")), json::array({swimmer, kSwimmer}));
    EXPECT_EQ(state.used, (std::set<std::string>{"master.png", "fish.png", "fin.png"}));
}

}  // namespace
}  // namespace zorvik::test
