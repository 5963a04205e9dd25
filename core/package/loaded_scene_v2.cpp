// The version-2 side of LoadedScene, gathered here so that the strict version-2 reader is
// switched on in this one file.
#include "core/package/loaded_scene.h"
#include "core/package/manifest_v2.h"

namespace zorvik {

// A "schemaVersion" of 2 comes here with the manifest's bytes; the strict reader's errors pass on.
void LoadedScene::readVersion2(std::span<const std::uint8_t> manifestBytes, const std::filesystem::path& directory,
                               const std::optional<std::string>& expectedId) {
    v2_ = std::make_shared<ManifestV2>(ManifestV2::load(manifestBytes, directory, expectedId));
    manifest_ = v2_->manifest;
    images_ = v2_->images;
}

// Reached only with v2_ set.
double LoadedScene::version2Period() const { return v2_->period; }

// Reached only with v2_ set: drops the reader's own images, all of them or the one named.
void LoadedScene::purgeVersion2Images(const std::string* onlyKey) {
    if (onlyKey)
        v2_->images.erase(*onlyKey);
    else
        v2_->images.clear();
}

}  // namespace zorvik
