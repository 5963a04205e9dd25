// The swimmer kind: the patch of water around an underwater swimmer, made by the layer tree from
// the "swimmers" section (V2SwimmerZone::make), never from a zone entry.

#include "core/zones/swimmer/v2_swimmer_pass_cpu.h"
#include "core/zones/swimmer/v2_swimmer_model.h"
#include "core/zones/swimmer/v2_zone_swimmer.h"
#include "core/zones/v2_zone.h"

namespace zorvik {

namespace {

class SwimmerKind final : public V2ZoneKind {
public:
    SwimmerKind() : V2ZoneKind("swimmer") {}
    // Only a swimmer's pass makes its zone; a zone entry naming the mode makes none.
    std::shared_ptr<V2Zone> make(const V2ZoneInputs& inputs) const override {
        return inputs.swimmer ? V2SwimmerZone::make(inputs) : nullptr;
    }
    bool hasCpuPass() const override { return true; }
    std::unique_ptr<V2CpuPass> makeCpuPass(const V2Zone& zone) const override {
        auto swimmer = zone.modelShared<V2SwimmerModel>();
        return swimmer ? std::make_unique<V2SwimmerCpuPass>(std::move(swimmer)) : nullptr;
    }
    std::optional<Rect> movingFrame(const V2Zone& zone, double time) const override {
        const auto* swimmer = zone.modelAs<V2SwimmerModel>();
        return swimmer ? std::optional(swimmer->patchFrame(time)) : std::nullopt;
    }
};

}  // namespace

const V2ZoneKindRef& v2SwimmerKind() {
    static const V2ZoneKindRef kind = std::make_shared<SwimmerKind>();
    return kind;
}

}  // namespace zorvik
