#include <cmath>

#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_image_contents.h"
#include "core/package/motion_error.h"
#include "core/simulations/v2_particle_images.h"
#include "core/simulations/v2_particles_steam.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/cairo_image.h"

namespace zorvik {

namespace {

// The shared image under key when sharing is on and one was made before; otherwise make() runs
// and its result, when there is one, is stored for the next caller.
template <class Make>
ImageRef sharedImage(V2SceneResources* resources, const std::string& key, Make make) {
    const bool sharing = resources && V2Diagnostics::shareImages();
    if (sharing)
        if (const auto found = resources->images.find(key); found != resources->images.end()) return found->second;
    ImageRef made = make();
    if (sharing && made) resources->images.emplace(key, made);
    return made;
}


}  // namespace

ImageRef V2StaticSurface::glowImage(V2SceneResources* resources, const std::string& key, int n, const SceneNode& node,
                                    double scale, double glowRadius, double coreRadius) {
    return sharedImage(resources, key, [&]() -> ImageRef {
        try {
            BitmapContext context(n, n, BitmapLayout::rgbaPremultipliedLast);
            context.translate(n / 2.0, n / 2.0);
            context.scale(scale, scale);
            V2Particles::drawFireflyGlow(context, node.number("color", 0), glowRadius, coreRadius);
            return context.makeImage();
        } catch (const GraphicsError&) {
            // Callers choose n ≥ 2, so this means memory ran out: an export failure like the others.
            throw MotionError::exportFailed();
        }
    });
}

ImageRef V2StaticSurface::croppedImage(V2SceneResources* resources, const std::string& key, const ImageRef& image,
                                       const Rect& rect) {
    return sharedImage(resources, key, [&] {
        ImageRef crop = V2Particles::cellImage(image, rect);
        if (!crop) throw MotionError::exportFailed();
        return crop;
    });
}

ImageRef V2StaticSurface::croppedImageIfPossible(V2SceneResources* resources, const std::string& key,
                                                 const ImageRef& image, const Rect& rect) {
    return sharedImage(resources, key, [&] { return V2Particles::cellImage(image, rect); });
}

ImageRef V2StaticSurface::steamImage(V2SceneResources* resources, const std::string& key, bool bold) {
    return sharedImage(resources, key, [&] { return V2Particles::steamImage(bold); });
}

ImageRef V2StaticSurface::twinkleImage(V2SceneResources* resources, const std::string& key,
                                       const std::vector<std::uint32_t>& colors, double size, double scale) {
    return sharedImage(resources, key, [&]() -> ImageRef {
        if (colors.empty()) return nullptr;
        const double r = 3.8 * size;
        double m = std::ceil(scale * (2 * r + 2));
        if (!(m >= 3)) m = 2;
        if (m > 1 << 15) return nullptr;
        // Three colours sit at 0, 0.23 and 1; any other count is spread evenly.
        std::vector<GradientStop> stops;
        for (std::size_t i = 0; i < colors.size(); ++i) {
            const double location = colors.size() == 3 ? (i == 0 ? 0.0 : i == 1 ? 0.23 : 1.0)
                                    : colors.size() == 1 ? 0.0
                                                         : double(i) / double(colors.size() - 1);
            stops.push_back({location, V2Particles::color(static_cast<double>(colors[i]))});
        }
        try {
            const int side = static_cast<int>(m);
            BitmapContext context(side, side, BitmapLayout::rgbaPremultipliedLast);
            context.translate(side / 2.0, side / 2.0);
            context.scale(scale, scale);
            context.drawRadialGradient(stops, {0, 0}, 0, {0, 0}, r);
            return context.makeImage();
        } catch (const GraphicsError&) {
            return nullptr;
        }
    });
}

}  // namespace zorvik
