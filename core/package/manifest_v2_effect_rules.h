#pragma once

#include <initializer_list>
#include <string>

#include "core/package/manifest_v2_state.h"

namespace zorvik {

// Rules that several effect sections of a version-2 manifest share.

// True when a span of `loops` loops divides the scene period: period / (loopSeconds x loops)
// lies within 1e-9 of a whole number.
bool spanDividesPeriod(const ManifestV2State& state, double loops);

// An image reference that must be a PNG with an alpha channel; marks the file used.
ImageRef pngWithAlpha(ManifestV2State& state, const std::string& key);

// An optional member given a value: present and not null (a null counts as absent).
bool isGiven(const SceneNode& node, const std::string& key);

// A gust object of two whole loop counts, each dividing the period, and their phases. `field`
// names the object ("sprites.gust", "particles.gust"); the loop rules report under
// field + ".loops1" / ".loops2".
void validateGust(const ManifestV2State& state, const SceneNode& gust, const std::string& field);

// When `node` holds `key`, its text must be one of `allowed` (a non-string reads as empty text).
void requireChoice(const SceneNode& node, const std::string& key, std::initializer_list<const char*> allowed,
                   const std::string& field, const std::string& reason);

// The cell list of a sheet that is one whole image: [{"left": 0, "top": 0, "right": 1, "bottom": 1}].
SceneNode unitCells();

// Stores a validated section list under its scene key.
void storeSection(ManifestV2State& state, const std::string& sceneKey, SceneNode::Array entries);

}  // namespace zorvik
