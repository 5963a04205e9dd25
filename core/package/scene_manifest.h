#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/json/scene_node.h"

namespace zorvik {

// One file of a package as its manifest declares it. Decoding checks JSON types only; the
// package loader applies the limits.
struct SceneAsset {
    std::string sha256;      // 64 lower-case hexadecimal digits
    std::int64_t bytes = 0;  // exact file size
    std::int64_t width = 0;  // pixels
    std::int64_t height = 0;

    // Throws JSONDecodeError for a missing member or one of the wrong JSON type (an integer
    // member must hold a whole number inside the 64-bit range). Unknown members are ignored.
    static SceneAsset decode(const SceneNode& node);
};

// The document of a package's "manifest.json". Version 1 decodes it from the file; the
// version-2 reader builds one from what it validated.
struct SceneManifest {
    std::int64_t schemaVersion = 0;
    std::string product;
    std::string id;
    std::string background;                    // asset key of the master image
    SceneNode scene;                           // the engine's scene description
    std::map<std::string, SceneAsset> assets;  // by key, in sorted key order
    SceneNode desktop;                         // desktop placement; null when absent or null

    // Throws JSONDecodeError as SceneAsset::decode does.
    static SceneManifest decode(const SceneNode& root);
};

// A packaged manifest with its file table. Decodable; nothing reads it yet.
struct ScenePackage {
    std::string format;
    std::int64_t version = 0;
    SceneManifest manifest;
    std::map<std::string, std::string> files;

    static ScenePackage decode(const SceneNode& root);
};

}  // namespace zorvik
