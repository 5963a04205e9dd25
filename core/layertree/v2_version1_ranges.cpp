#include "core/layertree/v2_version1_ranges.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "core/json/v2_validation.h"
#include "core/package/motion_error.h"

namespace zorvik {

namespace {

struct Range {
    const char* key;
    bool integer;
    double min;
    double max;
};

constexpr Range kCycles{"cyclesPerLoop", true, 1, 120};
constexpr Range kSeed{"seed", true, 0, 4294967295.0};

// The ranges of the numbers of one entry of a section.
std::vector<Range> entryRanges(std::string_view section, double loopSeconds) {
    if (section == "blinks") return {{"periodLoops", true, 1, 120}, {"durationSeconds", false, 0.01, loopSeconds / 2.1}};
    if (section == "foam") return {{"count", true, 1, 64}, kSeed, {"lengthDp", false, 0.1, 400}, kCycles};
    if (section == "waterRings") return {{"ringCount", true, 1, 8}, kCycles, {"widthDp", false, 0.1, 40}};
    if (section == "atmosphere") return {{"count", true, 0, 4096}, kSeed};
    if (section == "flocks") return {{"count", true, 1, 64}, kSeed};
    if (section == "steam") return {{"volumes", true, 1, 20}};
    return {};
}

// A member that is absent or null, or a number inside its range.
bool fits(const SceneNode& node, const Range& range) {
    const SceneNode value = node.member(range.key);
    return value.isNull() || V2Validation::isValidNumber(value, range.integer, range.min, range.max);
}

// A present, non-null member outside its range (or not a number at all) refuses the scene.
void check(const SceneNode& node, const Range& range) {
    if (!fits(node, range)) throw MotionError::invalid();
}

void checkEntries(const SceneNode& scene, const char* section, double loopSeconds) {
    const std::vector<Range> ranges = entryRanges(section, loopSeconds);
    for (const SceneNode& entry : scene.member(section).arrayValue())
        for (const Range& range : ranges) check(entry, range);
}

void checkPhaseCount(const SceneNode& blink, const char* key, std::size_t most) {
    const SceneNode times = blink.member(key);
    if (times.isNull()) return;
    if (!times.isArray() || times.arrayValue().empty() || times.arrayValue().size() > most)
        throw MotionError::invalid();
}

// A whole index into a list of `size` entries.
bool isIndex(const SceneNode& value, std::size_t size) {
    return size > 0 && V2Validation::isValidNumber(value, true, 0, static_cast<double>(size - 1));
}

// A placement's "cell" picks an entry of its sheet's "cells".
void checkCells(const SceneNode& sheet, const SceneNode& placement) {
    const SceneNode cell = placement.member("cell");
    if (!cell.isNull() && !isIndex(cell, sheet.member("cells").arrayValue().size())) throw MotionError::invalid();
}

// The flipbook writer indexes its frames by the "sequence" entries and the keys' "file".
void checkFlipbook(const SceneNode& flipbook) {
    const std::size_t files = flipbook.member("files").arrayValue().size();
    for (const SceneNode& index : flipbook.member("sequence").arrayValue())
        if (!isIndex(index, files)) throw MotionError::invalid();
    const SceneNode keys = flipbook.member("keys");
    if (keys.isNull()) return;
    if (!keys.isArray() || keys.arrayValue().size() < 2 || keys.arrayValue().size() > 64) throw MotionError::invalid();
    for (const SceneNode& key : keys.arrayValue()) {
        const SceneNode file = key.member("file");
        if (!file.isNull() && !isIndex(file, files)) throw MotionError::invalid();
    }
}

}  // namespace

bool version1EntryInRange(std::string_view section, const SceneNode& entry, double loopSeconds) {
    const std::vector<Range> ranges = entryRanges(section, loopSeconds);
    return std::all_of(ranges.begin(), ranges.end(), [&](const Range& range) { return fits(entry, range); });
}

void checkVersion1Ranges(const SceneNode& scene, double loopSeconds) {
    for (const char* section : {"blinks", "foam", "waterRings", "atmosphere", "flocks", "steam"})
        checkEntries(scene, section, loopSeconds);
    for (const SceneNode& blink : scene.member("blinks").arrayValue()) {
        checkPhaseCount(blink, "timesInLoop", 32);
        checkPhaseCount(blink, "timesInSpan", 64);
    }
    check(scene.member("light"), kCycles);
    for (const SceneNode& sprite : scene.member("sprites").arrayValue())
        for (const SceneNode& placement : sprite.member("placements").arrayValue())
            checkCells(sprite.member("sheet"), placement);
    for (const SceneNode& drifter : scene.member("drifters").arrayValue()) checkCells(drifter.member("sheet"), drifter);
    for (const SceneNode& flipbook : scene.member("flipbooks").arrayValue()) checkFlipbook(flipbook);
}

}  // namespace zorvik
