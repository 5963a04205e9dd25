/*
 * Maps the three simulated modes to factories that wrap the zone's own rain, swimmer or firefly
 * pass in that kind's CPU pass. Each answers null when the zone holds no such pass, which leaves
 * the zone to its GL pass, read back.
 */
#include "core/zones/v2_simulation_cpu_passes.h"

#include "core/zones/v2_firefly_cpu_pass.h"
#include "core/zones/v2_rain_cpu_pass.h"
#include "core/zones/v2_swimmer_cpu_pass.h"

namespace zorvik {

std::map<std::string, V2CpuPasses::Factory> v2SimulationCpuPassFactories() {
    return {
        {"rain",
         [](const V2Zone& zone) -> std::unique_ptr<V2CpuPass> {
             return zone.rainPass ? std::make_unique<V2RainCpuPass>(zone.rainPass) : nullptr;
         }},
        {"swimmer",
         [](const V2Zone& zone) -> std::unique_ptr<V2CpuPass> {
             return zone.swimmerPass ? std::make_unique<V2SwimmerCpuPass>(zone.swimmerPass) : nullptr;
         }},
        {"firefly",
         [](const V2Zone& zone) -> std::unique_ptr<V2CpuPass> {
             // The firefly CPU pass takes the pass by reference rather than by shared_ptr.
             return zone.fireflyPass ? std::make_unique<V2FireflyCpuPass>(*zone.fireflyPass) : nullptr;
         }},
    };
}

}  // namespace zorvik
