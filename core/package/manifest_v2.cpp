#include "core/package/manifest_v2.h"

#include <cmath>
#include <set>
#include <string_view>

#include "core/package/manifest_v2_contents.h"
#include "core/package/manifest_v2_state.h"

namespace zorvik {

namespace {

const std::vector<std::string> kRequiredRootKeys = {"schemaVersion", "product", "id", "master",
                                                    "focus", "loopSeconds", "period", "assets"};
const std::vector<std::string> kOptionalRootKeys = {
    "referenceWidth", "sprites", "drifters", "flocks", "waterRings", "steam", "twinkles", "shootingStars",
    "flipbooks", "rainGlass", "swimmers", "blinks", "particles", "zones", "water", "light"};

void readIdentity(ManifestV2State& state, const std::optional<std::string>& expectedID) {
    const SceneNode& root = state.root;
    const SceneNode product = root.member("product");
    if (root.number("schemaVersion", 0) != 2 || !product.isString() || product.stringValue() != "zorvik")
        throw ManifestV2Error("schemaVersion/product", "unsupported");
    const SceneNode id = root.member("id");
    const std::string identifier = id.isString() ? id.stringValue() : std::string();
    if (!isWellFormedIdentifier(identifier) || (expectedID && *expectedID != identifier))
        throw ManifestV2Error("id", "invalid identity");
    state.identifier = identifier;
}

void readTiming(ManifestV2State& state) {
    const SceneNode& root = state.root;
    state.loopSeconds = V2Validation::number(root, "loopSeconds", 0, true, false, 0.1, 3600);
    state.period = V2Validation::number(root, "period", 0, true, false, state.loopSeconds, 86400);
    const double loops = state.period / state.loopSeconds;
    if (std::abs(loops - std::round(loops)) > 1e-9)
        throw ManifestV2Error("period", "must be an integer multiple of loopSeconds");
}

Point readFocus(const SceneNode& root) {
    const SceneNode focus = root.member("focus");
    V2Validation::validateKeys(focus, "focus", {"u", "v"}, {});
    return {V2Validation::number(focus, "u", 0, true, false, 0, 1),
            V2Validation::number(focus, "v", 0, true, false, 0, 1)};
}

// The section readers in their fixed order; each sees what the earlier ones stored.
void readSections(ManifestV2State& state) {
    readSpritesSection(state);
    readDriftersSection(state);
    readFlocksSection(state);
    readWaterRingsSection(state);
    readSteamSection(state);
    readTwinklesSection(state);
    readShootingStarsSection(state);
    readFlipbooksSection(state);
    readRainGlassSection(state);
    readSwimmersSection(state);
    readBlinksSection(state);
    readParticlesSection(state);
    readZonesSection(state);
    readLightSection(state);
}

}  // namespace

ManifestV2 ManifestV2::load(std::span<const std::uint8_t> data, const std::filesystem::path& directory,
                            const std::optional<std::string>& expectedID) {
    ManifestV2State state;
    state.root = SceneNode::decode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    V2Validation::validateKeys(state.root, "manifest", kRequiredRootKeys, kOptionalRootKeys);
    readIdentity(state, expectedID);
    readTiming(state);
    const Point focus = readFocus(state.root);
    state.referenceWidth = V2Validation::number(state.root, "referenceWidth", 1536, false, false, 1, 8192);
    const SceneNode master = state.root.member("master");
    V2Validation::validateKeys(master, "master", {"file", "width", "height", "sha256"}, {});
    state.masterFile = master.member("file").stringValue();

    readPackageContents(state, directory, data.size());

    state.used = {state.masterFile};
    state.scene = {{"id", SceneNode(state.identifier)}, {"loopSeconds", SceneNode(state.loopSeconds)}};
    readSections(state);
    std::set<std::string> files;
    for (const auto& entry : state.assetNodes) files.insert(entry.first);
    if (state.used != files) throw ManifestV2Error("assets", "unreferenced files are not permitted");

    ManifestV2 result;
    result.focus = focus;
    result.period = state.period;
    result.referenceWidth = state.referenceWidth;
    result.directory = directory;
    result.root = state.root;
    result.manifest.schemaVersion = 2;
    result.manifest.product = "zorvik";
    result.manifest.id = state.identifier;
    result.manifest.background = state.masterFile;
    result.manifest.scene = SceneNode(std::move(state.scene));
    result.manifest.assets = std::move(state.assetRecords);
    result.images = std::move(state.images);
    result.zones = std::move(state.zones);
    result.zoneFlowData = std::move(state.zoneFlowData);
    return result;
}

SceneNode ManifestV2::waterZone() const {
    const auto water = V2Validation::waterZones(zones);
    return water.empty() ? SceneNode() : water.front();
}

const Bytes* ManifestV2::waterFlowData() const {
    const auto found = zoneFlowData.find(waterZone().member("id").stringValue());
    return found == zoneFlowData.end() ? nullptr : &found->second;
}

}  // namespace zorvik
