#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/fields/field_vector.h"
#include "core/json/scene_node.h"

// The strict reading every style's "parameters" parser is made of: only known keys, finite
// numbers in closed ranges, whole where a count is meant, never clamped; the first failure is
// thrown as ManifestV2Error.
namespace zorvik::field_parameters {

// The node must be an object whose keys are all known: else "<style>.parameters" with "expected
// object" or "missing or unknown keys".
void checkKeys(const SceneNode& node, std::string_view style, const std::vector<std::string>& keys);

// An optional number in [min, max]; its default when absent. Failure: the key, "invalid numeric value".
double number(const SceneNode& node, const std::string& key, double defaultValue, double min, double max);
// The same for a whole number (a count or a harmonic).
std::int64_t whole(const SceneNode& node, const std::string& key, std::int64_t defaultValue, double min, double max);

// One whole harmonic per item (curtain, sheet, blob, ...) in [1, max]. When absent: the first
// `count` entries of `defaults`. A present member must be an array (field "harmonics"), of exactly
// `count` entries ("<style>.harmonics", "one integer harmonic per <item> required"), each valid
// ("<style>.harmonics", "invalid numeric value").
std::vector<std::int64_t> harmonics(const SceneNode& node, std::string_view style, std::string_view item,
                                    std::int64_t count, double max, std::initializer_list<std::int64_t> defaults);

// The "highlight" colour: three encoded components in [0, 1]. A present member must be an array
// (field "highlight"), of three entries ("<style>.highlight", "three encoded RGB components
// required"), each a valid number (field "highlight", "invalid numeric value").
std::array<float, 3> highlight(const SceneNode& node, std::string_view style, std::array<float, 3> defaultValue);

// One row per harmonic: (harmonic, lane, 0, 0).
void appendHarmonicRows(UniformBlock& block, const std::vector<std::int64_t>& harmonics, double lane = 0);

}  // namespace zorvik::field_parameters
