// The field kind: a zone whose frames a field style draws over (or instead of) the painting.

#include <cstdint>
#include <utility>
#include <vector>

#include "core/fields/v2_field_cpu.h"
#include "core/fields/v2_field_spec.h"
#include "core/zones/field/v2_field_model.h"
#include "core/zones/field/v2_field_pass_cpu.h"
#include "core/zones/field/v2_field_zone.h"
#include "core/zones/v2_zone.h"
#include "core/zones/v2_zone_manifest.h"

#include <nlohmann/json.hpp>

namespace zorvik {

namespace {

// A field over a painting, finished at the box's size by the common finish, writes a transparent
// pixel wherever its mask's coverage is 0, whatever its forms hold (the GL finish and the CPU
// resolve alike): its frames agree outside the box of the coverage that is not 0. A style's own
// finish may draw there, and an opaque field has no mask.
std::optional<PixelRect> fieldRect(const V2Zone& zone) {
    const auto* field = zone.modelAs<V2FieldModel>();
    if (!field || !field->spec.style || field->spec.isOpaque() || field->finish != V2FieldFinish::native)
        return std::nullopt;
    const V2FieldStyle& style = *field->spec.style;
    if (style.finishFunction != "fieldFinish" || (style.cpu && style.cpu->finish)) return std::nullopt;
    const int width = static_cast<int>(zone.pixelSize.width), height = static_cast<int>(zone.pixelSize.height);
    const std::vector<std::uint8_t>& coverage = field->maskCoverage;
    if (!field->paintingPixels || width < 1 || height < 1 ||
        coverage.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return std::nullopt;

    PixelRect box;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = coverage.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        int first = 0, last = width;
        while (first < width && row[first] == 0) ++first;
        if (first == width) continue;
        while (row[last - 1] == 0) --last;
        box = box.united({first, y, last, y + 1});
    }
    return box;
}

class FieldKind final : public V2ZoneKind {
public:
    FieldKind() : V2ZoneKind("field") {}
    bool inManifest() const override { return true; }
    void readManifest(V2ZoneManifest& manifest, const SceneNode& zone) const override {
        const V2FieldSpec spec(zone, manifest.period());
        if (spec.mask) manifest.requireMasterMask(*spec.mask, "field.mask");
    }
    std::shared_ptr<V2Zone> make(const V2ZoneInputs& inputs) const override { return V2FieldZone::make(inputs); }
    bool hasCpuPass() const override { return true; }
    std::unique_ptr<V2CpuPass> makeCpuPass(const V2Zone& zone) const override {
        auto field = zone.modelShared<V2FieldModel>();
        if (!field || !field->spec.style || !field->spec.style->cpu) return nullptr;
        return std::make_unique<V2FieldCpuPass>(std::move(field));
    }
    bool isField() const override { return true; }
    std::optional<PixelRect> varyingRect(const V2Zone& zone) const override { return fieldRect(zone); }
    double posterTime(const V2Zone& zone) const override {
        const auto* field = zone.modelAs<V2FieldModel>();
        return field ? field->spec.posterTime : 0;
    }
    // The grain goes back over each frame shown; what waited for the first frame runs once.
    void published(V2Zone& zone) const override {
        auto* state = zone.stateAs<V2FieldZoneState>();
        if (!state || !zone.hasFieldPass()) return;
        if (state->grainLayer) state->grainLayer->setContents(grainSurface(*state));
        if (state->onFirstPublication) {
            auto first = std::move(state->onFirstPublication);
            state->onFirstPublication = nullptr;
            first();
        }
    }
    void diagnose(const V2Zone& zone, nlohmann::ordered_json& d) const override {
        if (zone.hasFieldPass()) d["field"] = V2FieldZone::diagnostics(zone);
    }
    void cleared(V2Zone& zone) const override {
        auto* state = zone.stateAs<V2FieldZoneState>();
        if (state && state->grainLayer && zone.hasFieldPass()) state->grainLayer->setContents({});
    }

private:
    static std::shared_ptr<gpu::Surface> grainSurface(const V2FieldZoneState& state) {
        if (!state.grain || state.grain->slots().empty()) return nullptr;
        return state.grain->slots().front().surface;
    }
};

}  // namespace

const V2ZoneKindRef& v2FieldKind() {
    static const V2ZoneKindRef kind = std::make_shared<FieldKind>();
    return kind;
}

}  // namespace zorvik
