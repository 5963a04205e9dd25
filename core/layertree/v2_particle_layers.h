#pragma once

// The particle layers: one particle entry of a scene turned into layers that move on the tree's
// frame grid (the living path: a closure the tree runs every tick) or by repeating keyframe
// animations (the keyframed path, for trees without a grid). Both build the same layers. The
// models behind them live in core/simulations; this file adds what needs the tree: the scene's
// motion, the apply's caches, the guarded setters and the engine switches. Main thread only.

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "base/geometry.h"
#include "core/layertree/v2_motion.h"
#include "core/json/scene_node.h"
#include "core/simulations/v2_particles.h"
#include "platform/layers/layer.h"

namespace zorvik {

class V2SceneResources;

namespace V2Particles {

// The scene facts a pose needs, from the tree's motion.
SceneFacts sceneFacts(const V2Motion& motion);
// One particle's pose in the scene behind the motion (its values reached by a generator jump).
Pose pose(const SceneNode& node, int index, double time, const V2Motion& motion);

// The layers of one entry: one per particle, in particle order, inside a container that masks
// to the region (the container stays in the parent and is not part of the set).
struct LayerSet {
    Rect region;
    std::vector<LayerRef> layers;
    std::vector<std::shared_ptr<ShapeLayer>> strokeLayers;  // "STEAM" particles only; null otherwise
    std::vector<double> sizes;                              // points
};

// The size and motion streak of a particle's mark, and the frame rate and shutter they assume.
struct MarkMetrics {
    double size = 0;
    double stretch = 0;
    double fps = 24;
    double shutter = 0.5;
};
MarkMetrics markMetrics(const SceneNode& node, int index, std::span<const double> values, double loop,
                        const Rect& region, double density);

// Marks of one entry are drawn at no more than this backing scale would need in memory and on a
// side; beyond, the whole entry's marks are drawn at one lower scale (bounds in points unchanged).
inline constexpr double markBudgetBytes = 64.0 * 1024 * 1024;
inline constexpr double markSideLimit = 1024;
// The scale, `scale` or one step lower, at which the marks of these metrics take no more than
// markBudgetBytes together.
double markBudgetScale(const SceneNode& node, std::span<const MarkMetrics> metrics, double scale);

// Throws MotionError unsupported for a kind that is not a particle kind (nothing is built), and
// MotionError export when a mark cannot be drawn.
LayerSet makeLayers(const SceneNode& node, const V2Motion& motion, Layer& parent, V2SceneResources* resources,
                    double scale);

// The tree's per-tick writer: (scene time, force).
using LivingUpdate = std::function<void(double, bool)>;
LivingUpdate livingLayers(const SceneNode& node, const V2Motion& motion, Layer& parent, V2SceneResources* resources,
                          double scale);

// Builds the layers without shared resources and gives every particle repeating animations that
// show the pose of scene time t at host time beginTime + t.
void animations(const SceneNode& node, const V2Motion& motion, Layer& parent, double beginTime, double scale);

}  // namespace V2Particles
}  // namespace zorvik
