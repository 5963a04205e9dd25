#include "core/simulations/v2_particles_steam.h"

#include "platform/graphics/cairo_image.h"

namespace zorvik::V2Particles {

std::vector<GradientStop> steamStops(bool bold) {
    const auto stop = [](double location, int alphaByte) {
        return GradientStop{location, Color{243 / 255.0, 238 / 255.0, 228 / 255.0, alphaByte / 255.0}};
    };
    if (bold) return {stop(0, 200), stop(0.55, 112), stop(1, 0)};
    return {stop(0, 180), stop(0.4, 70), stop(1, 0)};
}

ImageRef steamImage(bool bold) {
    try {
        BitmapContext context(256, 256, BitmapLayout::rgbaPremultipliedLast);
        context.drawRadialGradient(steamStops(bold), {128, 128}, 0, {128, 128}, 128);
        return context.makeImage();
    } catch (const GraphicsError&) {
        return nullptr;
    }
}

}  // namespace zorvik::V2Particles
