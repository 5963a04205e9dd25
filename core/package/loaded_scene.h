#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/package/scene_manifest.h"
#include "core/json/scene_node.h"
#include "core/json/v2_validation.h"
#include "core/package/manifest_v2_images.h"
#include "platform/graphics/image.h"

namespace zorvik {

struct ManifestV2;

// Limits of a version-1 package.
inline constexpr std::uintmax_t kMaxManifestBytes = 524287;
inline constexpr std::int64_t kMaxAssets = 24;
inline constexpr std::int64_t kMaxAssetSide = 8192;
inline constexpr std::int64_t kMaxPackageBytes = 41943040;    // 40 MiB, the manifest included
inline constexpr std::int64_t kMaxBackgroundBytes = 8388608;  // 8 MiB
inline constexpr std::int64_t kMaxDecodedBytes = 335544320;   // 320 MiB at 4 bytes per pixel

// A theme package read, verified and decoded into memory. Shared by the layer trees, the motion
// context and the renderers; read-only apart from the two purges, which must not overlap a read.
class LoadedScene {
public:
    // Reads the package in `directory`. Throws MotionError::invalid for every broken rule of a
    // version-1 package, FileError when "manifest.json" or an asset cannot be inspected or read,
    // JSONDecodeError for a manifest that is not valid JSON or not a manifest, and the version-2
    // reader's errors for a "schemaVersion" of 2. Nothing of a failed load survives.
    static std::shared_ptr<LoadedScene> load(const std::filesystem::path& directory,
                                             const std::optional<std::string>& expectedId = std::nullopt);

    // Assembles a scene from parts that are already verified (the version-2 reader, tests). The
    // signature node and the foreground image are for renderers that draw them; the package
    // reader leaves both empty.
    static std::shared_ptr<LoadedScene> make(SceneManifest manifest, ImageMap images,
                                             std::shared_ptr<ManifestV2> v2 = nullptr, SceneNode signature = {},
                                             ImageRef foreground = nullptr);

    const SceneManifest& manifest() const { return manifest_; }
    const ImageMap& images() const { return images_; }
    const ManifestV2* v2() const { return v2_.get(); }
    // Null after loading: no signature layer is drawn.
    const SceneNode& signature() const { return signature_; }
    // Absent after loading.
    const ImageRef& foreground() const { return foreground_; }

    // The full seamless period in seconds.
    double period() const;
    // The scene's "loopSeconds", 12 when absent or not a number.
    double loopSeconds() const;

    void purgeImages();
    void purgeBackgroundImage();

private:
    LoadedScene() = default;
    void readVersion1(std::span<const std::uint8_t> manifestBytes, const SceneNode& root,
                      const std::filesystem::path& directory, const std::optional<std::string>& expectedId);

    // The version-2 side, all in loaded_scene_v2.cpp.
    void readVersion2(std::span<const std::uint8_t> manifestBytes, const std::filesystem::path& directory,
                      const std::optional<std::string>& expectedId);
    double version2Period() const;
    void purgeVersion2Images(const std::string* onlyKey);

    SceneManifest manifest_;
    ImageMap images_;
    std::shared_ptr<ManifestV2> v2_;
    SceneNode signature_;
    ImageRef foreground_;
    double period_ = 0;
};

// The period of a version-1 scene: loopSeconds times the least common multiple of the drift
// warp's doubling, the rays' doubling (odd whole shimmer cycles), every drifter's and every
// "BIRD" flock's loops per crossing and the water surface's loops per period.
// Counts beyond the 64-bit integer range, and a period that is not finite, throw
// MotionError::invalid instead of overflowing.
double version1Period(const SceneNode& scene);

}  // namespace zorvik
