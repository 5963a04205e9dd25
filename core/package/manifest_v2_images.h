#pragma once

// The decoded images of a theme package by file name, and the check every image reference of a
// version-2 manifest passes before a section reader takes its image. Here with the package
// reader, not with the JSON checks: it is the one check that looks at decoded pixels.

#include <map>
#include <set>
#include <string>

#include "core/json/v2_validation.h"
#include "platform/graphics/image.h"

namespace zorvik {

using ImageMap = std::map<std::string, ImageRef>;

// The decoded image of `key`. Throws ManifestV2Error (key, "missing image reference") when
// `images` has none; with `requirePNG`, (key, "requires PNG") unless the asset's "format" is
// "png"; with `requireAlpha`, (key, "requires alpha channel") unless the image has an alpha
// channel. A key that passes joins `used`.
ImageRef checkImageFormat(const std::string& key, bool requireAlpha, bool requirePNG, const ImageMap& images,
                          const AssetMap& assets, std::set<std::string>& used);

}  // namespace zorvik
