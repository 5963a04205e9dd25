#pragma once

#include <optional>

#include "base/geometry.h"

namespace zorvik {

class LoadedScene;

// The artwork of a version-2 scene in scene units: the manifest's reference width wide and as
// tall as the background's declared aspect makes it. Nothing for a version-1 scene or one whose
// background is not in its asset list. The simulated models measure everything in these units.
std::optional<Size> v2ArtworkDp(const LoadedScene& scene);

}  // namespace zorvik
