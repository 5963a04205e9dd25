#include "core/zones/v2_flow.h"
#include "core/package/manifest_v2_effect_rules.h"
#include "core/package/manifest_v2_zones.h"

namespace zorvik {

namespace {

using V = V2Validation;

void readFoam(const SceneNode& zone) {
    const Rect zoneRect = zone.member("region").regionRect();
    for (const SceneNode& foam : V::array(zone, "foam", false)) {
        V::validateKeys(foam, "water.foam[]",
                        {"region", "count", "seed", "lengthDp", "alpha", "color", "glide", "cyclesPerLoop"},
                        {"strokeScale", "tiltRadians"});
        V::region(foam.member("region"), "foam.region");
        const Rect r = foam.member("region").regionRect();
        constexpr double slack = 1e-9;
        if (r.minX() < zoneRect.minX() - slack || r.maxX() > zoneRect.maxX() + slack ||
            r.minY() < zoneRect.minY() - slack || r.maxY() > zoneRect.maxY() + slack)
            throw ManifestV2Error("foam.region", "must lie inside the zone region");
        V::number(foam, "count", 0, true, true, 1, 64);
        V::number(foam, "seed", 0, true, true, 0, 4294967295.0);
        V::number(foam, "lengthDp", 0, true, false, 0.1, 400);
        V::number(foam, "alpha", 0, true, false, 0, 1);
        V::color(foam, "color");
        V::number(foam, "glide", 0, true, false, 0, 0.2);
        V::cycleCount(foam, "cyclesPerLoop");
        V::optionalRanges(foam, {{"strokeScale", 0.2, 8}, {"tiltRadians", 0, 0.8}});
    }
}

void readFlicker(const SceneNode& flicker) {
    V::validateKeys(flicker, "water.flicker", {"amount", "threshold", "cycles"}, {});
    V::number(flicker, "amount", 0, true, false, 0, 0.5);
    V::number(flicker, "threshold", 0, true, false, 0, 0.99);
    const auto cycles = V::array(flicker, "cycles", true);
    if (cycles.size() != 4) throw ManifestV2Error("flicker.cycles", "four whole cycle counts per loop");
    for (const SceneNode& count : cycles) V::checkNumber(count, "flicker.cycles", true, 1, 240);
}

void readGlint(const SceneNode& glint) {
    V::validateKeys(glint, "water.glint", {"amount", "threshold", "wavelengthPx", "cyclesPerPeriod"}, {});
    V::number(glint, "amount", 0, true, false, 0, 0.25);
    V::number(glint, "threshold", 0, true, false, 0, 0.99);
    V::number(glint, "wavelengthPx", 0, true, false, 32, 8192);
    V::cycleCount(glint, "cyclesPerPeriod");
}

void readMask(ManifestV2State& state, const SceneNode& zone) {
    const SceneNode mask = zone.member("mask");
    if (isGiven(mask, "polygon")) {
        V::validateMask(mask, zone.member("region"));
    } else if (!mask.isNull()) {
        const ImageRef image = pngWithAlpha(state, mask.stringValue());
        if (image->width() != state.masterWidth || image->height() != state.masterHeight)
            throw ManifestV2Error("water.mask", "must match master dimensions");
    } else {
        V::number(zone.member("region"), "feather", 0.09, false, false, 0.000001, 1);
    }
}

Bytes readFlow(ManifestV2State& state, const SceneNode& flow) {
    if (isGiven(flow, "file")) {
        V::validateKeys(flow, "water.flow", {"file"}, {});
        const std::string& file = flow.member("file").stringValue();
        const auto found = state.flowFiles.find(file);
        if (found == state.flowFiles.end()) throw ManifestV2Error("water.flow", "missing rg32float file");
        state.used.insert(file);
        return found->second;
    }
    V::validateKeys(flow, "water.flow", {"generated", "seed"}, {"size"});
    if (flow.member("generated").stringValue() != "tiling-sine-v1")
        throw ManifestV2Error("water.flow.generated", "unsupported algorithm");
    const double seed = V::number(flow, "seed", 0, true, true, 0, 4294967295.0);
    const double size = V::number(flow, "size", 512, false, true, 8, 512);
    return V2Flow::flowField(static_cast<int>(size), static_cast<std::uint32_t>(seed));
}

void readStrokes(const SceneNode& zone, const std::string& key) {
    const bool ripple = key == "ripples";
    const std::string field = key + "[]";
    for (const SceneNode& entry : V::array(zone, key, true)) {
        std::vector<std::string> required = {"fromU", "toU", "v", "lengthU", "color", "alpha"};
        std::vector<std::string> optional = {"phase", "cyclesPerPeriod"};
        required.push_back(ripple ? "amplitudeV" : "thicknessV");
        if (ripple) optional.insert(optional.end(), {"waves", "crestTurns", "strokeDp"});
        V::validateKeys(entry, field, required, optional);
        V::unitNumbers(entry, {"fromU", "toU", "v", "alpha"});
        V::color(entry, "color");
        V::number(entry, "lengthU", 0, true, false, 0.000001, 1);
        if (ripple) {
            V::number(entry, "amplitudeV", 0, true, false, 0, 1);
            V::optionalRanges(entry, {{"waves", 0, 100}, {"strokeDp", 0.01, 100}});
            V::cycleCount(entry, "crestTurns");
        } else {
            V::number(entry, "thicknessV", 0, true, false, 0.000001, 1);
        }
        V::optionalRanges(entry, {{"phase", 0, 1}});
        V::cycleCount(entry, "cyclesPerPeriod");
    }
}

// What the engine reads of the first water zone: the zone without its identity, mask, flow,
// displacement and rate, with the surface period expressed in loops.
SceneNode waterSurface(const SceneNode& zone, double period, double loopSeconds) {
    SceneNode::Object surface = zone.objectValue();
    for (const char* key : {"id", "mode", "mask", "flow", "displacementPx", "fps"}) surface.erase(key);
    surface.insert_or_assign("loopsPerPeriod", SceneNode(period / loopSeconds));
    return SceneNode(std::move(surface));
}

}  // namespace

void readWaterZone(ManifestV2State& state, const SceneNode& zone, const std::string& id) {
    V::validateKeys(zone, "water", {"id", "mode", "region", "flow", "displacementPx", "bands", "ripples", "fps"},
                    {"mask", "riseDp", "swayDp", "risesPerPeriod", "swaysPerPeriod", "period", "flowMotion", "glint",
                     "foam", "flicker"});
    readFoam(zone);
    V::number(zone, "displacementPx", 0, true, false, 0, 8);
    const double period = V::number(zone, "period", state.period, false, false, state.loopSeconds, state.period);
    if (!isWholeQuotient(state.period, period)) throw ManifestV2Error("water.period", "must divide scene period");
    if (isGiven(zone, "flowMotion")) {
        const SceneNode motion = zone.member("flowMotion");
        V::validateKeys(motion, "water.flowMotion", {"cyclesX", "cyclesY"}, {});
        V::cycleCount(motion, "cyclesX");
        V::cycleCount(motion, "cyclesY");
    }
    if (isGiven(zone, "flicker")) readFlicker(zone.member("flicker"));
    if (isGiven(zone, "glint")) readGlint(zone.member("glint"));
    V::optionalRanges(zone, {{"riseDp", 0, 100}, {"swayDp", 0, 100}});
    V::cycleCount(zone, "risesPerPeriod");
    V::cycleCount(zone, "swaysPerPeriod");
    readMask(state, zone);
    Bytes flow = readFlow(state, zone.member("flow"));
    readStrokes(zone, "bands");
    readStrokes(zone, "ripples");
    state.zoneFlowData.insert_or_assign(id, std::move(flow));
    if (!state.scene.count("waterSurface"))
        state.scene.emplace("waterSurface", waterSurface(zone, period, state.loopSeconds));
}

}  // namespace zorvik
