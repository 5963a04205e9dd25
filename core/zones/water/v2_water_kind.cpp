// The water kind: a surface that ripples its artwork through a flow field, with bands,
// ripples, foam, flicker and glints. Its manifest entry, its zone (built with the warps in
// v2_zone_water.cpp) and its CPU pass.

#include "core/json/v2_validation.h"
#include "core/zones/water/v2_flow.h"
#include "core/zones/water/v2_water_pass_cpu.h"
#include "core/zones/v2_zone.h"
#include "core/zones/water/v2_zone_water.h"
#include "core/zones/v2_zone_manifest.h"
#include "core/zones/water/v2_water_surface.h"

namespace zorvik {

namespace {

using V = V2Validation;

// Checks each foam entry's keys, ranges and colour, and requires its region to lie within the
// zone's region. It throws ManifestV2Error at the first entry that fails.
void readFoam(const SceneNode& zone) {
    const Rect zoneRect = zone.member("region").regionRect();
    for (const SceneNode& foam : V::array(zone, "foam", false)) {
        V::validateKeys(foam, "water.foam[]",
                        {"region", "count", "seed", "lengthDp", "alpha", "color", "glide", "cyclesPerLoop"},
                        {"strokeScale", "tiltRadians"});
        V::region(foam.member("region"), "foam.region");
        const Rect r = foam.member("region").regionRect();
        // The slack lets a foam region that shares an edge with the zone pass despite rounding. A
        // foam minX 1e-10 below the zone's minX is accepted; one 1e-8 below throws.
        constexpr double slack = 1e-9;
        if (r.minX() < zoneRect.minX() - slack || r.maxX() > zoneRect.maxX() + slack ||
            r.minY() < zoneRect.minY() - slack || r.maxY() > zoneRect.maxY() + slack)
            throw ManifestV2Error("foam.region", "must lie inside the zone region");
        // The count is held to 1 … 64. The seed's upper bound is the largest 32-bit unsigned
        // value.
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
    // Exactly four counts are required. Each is then checked on its own against 1 … 240.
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

// There are three cases. A polygon mask is checked against the zone's region. Any other non-null
// mask is taken as a name the manifest must hold as a master mask. With no mask at all, the
// region's feather is checked instead, with a default of 0.09.
void readMask(V2ZoneManifest& manifest, const SceneNode& zone) {
    const SceneNode mask = zone.member("mask");
    if (isGivenKey(mask, "polygon")) {
        V::validateMask(mask, zone.member("region"));
    } else if (!mask.isNull()) {
        manifest.requireMasterMask(mask.stringValue(), "water.mask");
    } else {
        V::number(zone.member("region"), "feather", 0.09, false, false, 0.000001, 1);
    }
}

// The flow is either a named file or a generated field. A named file is looked up in the manifest,
// throws when absent, and may carry no other key. A generated field is built by the tiling-sine-v1
// algorithm from a seed and an optional size. The result is returned by value.
Bytes readFlow(V2ZoneManifest& manifest, const SceneNode& flow) {
    if (isGivenKey(flow, "file")) {
        V::validateKeys(flow, "water.flow", {"file"}, {});
        const Bytes* found = manifest.flowFile(flow.member("file").stringValue());
        if (!found) throw ManifestV2Error("water.flow", "missing rg32float file");
        return *found;
    }
    V::validateKeys(flow, "water.flow", {"generated", "seed"}, {"size"});
    if (flow.member("generated").stringValue() != "tiling-sine-v1")
        throw ManifestV2Error("water.flow.generated", "unsupported algorithm");
    // Both checks run before the casts, so a value reaching them lies within uint32 and int range.
    // For example, a seed of 4294967295 and a size of 512 pass as they are.
    const double seed = V::number(flow, "seed", 0, true, true, 0, 4294967295.0);
    const double size = V::number(flow, "size", 512, false, true, 8, 512);
    return V2Flow::flowField(static_cast<int>(size), static_cast<std::uint32_t>(seed));
}

// Bands and ripples share one check, with the key reused as the error field ("bands[]" or
// "ripples[]"). Ripples require amplitudeV and may add waves, crestTurns and strokeDp. Bands
// require thicknessV instead.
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
    // The zone's object is copied, so erasing keys here leaves the manifest's node untouched.
    SceneNode::Object surface = zone.objectValue();
    for (const char* key : {"id", "mode", "mask", "flow", "displacementPx", "fps"}) surface.erase(key);
    // For example, a period of 8 s with 2-second loops stores a loopsPerPeriod of 4.
    surface.insert_or_assign("loopsPerPeriod", SceneNode(period / loopSeconds));
    return SceneNode(std::move(surface));
}

// Binds the name "water" to this manifest check, to V2WaterZone construction, to a CPU pass, and
// to the varying rectangle given by V2WaterSurface.
class WaterKind final : public V2ZoneKind {
public:
    WaterKind() : V2ZoneKind("water") {}
    bool inManifest() const override { return true; }
    void readManifest(V2ZoneManifest& manifest, const SceneNode& zone) const override;
    std::shared_ptr<V2Zone> make(const V2ZoneInputs& inputs) const override { return V2WaterZone::make(inputs); }
    bool hasCpuPass() const override { return true; }
    std::unique_ptr<V2CpuPass> makeCpuPass(const V2Zone& zone) const override { return V2WaterCpuPass::make(zone); }
    bool isWaterSurface() const override { return true; }
    std::optional<PixelRect> varyingRect(const V2Zone& zone) const override { return V2WaterSurface::varyingRect(zone); }
};

// Every check runs before the two stores at the end. So a zone that fails validation stores
// neither its flow nor the water surface.
void WaterKind::readManifest(V2ZoneManifest& manifest, const SceneNode& zone) const {
    readZoneRateAndRegion(zone, {20, 24, 30});
    const std::string id = zone.member("id").stringValue();
    V::validateKeys(zone, "water", {"id", "mode", "region", "flow", "displacementPx", "bands", "ripples", "fps"},
                    {"mask", "riseDp", "swayDp", "risesPerPeriod", "swaysPerPeriod", "period", "flowMotion", "glint",
                     "foam", "flicker"});
    readFoam(zone);
    V::number(zone, "displacementPx", 0, true, false, 0, 8);
    // The period defaults to the scene's period and must lie between one loop and the scene's
    // period.
    const double period = V::number(zone, "period", manifest.period(), false, false, manifest.loopSeconds(), manifest.period());
    // For example, with a 12 s scene period, 4 s passes while 5 s throws.
    if (!isWholeQuotient(manifest.period(), period)) throw ManifestV2Error("water.period", "must divide scene period");
    // flowMotion is optional, but when it is given, both cyclesX and cyclesY are required.
    if (isGivenKey(zone, "flowMotion")) {
        const SceneNode motion = zone.member("flowMotion");
        V::validateKeys(motion, "water.flowMotion", {"cyclesX", "cyclesY"}, {});
        V::cycleCount(motion, "cyclesX");
        V::cycleCount(motion, "cyclesY");
    }
    if (isGivenKey(zone, "flicker")) readFlicker(zone.member("flicker"));
    if (isGivenKey(zone, "glint")) readGlint(zone.member("glint"));
    V::optionalRanges(zone, {{"riseDp", 0, 100}, {"swayDp", 0, 100}});
    V::cycleCount(zone, "risesPerPeriod");
    V::cycleCount(zone, "swaysPerPeriod");
    readMask(manifest, zone);
    // The flow is built here but stored only after both stroke lists have been checked.
    Bytes flow = readFlow(manifest, zone.member("flow"));
    readStrokes(zone, "bands");
    readStrokes(zone, "ripples");
    manifest.storeZoneFlow(id, std::move(flow));
    manifest.storeSceneValueOnce("waterSurface", waterSurface(zone, period, manifest.loopSeconds()));
}

}  // namespace

// One WaterKind is made on the first call. A function-local static's initialisation is thread-safe
// in C++11 and later, so every caller gets the same reference.
const V2ZoneKindRef& v2WaterKind() {
    static const V2ZoneKindRef kind = std::make_shared<WaterKind>();
    return kind;
}

}  // namespace zorvik
