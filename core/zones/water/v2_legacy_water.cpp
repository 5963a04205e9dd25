/*
 * Checks a version-1 water node member by member, throwing MotionError invalid at the first bad
 * number; a member that is absent or not a number passes, so its reader's default applies later.
 */
#include "core/zones/water/v2_legacy_water.h"

#include <cmath>

#include "base/motion_error.h"

namespace zorvik {

namespace {

void require(bool sound) {
    if (!sound) throw MotionError::invalid();
}

// Only numbers are checked: a member of another kind reads as its default, as everywhere else.
void positive(const SceneNode& node, const char* key) {
    const SceneNode value = node.member(key);
    if (value.isNumber()) require(std::isfinite(value.numberValue()) && value.numberValue() > 0);
}

// With whole set the value must also have no fraction; NaN and infinities fail the finite test
// before any range comparison.
void inRange(const SceneNode& node, const char* key, double low, double high, bool whole) {
    const SceneNode value = node.member(key);
    if (!value.isNumber()) return;
    const double v = value.numberValue();
    require(std::isfinite(v) && v >= low && v <= high && (!whole || v == std::trunc(v)));
}

void color(const SceneNode& node) { inRange(node, "color", 0, 4294967295.0, true); }

}  // namespace

void validateLegacyWater(const SceneNode& node, double loop) {
    // The loop is checked first, even when the node is not an object, because it multiplies
    // loopsPerPeriod below.
    require(std::isfinite(loop) && loop > 0);
    if (!node.isObject()) return;
    positive(node, "period");
    positive(node, "loopsPerPeriod");
    // Both factors may be finite while their product overflows to infinity, e.g. a loop of 1e300
    // times 1e10, so the product is checked as well.
    if (node.hasKey("loopsPerPeriod")) require(std::isfinite(loop * node.number("loopsPerPeriod", 0)));
    positive(node, "fps");
    inRange(node, "displacementPx", 0, 120, false);
    const SceneNode vertical = node.member("vertical");
    positive(vertical, "period");
    inRange(vertical, "displacementPx", 0, 120, false);
    const SceneNode gust = node.member("gust");
    positive(gust, "period1");
    positive(gust, "period2");
    positive(node.member("region"), "feather");
    positive(node.member("mask"), "featherPx");
    positive(node, "cyclesPerLoop");

    const SceneNode foam = node.member("foam");
    if (foam.isArray()) {
        // Only the array form of foam, bands and ripples is walked, and each entry is checked on
        // its own.
        for (const SceneNode& entry : foam.arrayValue()) {
            inRange(entry, "count", 0, 64, true);
            inRange(entry, "seed", 0, 4294967295.0, true);
            color(entry);
            positive(entry.member("region"), "feather");
        }
    }
    for (const char* key : {"bands", "ripples"}) {
        const SceneNode list = node.member(key);
        if (!list.isArray()) continue;
        for (const SceneNode& entry : list.arrayValue()) {
            color(entry);
            for (const char* size : {"lengthU", "thicknessV", "thicknessU", "amplitudeV", "strokeDp"}) positive(entry, size);
        }
    }
}

}  // namespace zorvik
