#include "core/package/manifest_v2_state.h"

#include <set>

#include "core/package/manifest_v2_effect_rules.h"
#include "core/zones/v2_zone_builtin_kinds.h"
#include "core/zones/v2_zone_manifest.h"

namespace zorvik {

namespace {

using V = V2Validation;

// The zone kinds' view of the read: what their readers may ask and store.
class StateZoneManifest final : public V2ZoneManifest {
public:
    explicit StateZoneManifest(ManifestV2State& state) : state_(state) {}
    double loopSeconds() const override { return state_.loopSeconds; }
    double period() const override { return state_.period; }
    void requireMasterMask(const std::string& file, const std::string& field) override {
        const ImageRef image = pngWithAlpha(state_, file);
        if (image->width() != state_.masterWidth || image->height() != state_.masterHeight)
            throw ManifestV2Error(field, "must match master dimensions");
    }
    const Bytes* flowFile(const std::string& file) override {
        const auto found = state_.flowFiles.find(file);
        if (found == state_.flowFiles.end()) return nullptr;
        state_.used.insert(file);
        return &found->second;
    }
    void storeZoneFlow(const std::string& id, Bytes flow) override {
        state_.zoneFlowData.insert_or_assign(id, std::move(flow));
    }
    void storeSceneValueOnce(const std::string& key, SceneNode value) override {
        if (!state_.scene.count(key)) state_.scene.emplace(key, std::move(value));
    }

private:
    ManifestV2State& state_;
};

// The legacy single-zone form: a "water" object standing for one water zone with id "water".
SceneNode legacyWaterZone(const SceneNode& water) {
    if (!water.isObject()) throw ManifestV2Error("water", "expected object");
    if (water.hasKey("mode") || water.hasKey("id")) throw ManifestV2Error("water", "legacy water cannot specify id/mode");
    SceneNode::Object zone = water.objectValue();
    zone.emplace("mode", SceneNode(v2WaterKind()->mode()));
    zone.emplace("id", SceneNode("water"));
    return SceneNode(std::move(zone));
}

}  // namespace

void readZonesSection(ManifestV2State& state) {
    const SceneNode& root = state.root;
    const bool legacy = isGiven(root, "water");
    if (legacy && isGiven(root, "zones")) throw ManifestV2Error("zones", "use zones OR legacy water, never both");
    std::vector<SceneNode> zones = V::array(root, "zones", false);
    if (legacy) zones = {legacyWaterZone(root.member("water"))};
    if (zones.size() > 16) throw ManifestV2Error("zones", "maximum 16 zones");

    StateZoneManifest manifest(state);
    std::set<std::string> ids;
    for (const SceneNode& zone : zones) {
        const std::string id = zone.member("id").stringValue();
        if (!isWellFormedIdentifier(id) || !ids.insert(id).second) throw ManifestV2Error("zones.id", "invalid or duplicate");
        // The kind reads the rest of its entry; a kind the manifest may not name is no kind here.
        const V2ZoneKindRef kind = V2ZoneKinds::of(zone);
        if (!kind || !kind->inManifest()) throw ManifestV2Error("zones.mode", "water, sway, drift or breath required");
        kind->readManifest(manifest, zone);
    }
    state.zones = std::move(zones);
}

}  // namespace zorvik
