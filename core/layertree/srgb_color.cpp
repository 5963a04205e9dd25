#include "core/layertree/srgb_color.h"

#include "core/simulations/v2_particle_images.h"

namespace zorvik {

std::int64_t packedColorBits(double packed) { return V2Particles::packedBits(packed); }

LayerColor sRGBColor(double packed, double alpha) {
    const Color c = V2Particles::color(packed, alpha, 0);
    return LayerColor::sRGB(c.red, c.green, c.blue, alpha);
}

}  // namespace zorvik
