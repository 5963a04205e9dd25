#pragma once

#include <string>

#include "core/json/scene_node.h"

namespace zorvik {

// The canonical text of a node: object members sorted by key (code-point order), keys and strings
// quoted and JSON-escaped, numbers in their shortest round-trip form with ".0" after whole values,
// no spaces. Equal nodes give equal text whatever their member order, and different nodes never
// share a text, so it can key passes and pools that identical configurations share.
std::string canonicalJSON(const SceneNode& node);

}  // namespace zorvik
