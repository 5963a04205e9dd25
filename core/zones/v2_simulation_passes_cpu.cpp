#include "core/zones/v2_simulation_passes_cpu.h"

#include "core/zones/v2_firefly_pass_cpu.h"
#include "core/zones/v2_rain_pass_cpu.h"
#include "core/zones/v2_swimmer_pass_cpu.h"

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
             return zone.fireflyPass ? std::make_unique<V2FireflyCpuPass>(*zone.fireflyPass) : nullptr;
         }},
    };
}

}  // namespace zorvik
