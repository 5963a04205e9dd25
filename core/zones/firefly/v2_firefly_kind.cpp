// The firefly kind: the zone of a flightless "FIREFLY" entry of the particles, made by the layer
// tree from that entry (V2FireflyZone::make), never from a zone entry.

#include "core/zones/firefly/v2_firefly_pass_cpu.h"
#include "core/zones/firefly/v2_firefly_model.h"
#include "core/zones/firefly/v2_zone_firefly.h"
#include "core/zones/v2_zone.h"

#include <nlohmann/json.hpp>

namespace zorvik {

namespace {

class FireflyKind final : public V2ZoneKind {
public:
    FireflyKind() : V2ZoneKind("firefly") {}
    // Only a firefly entry of the particles makes its zone; a zone entry naming the mode makes none.
    std::shared_ptr<V2Zone> make(const V2ZoneInputs& inputs) const override {
        return inputs.firefly ? V2FireflyZone::make(inputs) : nullptr;
    }
    bool hasCpuPass() const override { return true; }
    std::unique_ptr<V2CpuPass> makeCpuPass(const V2Zone& zone) const override {
        const auto fireflies = zone.modelAs<V2FireflyModel>();
        return fireflies ? std::make_unique<V2FireflyCpuPass>(*fireflies) : nullptr;
    }
    void diagnose(const V2Zone& zone, nlohmann::ordered_json& d) const override {
        if (const auto fireflies = zone.modelAs<V2FireflyModel>()) d["metalFireflyCount"] = fireflies->count();
    }
};

}  // namespace

const V2ZoneKindRef& v2FireflyKind() {
    static const V2ZoneKindRef kind = std::make_shared<FireflyKind>();
    return kind;
}

}  // namespace zorvik
