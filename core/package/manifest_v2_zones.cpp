#include "core/package/manifest_v2_zones.h"

#include <cmath>
#include <set>

#include "core/fields/v2_field_spec.h"
#include "core/package/manifest_v2_effect_rules.h"

namespace zorvik {

namespace {

using V = V2Validation;

void requireMasterSize(const ManifestV2State& state, const ImageRef& image, const std::string& field) {
    if (image->width() != state.masterWidth || image->height() != state.masterHeight)
        throw ManifestV2Error(field, "must match master dimensions");
}

void readBreathZone(const SceneNode& zone) {
    V::validateKeys(zone, "zones.breath", {"id", "mode", "region", "fps", "displacementPx", "cyclesPerLoop"},
                    {"phase", "sighAt"});
    V::number(zone, "displacementPx", 0, true, false, 0, 120);
    V::number(zone, "cyclesPerLoop", 0, true, true, 1, 120);
    V::optionalRanges(zone, {{"phase", -1000, 1000}, {"sighAt", 0, 0.999999}});
    V::number(zone.member("region"), "feather", 0.3, false, false, 0.01, 0.5);
}

void readDriftZone(const ManifestV2State& state, const SceneNode& zone) {
    V::validateKeys(zone, "zones.drift",
                    {"id", "mode", "region", "mask", "period", "phase", "displacementPx", "fps"}, {"vertical"});
    const double period = V::number(zone, "period", 0, true, false, state.loopSeconds, state.period);
    if (!isWholeQuotient(period, state.loopSeconds) || !isWholeQuotient(state.period, period))
        throw ManifestV2Error("drift.period", "must be a loop multiple and divide scene period exactly");
    V::number(zone, "phase", 0, true, false, -1000, 1000);
    V::number(zone, "displacementPx", 0, true, false, 0, 70);
    if (isGiven(zone, "vertical")) {
        const SceneNode vertical = zone.member("vertical");
        V::validateKeys(vertical, "drift.vertical", {"displacementPx", "period", "phase"}, {});
        V::number(vertical, "displacementPx", 0, true, false, 0, 10);
        const double verticalPeriod = V::number(vertical, "period", 0, true, false, 10, 14);
        if (!isWholeQuotient(state.period, verticalPeriod))
            throw ManifestV2Error("vertical.period", "must divide scene period");
        V::number(vertical, "phase", 0, true, false, -1000, 1000);
    }
    V::validateMask(zone.member("mask"), zone.member("region"));
}

void readSwayZone(ManifestV2State& state, const SceneNode& zone) {
    V::validateKeys(zone, "zones.sway",
                    {"id", "mode", "region", "mask", "pivot", "period", "phase", "displacementPx", "fps"},
                    {"gust", "tip"});
    const SceneNode pivot = zone.member("pivot");
    V::validateKeys(pivot, "sway.pivot", {"u", "v"}, {});
    V::unitNumbers(pivot, {"u", "v"});
    const double period = V::number(zone, "period", 0, true, false, 6, 9);
    if (!isWholeQuotient(state.period, period)) throw ManifestV2Error("sway.period", "must divide scene period exactly");
    V::number(zone, "phase", 0, true, false, -1000, 1000);
    V::number(zone, "displacementPx", 0, true, false, 0, 30);
    if (isGiven(zone, "tip")) {
        const SceneNode tip = zone.member("tip");
        V::validateKeys(tip, "sway.tip", {"u", "v"}, {});
        V::unitNumbers(tip, {"u", "v"});
        const double distance =
            std::hypot(tip.number("u", 0) - pivot.number("u", 0), tip.number("v", 0) - pivot.number("v", 0));
        if (!(distance > 0.001)) throw ManifestV2Error("sway.tip", "must differ from pivot");
        if (!isGiven(zone, "gust")) throw ManifestV2Error("sway.tip", "requires normalized gust motion");
    }
    if (isGiven(zone, "gust")) {
        const SceneNode gust = zone.member("gust");
        V::validateKeys(gust, "sway.gust", {"minimum", "period1", "period2", "phase1", "phase2"}, {});
        V::number(gust, "minimum", 0, true, false, 0, 1);
        double periods[2];
        for (int i = 0; i < 2; ++i) {
            const std::string key = i == 0 ? "period1" : "period2";
            periods[i] = V::number(gust, key, 0, true, false, 24, 120);
            if (!isWholeQuotient(state.period, periods[i]))
                throw ManifestV2Error("gust." + key, "must divide scene period");
        }
        if (periods[0] == periods[1]) throw ManifestV2Error("gust", "distinct periods required");
        V::optionalRanges(gust, {{"phase1", -1000, 1000}, {"phase2", -1000, 1000}});
    }
    const SceneNode mask = zone.member("mask");
    if (mask.isString() && !mask.stringValue().empty()) {
        requireMasterSize(state, pngWithAlpha(state, mask.stringValue()), "sway.mask");
    } else {
        V::validateMask(mask, zone.member("region"));
    }
}

// The legacy single-zone form: a "water" object standing for one water zone with id "water".
SceneNode legacyWaterZone(const SceneNode& water) {
    if (!water.isObject()) throw ManifestV2Error("water", "expected object");
    if (water.hasKey("mode") || water.hasKey("id")) throw ManifestV2Error("water", "legacy water cannot specify id/mode");
    SceneNode::Object zone = water.objectValue();
    zone.emplace("mode", SceneNode("water"));
    zone.emplace("id", SceneNode("water"));
    return SceneNode(std::move(zone));
}

}  // namespace

bool isWholeQuotient(double a, double b) {
    const double q = a / b;
    return std::isfinite(q) && std::fabs(q - std::round(q)) < 1e-9;
}

void readZonesSection(ManifestV2State& state) {
    const SceneNode& root = state.root;
    const bool legacy = isGiven(root, "water");
    if (legacy && isGiven(root, "zones")) throw ManifestV2Error("zones", "use zones OR legacy water, never both");
    std::vector<SceneNode> zones = V::array(root, "zones", false);
    if (legacy) zones = {legacyWaterZone(root.member("water"))};
    if (zones.size() > 16) throw ManifestV2Error("zones", "maximum 16 zones");

    std::set<std::string> ids;
    for (const SceneNode& zone : zones) {
        const std::string id = zone.member("id").stringValue();
        if (!isWellFormedIdentifier(id) || !ids.insert(id).second) throw ManifestV2Error("zones.id", "invalid or duplicate");
        const std::string mode = zone.member("mode").stringValue();
        if (mode == "field") {
            const V2FieldSpec spec(zone, state.period);
            if (spec.mask) requireMasterSize(state, pngWithAlpha(state, *spec.mask), "field.mask");
            continue;
        }
        if (mode != "water" && mode != "sway" && mode != "drift" && mode != "breath")
            throw ManifestV2Error("zones.mode", "water, sway, drift or breath required");
        const double fps = V::number(zone, "fps", 0, true, false, 10, 30);
        const bool fpsAllowed = mode == "water" ? (fps == 20 || fps == 24 || fps == 30)
                                                : (fps == 10 || fps == 12 || fps == 20 || fps == 24 || fps == 30);
        if (!fpsAllowed) throw ManifestV2Error("zones.fps", "sway/drift/breath: 10/12/20/24/30; water: 20/24/30");
        V::region(zone.member("region"), "zones.region");
        if (mode == "breath") readBreathZone(zone);
        else if (mode == "drift") readDriftZone(state, zone);
        else if (mode == "sway") readSwayZone(state, zone);
        else readWaterZone(state, zone, id);
    }
    state.zones = std::move(zones);
}

}  // namespace zorvik
