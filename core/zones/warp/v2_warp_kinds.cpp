// The warp kinds: a sway turns the masked artwork about a pivot, a drift moves it along sines, a
// breath swells it about its centre. They share the water kind's zone construction
// (v2_zone_water.cpp), shader and constants, and one CPU pass (v2_warp_pass_cpu.cpp).

#include <cmath>

#include "core/json/v2_validation.h"
#include "core/zones/warp/v2_warp_pass_cpu.h"
#include "core/zones/v2_zone.h"
#include "core/zones/water/v2_zone_water.h"
#include "core/zones/v2_zone_manifest.h"
#include "core/zones/water/v2_water_surface.h"

namespace zorvik {

namespace {

using V = V2Validation;

// Checks a breath zone's keys and numbers; unlike drift and sway it takes no manifest, so none of
// its values is checked against the loop or scene period.
void readBreathZone(const SceneNode& zone) {
    V::validateKeys(zone, "zones.breath", {"id", "mode", "region", "fps", "displacementPx", "cyclesPerLoop"},
                    {"phase", "sighAt"});
    V::number(zone, "displacementPx", 0, true, false, 0, 120);
    V::number(zone, "cyclesPerLoop", 0, true, true, 1, 120);
    V::optionalRanges(zone, {{"phase", -1000, 1000}, {"sighAt", 0, 0.999999}});
    // feather lives in the region member, which readZoneRateAndRegion has already checked before
    // this runs.
    V::number(zone.member("region"), "feather", 0.3, false, false, 0.01, 0.5);
}

void readDriftZone(const V2ZoneManifest& manifest, const SceneNode& zone) {
    V::validateKeys(zone, "zones.drift",
                    {"id", "mode", "region", "mask", "period", "phase", "displacementPx", "fps"}, {"vertical"});
    const double period = V::number(zone, "period", 0, true, false, manifest.loopSeconds(), manifest.period());
    // The period must be a whole number of loops and divide the scene period: with a 4 s loop and
    // a 24 s scene, 8 and 12 pass, while 6 fails the first test (1.5 loops) and 16 the second.
    if (!isWholeQuotient(period, manifest.loopSeconds()) || !isWholeQuotient(manifest.period(), period))
        throw ManifestV2Error("drift.period", "must be a loop multiple and divide scene period exactly");
    V::number(zone, "phase", 0, true, false, -1000, 1000);
    V::number(zone, "displacementPx", 0, true, false, 0, 70);
    // The vertical motion is optional; when given, its period need only divide the scene period,
    // not be a loop multiple.
    if (isGivenKey(zone, "vertical")) {
        const SceneNode vertical = zone.member("vertical");
        V::validateKeys(vertical, "drift.vertical", {"displacementPx", "period", "phase"}, {});
        V::number(vertical, "displacementPx", 0, true, false, 0, 10);
        const double verticalPeriod = V::number(vertical, "period", 0, true, false, 10, 14);
        // With a 24 s scene period, 12 passes and 10 fails.
        if (!isWholeQuotient(manifest.period(), verticalPeriod))
            throw ManifestV2Error("vertical.period", "must divide scene period");
        V::number(vertical, "phase", 0, true, false, -1000, 1000);
    }
    V::validateMask(zone.member("mask"), zone.member("region"));
}

void readSwayZone(V2ZoneManifest& manifest, const SceneNode& zone) {
    V::validateKeys(zone, "zones.sway",
                    {"id", "mode", "region", "mask", "pivot", "period", "phase", "displacementPx", "fps"},
                    {"gust", "tip"});
    const SceneNode pivot = zone.member("pivot");
    V::validateKeys(pivot, "sway.pivot", {"u", "v"}, {});
    V::unitNumbers(pivot, {"u", "v"});
    const double period = V::number(zone, "period", 0, true, false, 6, 9);
    // The sway period must divide the scene period exactly: 6 or 8 for a 24 s scene, not 7 or 9.
    if (!isWholeQuotient(manifest.period(), period)) throw ManifestV2Error("sway.period", "must divide scene period exactly");
    V::number(zone, "phase", 0, true, false, -1000, 1000);
    V::number(zone, "displacementPx", 0, true, false, 0, 30);
    if (isGivenKey(zone, "tip")) {
        const SceneNode tip = zone.member("tip");
        V::validateKeys(tip, "sway.tip", {"u", "v"}, {});
        V::unitNumbers(tip, {"u", "v"});
        // Distance in the pivot's unit coordinates between tip and pivot.
        const double distance =
            std::hypot(tip.number("u", 0) - pivot.number("u", 0), tip.number("v", 0) - pivot.number("v", 0));
        // Written negated so a NaN distance is rejected too, not only a tip within 0.001 of the
        // pivot.
        if (!(distance > 0.001)) throw ManifestV2Error("sway.tip", "must differ from pivot");
        // A tip needs gust motion; gust without a tip is allowed.
        if (!isGivenKey(zone, "gust")) throw ManifestV2Error("sway.tip", "requires normalized gust motion");
    }
    if (isGivenKey(zone, "gust")) {
        const SceneNode gust = zone.member("gust");
        V::validateKeys(gust, "sway.gust", {"minimum", "period1", "period2", "phase1", "phase2"}, {});
        V::number(gust, "minimum", 0, true, false, 0, 1);
        double periods[2];
        for (int i = 0; i < 2; ++i) {
            const std::string key = i == 0 ? "period1" : "period2";
            periods[i] = V::number(gust, key, 0, true, false, 24, 120);
            // Each gust period must divide the scene period, and the two must differ.
            if (!isWholeQuotient(manifest.period(), periods[i]))
                throw ManifestV2Error("gust." + key, "must divide scene period");
        }
        if (periods[0] == periods[1]) throw ManifestV2Error("gust", "distinct periods required");
        V::optionalRanges(gust, {{"phase1", -1000, 1000}, {"phase2", -1000, 1000}});
    }
    const SceneNode mask = zone.member("mask");
    // A nonempty string mask is passed to requireMasterMask, which is why this reader takes the
    // manifest as non-const; any other mask value is validated against the region.
    if (mask.isString() && !mask.stringValue().empty()) {
        manifest.requireMasterMask(mask.stringValue(), "sway.mask");
    } else {
        V::validateMask(mask, zone.member("region"));
    }
}

// What the three warps share: their zone, their CPU pass and their varying box.
class WarpKind : public V2ZoneKind {
public:
    // Holds the warp that the CPU pass and shader read through warp(); the mode string is the
    // zone's name in the manifest.
    WarpKind(std::string mode, V2Warp warp) : V2ZoneKind(std::move(mode)), warp_(warp) {}
    bool inManifest() const override { return true; }
    // All three warps build the water kind's zone, so they share its construction and constants.
    std::shared_ptr<V2Zone> make(const V2ZoneInputs& inputs) const override { return V2WaterZone::make(inputs); }
    bool hasCpuPass() const override { return true; }
    std::unique_ptr<V2CpuPass> makeCpuPass(const V2Zone& zone) const override { return makeV2WarpCpuPass(zone); }
    V2Warp warp() const override { return warp_; }
    // The varying box comes from the water surface, which bounds it by the mask's nonzero texels
    // and the rings' reach.
    std::optional<PixelRect> varyingRect(const V2Zone& zone) const override { return V2WaterSurface::varyingRect(zone); }

private:
    V2Warp warp_;
};

class SwayKind final : public WarpKind {
public:
    SwayKind() : WarpKind("sway", V2Warp::sway) {}
    void readManifest(V2ZoneManifest& manifest, const SceneNode& zone) const override {
        // The three warps accept the same frame rates, so a change here should usually go to all
        // three.
        readZoneRateAndRegion(zone, {10, 12, 20, 24, 30});
        readSwayZone(manifest, zone);
    }
};

class DriftKind final : public WarpKind {
public:
    DriftKind() : WarpKind("drift", V2Warp::drift) {}
    void readManifest(V2ZoneManifest& manifest, const SceneNode& zone) const override {
        readZoneRateAndRegion(zone, {10, 12, 20, 24, 30});
        readDriftZone(manifest, zone);
    }
};

class BreathKind final : public WarpKind {
public:
    BreathKind() : WarpKind("breath", V2Warp::breath) {}
    void readManifest(V2ZoneManifest&, const SceneNode& zone) const override {
        readZoneRateAndRegion(zone, {10, 12, 20, 24, 30});
        readBreathZone(zone);
    }
    // Only breath answers true, as WarpKind leaves the base answer unchanged.
    bool breathes() const override { return true; }
};

}  // namespace

const V2ZoneKindRef& v2SwayKind() {
    // A function-local static: one shared kind per process, built on the first call, with
    // initialisation thread-safe under C++11.
    static const V2ZoneKindRef kind = std::make_shared<SwayKind>();
    return kind;
}

const V2ZoneKindRef& v2DriftKind() {
    static const V2ZoneKindRef kind = std::make_shared<DriftKind>();
    return kind;
}

const V2ZoneKindRef& v2BreathKind() {
    static const V2ZoneKindRef kind = std::make_shared<BreathKind>();
    return kind;
}

}  // namespace zorvik
