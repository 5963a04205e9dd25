// The field kind: a zone whose frames a field style draws over (or instead of) the painting.

#include "core/fields/v2_field_spec.h"
#include "core/zones/field/v2_field_pass_cpu.h"
#include "core/zones/v2_zone.h"
#include "core/zones/v2_zone_manifest.h"
#include "core/zones/v2_zone_varying.h"

namespace zorvik {

namespace {

class FieldKind final : public V2ZoneKind {
public:
    FieldKind() : V2ZoneKind("field") {}
    bool inManifest() const override { return true; }
    void readManifest(V2ZoneManifest& manifest, const SceneNode& zone) const override {
        const V2FieldSpec spec(zone, manifest.period());
        if (spec.mask) manifest.requireMasterMask(*spec.mask, "field.mask");
    }
    std::shared_ptr<V2Zone> make(const V2ZoneInputs& inputs) const override { return V2Zone::initField(inputs); }
    bool hasCpuPass() const override { return true; }
    std::unique_ptr<V2CpuPass> makeCpuPass(const V2Zone& zone) const override {
        const auto field = zone.glPassAs<V2FieldPass>();
        if (!field || !field->spec.style || !field->spec.style->cpu) return nullptr;
        return std::make_unique<V2FieldCpuPass>(V2FieldCpuSetup::of(*field));
    }
    bool isField() const override { return true; }
    std::optional<PixelRect> varyingRect(const V2Zone& zone) const override { return V2ZoneVarying::fieldRect(zone); }
};

}  // namespace

const V2ZoneKindRef& v2FieldKind() {
    static const V2ZoneKindRef kind = std::make_shared<FieldKind>();
    return kind;
}

}  // namespace zorvik
