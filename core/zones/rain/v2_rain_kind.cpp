// The rain kind: the zone over one pane of a rain glass, whose frames draw the pane's beads. The
// layer tree makes it from the "rainGlass" section (V2RainZone::make), never from a zone entry.

#include "core/zones/rain/v2_rain_pass_cpu.h"
#include "core/zones/rain/v2_rain_model.h"
#include "core/zones/v2_zone.h"

namespace zorvik {

namespace {

class RainKind final : public V2ZoneKind {
public:
    RainKind() : V2ZoneKind("rain") {}
    bool hasCpuPass() const override { return true; }
    std::unique_ptr<V2CpuPass> makeCpuPass(const V2Zone& zone) const override {
        auto beads = zone.modelShared<V2RainModel>();
        return beads ? std::make_unique<V2RainCpuPass>(std::move(beads)) : nullptr;
    }
};

}  // namespace

const V2ZoneKindRef& v2RainKind() {
    static const V2ZoneKindRef kind = std::make_shared<RainKind>();
    return kind;
}

}  // namespace zorvik
