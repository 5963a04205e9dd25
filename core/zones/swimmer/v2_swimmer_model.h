#pragma once

// What an underwater swimmer's two passes both read: the fish's model and look, its placement,
// the fixed patch size it swims in, its sprite and backing textures, the water zone it is seen
// through, and the uniform rows of a time (the pose, depth and tint of the fish there). Made once
// per swimmer and shared by the trees of an apply; nothing changes after construction.

#include <array>
#include <functional>
#include <memory>

#include "base/geometry.h"
#include "core/simulations/v2_swimmer.h"
#include "core/zones/v2_zone_inputs.h"
#include "core/zones/v2_zone_kind.h"
#include "platform/gpu/surface.h"
#include "platform/graphics/image.h"
#include "platform/layers/layer_state.h"

namespace zorvik {

namespace gpu {
class Device;
class Texture;
}  // namespace gpu

class V2Zone;

class V2SwimmerModel final : public V2ZoneModel {
public:
    // The fragment's block: seven rows of four floats, std140.
    struct Uniforms {
        std::array<float, 4> origin;  // patch min x, min y (backing pixels), time in the water's period, refraction
        std::array<float, 4> body0;   // view backing pixels to body texels: (a, c, tx, 0)
        std::array<float, 4> body1;   // (b, d, ty, 0)
        std::array<float, 4> fin0;    // to fin texels: (a, c, tx, 1); (1, 0, 0, 0) without a fin
        std::array<float, 4> fin1;    // (b, d, ty, 0); (0, 1, 0, 0) without a fin
        std::array<float, 4> look;    // alpha, clarity at depth, reflection, threshold
        std::array<float, 4> tint;    // tint at depth, blur radius in backing pixels
    };
    static_assert(sizeof(Uniforms) == 112);

    // What the pass draws from besides the model. The layer tree decodes the sprites and makes
    // the still's surface (the one its artwork layer shows), so the zones need no image code.
    struct Sprites {
        ImageRef still;                            // the display's artwork still, backing pixels
        std::function<SurfaceRef()> stillSurface;  // its surface; asked only when no texture is cached
        ImageRef body;                             // the first body frame, decoded (BGRA, premultiplied)
        ImageRef fin;                              // the fin, decoded; none without a tail
    };

    // index: the swimmer's place in the scene's "swimmers"; water: the zone the look names, if
    // the scene has it; artwork in view points, density in view points per scene unit, scale in
    // backing pixels per point. Without a device (the CPU backend) its textures live in memory.
    // Throws MotionError invalid for a swimmer without an underwater look and MotionError export
    // for textures that cannot be made and sprites without pixels.
    V2SwimmerModel(std::shared_ptr<const V2Swimmer> model, int index, std::shared_ptr<V2Zone> water,
                   const Sprites& sprites, V2ZoneCaches* resources, const Rect& artwork, double density, double scale,
                   gpu::Device* device);

    // The patch at a scene time, backing pixels: the fixed size centred (floored) on the pose's
    // bounds.
    Rect patchRect(double time) const;
    // The same in view points.
    Rect patchFrame(double time) const;
    // The depth at a time: a turning fish sinks toward depth 1 by its turnDive.
    double depth(double time) const;
    Uniforms uniforms(double time) const;

    const std::shared_ptr<const V2Swimmer>& model() const { return model_; }
    const V2Swimmer::Underwater& under() const { return under_; }
    int index() const { return index_; }
    const Rect& artwork() const { return artwork_; }
    double density() const { return density_; }
    double scale() const { return scale_; }
    Size size() const { return size_; }
    const std::shared_ptr<V2Zone>& water() const { return water_; }
    const std::shared_ptr<gpu::Texture>& body() const { return body_; }
    const std::shared_ptr<gpu::Texture>& fin() const { return fin_; }
    const std::shared_ptr<gpu::Texture>& backing() const { return backing_; }
    // Made without the GL device, for the CPU pass.
    bool isInMemory() const { return inMemory_; }

    // The patch size of the given placement, computed from M = max(round(lap × 24), 48) poses of
    // one lap (the cache key's work).
    static Size patchSize(const V2Swimmer& model, double scale, double density, double pad);

private:
    std::shared_ptr<const V2Swimmer> model_;
    V2Swimmer::Underwater under_;
    int index_ = 0;
    Rect artwork_;
    double density_ = 1;
    double scale_ = 1;
    Size size_;
    std::shared_ptr<V2Zone> water_;
    std::shared_ptr<gpu::Texture> body_;
    std::shared_ptr<gpu::Texture> fin_;
    std::shared_ptr<gpu::Texture> backing_;
    bool inMemory_ = false;
};

}  // namespace zorvik
