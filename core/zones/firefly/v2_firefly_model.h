#pragma once

// What a firefly zone's two passes both read: one glow sprite per firefly of a "FIREFLY" entry
// (a slice of one texture array), the per-firefly constants (pulse and bob phases, home, quad
// and sprite sizes) and the entry's configuration; the motion itself is computed from the scene
// time by each pass. Made once per (zone, entry) and shared by the trees of an apply; nothing
// changes after construction.

#include <array>
#include <memory>
#include <vector>

#include "base/geometry.h"
#include "core/json/scene_node.h"
#include "core/zones/v2_zone_kind.h"

namespace zorvik {

namespace gpu {
class Buffer;
class Device;
class Texture;
}  // namespace gpu

class V2FireflyModel final : public V2ZoneModel {
public:
    // What the model reads of the scene (the tree fills it from its motion).
    struct Scene {
        std::vector<double> radii;  // each firefly's glow radius at time 0, points
        Rect region;                // the entry's region, view points
        double loop = 12;           // seconds
    };

    // Sprites of one entry stay within this many bytes; beyond, every sprite is painted at one
    // reduced scale and stretched over its full size when drawn.
    static constexpr double spriteBudgetBytes = 64.0 * 1024 * 1024;

    // pixelRect: the zone's rectangle in backing pixels. Without a device (the CPU backend) the
    // sprites and constants are made in memory. Throws MotionError export when the sprites, the
    // texture or the buffer cannot be made.
    V2FireflyModel(const Scene& scene, const SceneNode& node, gpu::Device* device, double scale, const Rect& pixelRect);

    const std::shared_ptr<gpu::Texture>& texture() const { return texture_; }
    const std::shared_ptr<gpu::Buffer>& particles() const { return particles_; }
    int count() const { return count_; }
    // The particle period P in full precision (the GL pass's uniform block holds it as a float).
    double period() const { return period_; }
    const std::array<std::array<float, 4>, 2>& configuration() const { return configuration_; }
    // Per firefly: the quad's size in target pixels and the sprite's painted extent in the
    // texture (equal unless the budget reduced the paint).
    const std::vector<std::array<float, 4>>& shapes() const { return shapes_; }

private:
    std::shared_ptr<gpu::Texture> texture_;
    std::shared_ptr<gpu::Buffer> particles_;
    int count_ = 0;
    double period_ = 12;  // seconds, in full precision for folding the time
    std::array<std::array<float, 4>, 2> configuration_{};
    std::vector<std::array<float, 4>> shapes_;
};

}  // namespace zorvik
