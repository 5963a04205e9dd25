#include "core/layertree/v2_version1_ranges.h"

#include <cstddef>

#include "core/package/json/v2_validation.h"
#include "core/package/motion_error.h"

namespace zorvik {

namespace {

struct Range {
    const char* key;
    bool integer;
    double min;
    double max;
};

// A present, non-null member outside its range (or not a number at all) refuses the scene.
void check(const SceneNode& node, const Range& range) {
    const SceneNode value = node.member(range.key);
    if (value.isNull()) return;
    if (!V2Validation::isValidNumber(value, range.integer, range.min, range.max)) throw MotionError::invalid();
}

void checkEntries(const SceneNode& scene, const char* section, std::initializer_list<Range> ranges) {
    for (const SceneNode& entry : scene.member(section).arrayValue())
        for (const Range& range : ranges) check(entry, range);
}

void checkPhaseCount(const SceneNode& blink, const char* key, std::size_t most) {
    const SceneNode times = blink.member(key);
    if (times.isNull()) return;
    if (!times.isArray() || times.arrayValue().empty() || times.arrayValue().size() > most)
        throw MotionError::invalid();
}

}  // namespace

void checkVersion1Ranges(const SceneNode& scene, double loopSeconds) {
    constexpr Range cycles{"cyclesPerLoop", true, 1, 120};
    checkEntries(scene, "blinks",
                 {{"periodLoops", true, 1, 120}, {"durationSeconds", false, 0.01, loopSeconds / 2.1}});
    for (const SceneNode& blink : scene.member("blinks").arrayValue()) {
        checkPhaseCount(blink, "timesInLoop", 32);
        checkPhaseCount(blink, "timesInSpan", 64);
    }
    checkEntries(scene, "foam",
                 {{"count", true, 1, 64}, {"seed", true, 0, 4294967295.0}, {"lengthDp", false, 0.1, 400}, cycles});
    checkEntries(scene, "waterRings", {{"ringCount", true, 1, 8}, cycles, {"widthDp", false, 0.1, 40}});
    check(scene.member("light"), cycles);
}

}  // namespace zorvik
