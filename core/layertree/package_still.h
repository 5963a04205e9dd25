#pragma once

// A theme's still drawn straight from its package: the manifest's master placed as the layer tree
// places it, without loading the scene. Loading a scene reads, verifies and decodes every asset
// and draws the full-size master down to the display; a launch cannot wait for that before the
// desktop shows anything. The master is scaled by its decoder while it decodes, so the result may
// differ from V2LayerTree::stillImage by a few codes where the picture has fine detail; it is
// shown only until the loaded theme's own windows take over.

#include <filesystem>

#include "platform/graphics/image.h"

namespace zorvik {

// The still of the version-2 package in `packageURL` for a display of width x height points at
// `scale` pixels per point: BGRA8 premultiplied, sRGB, black where the artwork does not reach.
// The master's bytes must match the manifest's digest. Throws zorvik::Error (a FileError, a
// ManifestV2Error, an ImageDecodeError, a GraphicsError) for anything it cannot show.
ImageRef packageStill(const std::filesystem::path& packageURL, double width, double height, double scale);

}  // namespace zorvik
