// The firefly kind: the zone of a flightless "FIREFLY" entry of the particles, made by the layer
// tree from that entry (V2Zone::initFirefly), never from a zone entry.

#include "core/zones/firefly/v2_firefly_pass_cpu.h"
#include "core/zones/firefly/v2_firefly_model.h"
#include "core/zones/v2_zone.h"

#include <nlohmann/json.hpp>

namespace zorvik {

namespace {

class FireflyKind final : public V2ZoneKind {
public:
    FireflyKind() : V2ZoneKind("firefly") {}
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
