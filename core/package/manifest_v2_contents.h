#pragma once

#include <cstddef>
#include <filesystem>

#include "core/package/manifest_v2_state.h"

namespace zorvik {

// Checks the package folder against "assets" (listing, names, sizes, digests, formats, pixel
// sizes), decodes the images, prepares a WebP master and keeps the flow files, filling
// assetNodes, images and flowFiles of `state`. Expects identity, timing and masterFile settled.
void readPackageContents(ManifestV2State& state, const std::filesystem::path& directory,
                         std::size_t manifestBytes);

// The master's colour space: Display P3 when the document's first opaque field zone asks for
// "p3", sRGB otherwise (also without a zone list).
ColorSpace masterColorSpace(const SceneNode& root);

}  // namespace zorvik
