/*
 * Keeps the one table of zone kinds by mode and the base kind's default answers: no manifest keys,
 * no zone, no CPU pass, no varying bound. The table is built on first use from the built-in kinds,
 * and every read or change of it holds tableMutex. add and remove also bring V2CpuPasses in line
 * with the kind, after the lock is released. The manifest checks shared by the water-type kinds
 * close the file.
 */
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "core/json/v2_validation.h"
#include "core/zones/v2_pass_cpu.h"
#include "core/zones/v2_zone_builtin_kinds.h"
#include "core/zones/v2_zone_kind.h"
#include "core/zones/v2_zone_manifest.h"

namespace zorvik {

namespace {

std::mutex tableMutex;

std::map<std::string, V2ZoneKindRef, std::less<>>& table() {
    // The built-in kinds, the only list of them.
    static auto* kinds = [] {
        // Allocated and never deleted, so the table survives static destruction while other
        // threads may still look kinds up.
        auto* made = new std::map<std::string, V2ZoneKindRef, std::less<>>;  // outlives late threads
        // If two kinds had the same mode, the later one in this list would replace the earlier.
        for (const V2ZoneKindRef& kind : {v2WaterKind(), v2SwayKind(), v2DriftKind(), v2BreathKind(), v2FieldKind(),
                                          v2RainKind(), v2SwimmerKind(), v2FireflyKind()})
            (*made)[kind->mode()] = kind;
        return made;
    }();
    return *kinds;
}

}  // namespace

void V2ZoneKind::readManifest(V2ZoneManifest&, const SceneNode&) const {}

std::shared_ptr<V2Zone> V2ZoneKind::make(const V2ZoneInputs&) const { return nullptr; }

std::unique_ptr<V2CpuPass> V2ZoneKind::makeCpuPass(const V2Zone&) const { return nullptr; }

std::optional<PixelRect> V2ZoneKind::varyingRect(const V2Zone&) const { return std::nullopt; }

V2ZoneKindRef V2ZoneKinds::find(std::string_view mode) {
    std::lock_guard lock(tableMutex);
    // The std::less<> comparator lets a string_view be looked up without building a std::string.
    const auto found = table().find(mode);
    return found == table().end() ? nullptr : found->second;
}

V2ZoneKindRef V2ZoneKinds::of(const SceneNode& zone) {
    const SceneNode mode = zone.member("mode");
    // A missing or non-string "mode" gives null, which the zone factory draws as water.
    return mode.isString() ? find(mode.stringValue()) : nullptr;
}

void V2ZoneKinds::add(V2ZoneKindRef kind) {
    {
        std::lock_guard lock(tableMutex);
        table()[kind->mode()] = kind;
    }
    // A kind without a CPU pass removes any pass left under its mode, so a replaced kind's old
    // pass cannot outlive it.
    if (kind->hasCpuPass())
        V2CpuPasses::add(kind->mode(), [kind](const V2Zone& zone) { return kind->makeCpuPass(zone); });
    else
        V2CpuPasses::remove(kind->mode());
}

void V2ZoneKinds::remove(const std::string& mode) {
    {
        std::lock_guard lock(tableMutex);
        table().erase(mode);
    }
    V2CpuPasses::remove(mode);
}

std::vector<V2ZoneKindRef> V2ZoneKinds::all() {
    std::lock_guard lock(tableMutex);
    std::vector<V2ZoneKindRef> kinds;
    for (const auto& [mode, kind] : table()) kinds.push_back(kind);
    return kinds;
}

// ---- Manifest helpers ----

bool isWholeQuotient(double a, double b) {
    const double q = a / b;
    // For 12 / 4 the quotient is 3, which is whole; for 12 / 5 it is 2.4, which is not; a zero b
    // gives an infinite or NaN quotient and so false.
    return std::isfinite(q) && std::fabs(q - std::round(q)) < 1e-9;
}

bool isGivenKey(const SceneNode& node, const std::string& key) { return node.hasKey(key) && !node.member(key).isNull(); }

void readZoneRateAndRegion(const SceneNode& zone, std::initializer_list<double> rates) {
    const double fps = V2Validation::number(zone, "fps", 0, true, false, 10, 30);
    // The fps must equal one of the rates exactly, so 25 fails even though it lies between 10 and
    // 30.
    if (std::find(rates.begin(), rates.end(), fps) == rates.end())
        throw ManifestV2Error("zones.fps", "sway/drift/breath: 10/12/20/24/30; water: 20/24/30");
    V2Validation::region(zone.member("region"), "zones.region");
}

}  // namespace zorvik
