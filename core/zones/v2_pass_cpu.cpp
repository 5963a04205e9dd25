#include "core/zones/v2_pass_cpu.h"

#include <map>
#include <mutex>

#include "core/zones/v2_zone_kind.h"

namespace zorvik {
namespace {

std::mutex registryMutex;

std::map<std::string, V2CpuPasses::Factory>& registry() {
    // Filled from the kind table at the first use; a kind added later brings its pass itself.
    static auto* factories = [] {
        auto* made = new std::map<std::string, V2CpuPasses::Factory>;  // outlives late threads
        for (const V2ZoneKindRef& kind : V2ZoneKinds::all())
            if (kind->hasCpuPass())
                (*made)[kind->mode()] = [kind](const V2Zone& zone) { return kind->makeCpuPass(zone); };
        return made;
    }();
    return *factories;
}

}  // namespace

const char* v2CpuPathName(V2CpuPath path) {
    return path == V2CpuPath::cpuPass ? "cpu" : "gl-readback";
}

void V2CpuPasses::add(const std::string& mode, Factory factory) {
    std::lock_guard lock(registryMutex);
    registry()[mode] = std::move(factory);
}

void V2CpuPasses::remove(const std::string& mode) {
    std::lock_guard lock(registryMutex);
    registry().erase(mode);
}

bool V2CpuPasses::has(const std::string& mode) {
    std::lock_guard lock(registryMutex);
    return registry().count(mode) != 0;
}

std::unique_ptr<V2CpuPass> V2CpuPasses::make(const V2Zone& zone) {
    Factory factory;
    {
        std::lock_guard lock(registryMutex);
        const auto found = registry().find(zone.mode);
        if (found == registry().end()) return nullptr;
        factory = found->second;  // called outside the lock: a factory may be slow
    }
    return factory ? factory(zone) : nullptr;
}

bool V2CpuPasses::attach(V2Zone& zone) {
    if (!zone.cpuPassLookedUp) {
        zone.cpuPassLookedUp = true;
        try {
            zone.cpuPass = make(zone);
        } catch (const std::exception&) {
            zone.cpuPass = nullptr;  // the kind's CPU pass declined this zone: its GL pass it is
        }
    }
    return zone.cpuPass != nullptr;
}

std::shared_ptr<V2Zone> V2CpuPasses::build(bool inMemory, bool kindHasCpuPass,
                                           const std::function<std::shared_ptr<V2Zone>()>& build,
                                           const std::function<std::shared_ptr<V2Zone>()>& buildOnGL) {
    if (!inMemory) return build();
    if (!kindHasCpuPass) return buildOnGL();
    // Asked now rather than at the first frame, so that a zone the pass declines is built for
    // its GL pass before anything shows it.
    auto zone = build();
    if (!zone || attach(*zone)) return zone;
    return buildOnGL();
}

}  // namespace zorvik
