#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/geometry.h"
#include "core/package/scene_manifest.h"
#include "core/json/scene_node.h"
#include "core/json/v2_validation.h"
#include "core/package/manifest_v2_images.h"

namespace zorvik {

// A validated version-2 theme package: the document, its decoded images (the memory-mapped
// master among them) and what the zone reader derived. Built only by ManifestV2::load.
struct ManifestV2 {
    Point focus;                    // (u, v) of "focus", fractions of the artwork
    double period = 0;              // seconds, a whole multiple of loopSeconds
    double referenceWidth = 1536;   // the artwork's width in dp
    std::filesystem::path directory;
    SceneNode root;                 // the whole document, unchanged
    SceneManifest manifest;         // built: identity, the master as background, the scene, the assets
    ImageMap images;                // every PNG and WebP asset by file name, the master included
    std::vector<SceneNode> zones;   // validated zone entries in document order
    std::map<std::string, Bytes> zoneFlowData;  // rg32float flow field of each water zone, by zone id

    // The first zone whose "mode" is "water", or the null node.
    SceneNode waterZone() const;
    // The flow field of that zone (its "id", read as "" when absent), or nothing.
    const Bytes* waterFlowData() const;

    // Validates the package in `directory` whose "manifest.json" holds `data`. Throws
    // ManifestV2Error for every rule of the document, JSONDecodeError for malformed JSON,
    // FileError when the directory or a file cannot be read, and V2WebPMaster::PreparationError
    // when the master cannot be prepared. Nothing of a failed read survives.
    static ManifestV2 load(std::span<const std::uint8_t> data, const std::filesystem::path& directory,
                           const std::optional<std::string>& expectedID);
};

}  // namespace zorvik
