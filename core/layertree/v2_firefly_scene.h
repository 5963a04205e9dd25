#pragma once

#include "core/layertree/v2_motion.h"
#include "core/json/scene_node.h"
#include "core/zones/firefly/v2_firefly_pass_gl.h"

namespace zorvik {

// What a firefly pass reads of the scene behind the motion: each firefly's radius from the
// motion's firefly pose at time 0, the entry's region and the loop length.
V2FireflyPass::Scene fireflyPassScene(const V2Motion& motion, const SceneNode& node);

}  // namespace zorvik
