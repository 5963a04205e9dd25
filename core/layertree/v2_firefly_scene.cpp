#include "core/layertree/v2_firefly_scene.h"

#include "core/simulations/v2_particles.h"
#include "core/simulations/v2_random.h"

namespace zorvik {

V2FireflyPass::Scene fireflyPassScene(const V2Motion& motion, const SceneNode& node) {
    V2FireflyPass::Scene scene;
    const int count = V2Random::entryCount(node, V2Particles::countLimit);
    scene.radii.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) scene.radii.push_back(motion.fireflyPose(node, i, 0).radius);
    scene.region = motion.regionRect(node.member("region"));
    scene.loop = motion.loopSeconds();
    return scene;
}

}  // namespace zorvik
