#include "core/package/manifest_v2_state.h"

namespace zorvik {

void readUnsupportedSection(ManifestV2State& state, const std::string& key, const std::string& sceneKey) {
    if (state.root.hasKey(key)) throw ManifestV2Error(key, "section not supported by this version");
    if (!sceneKey.empty()) state.scene[sceneKey] = SceneNode(SceneNode::Array{});
}

}  // namespace zorvik
