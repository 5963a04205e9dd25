#include <cmath>
#include <set>

#include "core/package/manifest_v2_effect_rules.h"
#include "core/simulations/v2_swimmer.h"

namespace zorvik {

namespace {

using V = V2Validation;

// The body frames: 1...4 distinct PNGs with alpha of one pixel size. Returns the first frame.
ImageRef validateFrames(ManifestV2State& state, const std::vector<SceneNode>& files) {
    V::require(!files.empty() && files.size() <= 4, "swimmers.files", "1...4 frames required");
    ImageRef first;
    std::set<std::string> names;
    for (const auto& file : files) {
        V::require(file.isString(), "swimmers.files", "expected file names");
        const ImageRef image = pngWithAlpha(state, file.stringValue());
        if (!first) first = image;
        V::require(image->width() == first->width() && image->height() == first->height(), "swimmers.files",
                   "frames must share dimensions");
        names.insert(file.stringValue());
    }
    V::require(names.size() == files.size(), "swimmers.files", "each frame once");
    return first;
}

void validatePath(const ManifestV2State& state, const SceneNode& swimmer) {
    const auto path = V::array(swimmer, "path", true);
    V::require(path.size() >= 3 && path.size() <= 16, "swimmers.path", "3...16 points required");
    for (const auto& point : path) {
        V::validateKeys(point, "swimmers.path[]", {"u", "v"}, {});
        V::number(point, "u", 0, true, false, -0.2, 1.2);
        V::number(point, "v", 0, true, false, -0.2, 1.2);
    }
    // Spacing in artwork widths, so a vertical step counts A times its v difference.
    for (std::size_t i = 0; i < path.size(); ++i) {
        const SceneNode& p = path[i];
        const SceneNode& q = path[(i + 1) % path.size()];
        const double du = q.number("u", 0) - p.number("u", 0), dv = q.number("v", 0) - p.number("v", 0);
        V::require(std::hypot(du, state.aspect() * dv) >= 0.002, "swimmers.path",
                   "neighbouring points at least 0.002 artwork widths apart");
    }
}

void validateUnitPoint(const SceneNode& point, const std::string& field) {
    V::validateKeys(point, field, {"u", "v"}, {});
    V::unitNumbers(point, {"u", "v"});
}

// The fin sprite; returns its pixel size.
Size validateTail(ManifestV2State& state, const SceneNode& swimmer, std::size_t bodyFiles) {
    const SceneNode tail = swimmer.member("tail");
    V::validateKeys(tail, "swimmers.tail", {"file", "pivot", "anchor"}, {"sweepDegrees"});
    const ImageRef fin = pngWithAlpha(state, tail.member("file").stringValue());
    validateUnitPoint(tail.member("pivot"), "swimmers.tail.pivot");
    validateUnitPoint(tail.member("anchor"), "swimmers.tail.anchor");
    V::number(tail, "sweepDegrees", 9, false, false, 0, 20);
    V::require(bodyFiles == 1, "swimmers.tail", "a fin needs exactly one body file");
    V::require(!V::hasAnyKey({"tailSweep", "crossfade", "swayHz"}, swimmer), "swimmers.tail",
               "tailSweep, crossfade and swayHz belong to the frame tail (with a fin the body yaws with the beat)");
    return {static_cast<double>(fin->width()), static_cast<double>(fin->height())};
}

// The ids an underwater swimmer may name, read from the raw document before the zone section
// checks it: the water zones' ids, or "water" for a legacy water object without "zones".
std::set<std::string> waterZoneIds(const SceneNode& root) {
    if (isGiven(root, "zones")) {
        const auto ids = V::identifiers(V::waterZones(root.member("zones").arrayValue()));
        return {ids.begin(), ids.end()};
    }
    if (root.member("water").isObject()) return {"water"};
    return {};
}

void validateUnderwater(const ManifestV2State& state, const SceneNode& swimmer, std::size_t bodyFiles) {
    const SceneNode look = swimmer.member("underwater");
    V::validateKeys(
        look, "swimmers.underwater", {},
        {"zone", "depth", "clarity", "depthFade", "reflection", "threshold", "tint", "softenPx", "refraction"});
    V::optionalRanges(look, {{"depth", 0, 1},
                             {"clarity", 0, 1},
                             {"depthFade", 0, 1},
                             {"reflection", 0, 1},
                             {"threshold", 0, 0.99},
                             {"softenPx", 0, 4},
                             {"refraction", 0, 4}});
    if (look.hasKey("tint")) V::color(look, "tint");
    if (look.hasKey("zone")) {
        const std::string zone = look.member("zone").stringValue();
        V::require(!zone.empty() && waterZoneIds(state.root).count(zone), "swimmers.underwater.zone",
                   "the id of a water zone");
    } else {
        V::require(!look.hasKey("refraction"), "swimmers.underwater.refraction", "refraction follows a zone");
    }
    V::require(bodyFiles == 1, "swimmers.underwater", "one body file (with or without a fin)");
    V::require(swimmer.member("layer").stringValue() != "midground", "swimmers.underwater",
               "drawn above its water, not in the midground");
}

}  // namespace

void readSwimmersSection(ManifestV2State& state) {
    const auto swimmers = V::array(state.root, "swimmers", false);
    V::require(swimmers.size() <= static_cast<std::size_t>(V2Swimmer::maximumCount), "swimmers", "maximum 12 swimmers");
    for (const auto& swimmer : swimmers) {
        V::validateKeys(swimmer, "swimmers[]", {"files", "width", "path", "loopsPerLap"},
                        {"pivot",     "heading",   "speedVariation", "phase", "seed",  "swayDegrees",    "swayHz",
                         "tailHz",    "tailSweep", "crossfade",      "tail",  "bobDp", "maxTiltDegrees", "turnSeconds",
                         "turnScale", "turnDive",  "perspective",    "alpha", "layer", "underwater"});
        const auto files = V::array(swimmer, "files", true);
        const ImageRef body = validateFrames(state, files);
        V::number(swimmer, "width", 0, true, false, 0.000001, 0.5);
        if (isGiven(swimmer, "pivot")) validateUnitPoint(swimmer.member("pivot"), "swimmers.pivot");
        validatePath(state, swimmer);
        const double loopsPerLap = V::number(swimmer, "loopsPerLap", 0, true, true, 1, 120);
        V::require(spanDividesPeriod(state, loopsPerLap), "swimmers.loopsPerLap",
                   "a lap must divide period/loopSeconds exactly");
        V::optionalRanges(swimmer, {{"heading", -45, 45},
                                    {"speedVariation", 0, 0.6},
                                    {"phase", 0, 1},
                                    {"swayDegrees", 0, 8},
                                    {"swayHz", 0.3, 2},
                                    {"tailHz", 0.2, 4},
                                    {"tailSweep", 0.1, 1},
                                    {"bobDp", 0, 6},
                                    {"maxTiltDegrees", 5, 60},
                                    {"turnSeconds", 0.3, 3},
                                    {"turnScale", 0.05, 0.5},
                                    {"turnDive", 0, 0.9},
                                    {"perspective", 0, 3},
                                    {"alpha", 0, 1}});
        std::optional<Size> finSize;
        if (isGiven(swimmer, "tail")) finSize = validateTail(state, swimmer, files.size());
        V::number(swimmer, "seed", 1, false, true, 0, 4294967295.0);
        V::optionalBool(swimmer, "crossfade");
        V::require(swimmer.number("swayDegrees", 2) <= 0.5 * swimmer.number("maxTiltDegrees", 25),
                   "swimmers.swayDegrees", "at most half of maxTiltDegrees");
        requireChoice(swimmer, "layer", {"effects", "midground"}, "swimmers.layer", "effects or midground");
        if (isGiven(swimmer, "underwater")) validateUnderwater(state, swimmer, files.size());

        // The path check belongs to the swimmer model itself: it knows where the fish turns.
        const V2Swimmer model(swimmer, finSize, state.referenceWidth, state.referenceWidth * state.aspect(),
                              state.loopSeconds,
                              {static_cast<double>(body->width()), static_cast<double>(body->height())});
        if (const auto reason = model.validatePath()) throw ManifestV2Error("swimmers.path", *reason);
    }
    storeSection(state, "swimmers", swimmers);
}

}  // namespace zorvik
