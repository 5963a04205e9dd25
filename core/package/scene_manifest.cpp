#include "core/package/scene_manifest.h"

#include <cmath>

#include "base/json.h"

namespace zorvik {

namespace {

// The member, which must be present; a present null is kept for the caller to judge.
SceneNode required(const SceneNode& object, const std::string& key) {
    if (!object.isObject()) throw JSONDecodeError("expected an object holding \"" + key + "\"");
    if (!object.hasKey(key)) throw JSONDecodeError("missing key \"" + key + "\"");
    return object.member(key);
}

std::string requiredString(const SceneNode& object, const std::string& key) {
    const SceneNode value = required(object, key);
    if (!value.isString()) throw JSONDecodeError("\"" + key + "\" is not a string");
    return value.stringValue();
}

std::int64_t requiredInteger(const SceneNode& object, const std::string& key) {
    const SceneNode value = required(object, key);
    const double v = value.numberValue(NAN);
    // Whole numbers of the 64-bit range only: 3.0 reads as 3, 3.5 or 1e300 is a decoding error.
    if (!value.isNumber() || v != std::trunc(v) || v < -9223372036854775808.0 || v >= 9223372036854775808.0)
        throw JSONDecodeError("\"" + key + "\" is not an integer");
    return static_cast<std::int64_t>(v);
}

SceneNode requiredObject(const SceneNode& object, const std::string& key) {
    const SceneNode value = required(object, key);
    if (!value.isObject()) throw JSONDecodeError("\"" + key + "\" is not an object");
    return value;
}

}  // namespace

SceneAsset SceneAsset::decode(const SceneNode& node) {
    SceneAsset asset;
    asset.sha256 = requiredString(node, "sha256");
    asset.bytes = requiredInteger(node, "bytes");
    asset.width = requiredInteger(node, "width");
    asset.height = requiredInteger(node, "height");
    return asset;
}

SceneManifest SceneManifest::decode(const SceneNode& root) {
    SceneManifest m;
    m.schemaVersion = requiredInteger(root, "schemaVersion");
    m.product = requiredString(root, "product");
    m.id = requiredString(root, "id");
    m.background = requiredString(root, "background");
    m.scene = required(root, "scene");
    for (const auto& [key, node] : requiredObject(root, "assets").objectValue())
        m.assets.emplace(key, SceneAsset::decode(node));
    m.desktop = root.member("desktop");
    return m;
}

ScenePackage ScenePackage::decode(const SceneNode& root) {
    ScenePackage p;
    p.format = requiredString(root, "format");
    p.version = requiredInteger(root, "version");
    p.manifest = SceneManifest::decode(requiredObject(root, "manifest"));
    for (const auto& [key, node] : requiredObject(root, "files").objectValue()) {
        if (!node.isString()) throw JSONDecodeError("file entry \"" + key + "\" is not a string");
        p.files.emplace(key, node.stringValue());
    }
    return p;
}

}  // namespace zorvik
