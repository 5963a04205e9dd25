/*
 * Maps the three simulated modes to factories that fetch the zone's GL pass with glPassAs under
 * the kind's pass type and build the CPU pass from it. When glPassAs answers null, the factory
 * answers null and the zone falls back to its GL pass, read back.
 */
#include "core/zones/v2_simulation_passes_cpu.h"

#include "core/zones/v2_firefly_pass_cpu.h"
#include "core/zones/v2_rain_pass_cpu.h"
#include "core/zones/v2_swimmer_pass_cpu.h"

namespace zorvik {

std::map<std::string, V2CpuPasses::Factory> v2SimulationCpuPassFactories() {
    return {
        {"rain",
         [](const V2Zone& zone) -> std::unique_ptr<V2CpuPass> {
             const auto rain = zone.glPassAs<V2RainBeadPass>();
             return rain ? std::make_unique<V2RainCpuPass>(rain) : nullptr;
         }},
        {"swimmer",
         [](const V2Zone& zone) -> std::unique_ptr<V2CpuPass> {
             const auto swimmer = zone.glPassAs<V2SwimmerPass>();
             return swimmer ? std::make_unique<V2SwimmerCpuPass>(swimmer) : nullptr;
         }},
        {"firefly",
         [](const V2Zone& zone) -> std::unique_ptr<V2CpuPass> {
             const auto firefly = zone.glPassAs<V2FireflyPass>();
             // The firefly CPU pass takes the pass by reference, unlike the shared_ptr of the
             // other two.
             return firefly ? std::make_unique<V2FireflyCpuPass>(*firefly) : nullptr;
         }},
    };
}

}  // namespace zorvik
