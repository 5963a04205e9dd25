// The version-2 side of LoadedScene, gathered here so that the strict version-2 reader is
// switched on in this one file.
#include "core/package/loaded_scene.h"
#include "core/package/motion_error.h"

namespace zorvik {

// A "schemaVersion" of 2 comes here with the manifest's bytes. The strict reader is not part of
// this build yet, so such a package is refused as unverifiable. To switch it on:
//     v2_ = std::make_shared<ManifestV2>(ManifestV2::load(manifestBytes, directory, expectedId));
//     manifest_ = v2_->manifest;
//     images_ = v2_->images;
void LoadedScene::readVersion2(std::span<const std::uint8_t> manifestBytes, const std::filesystem::path& directory,
                               const std::optional<std::string>& expectedId) {
    (void)manifestBytes;
    (void)directory;
    (void)expectedId;
    throw MotionError::invalid();
}

// Reached only with v2_ set. Switch on: return v2_->period;
double LoadedScene::version2Period() const { return period_; }

// Reached only with v2_ set: drops the reader's own images, all of them or the one named.
// Switch on: if (onlyKey) v2_->images.erase(*onlyKey); else v2_->images.clear();
void LoadedScene::purgeVersion2Images(const std::string* onlyKey) { (void)onlyKey; }

}  // namespace zorvik
