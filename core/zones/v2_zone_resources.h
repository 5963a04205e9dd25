#pragma once

// The GPU objects a water-type zone renders with, made once at construction: the background
// cut from the display's still, the flow field, the mask image's alpha, the constant buffers
// and the mask rendered once into an R32F texture. Sharing by key happens in the constructor;
// these only make. Each throws MotionError exportFailed when its bitmap or GPU object cannot be
// made. Without a device (a zone of the CPU backend) each makes its texture or buffer in memory,
// with the same contents, for the zone's CPU pass to read.

#include <cstddef>
#include <memory>
#include <string>

#include "base/geometry.h"
#include "core/zones/v2_zone_inputs.h"
#include "platform/graphics/image.h"

namespace zorvik {

namespace gpu {
class Buffer;
class Device;
class Surface;
class Texture;
}  // namespace gpu

namespace V2ZoneResources {

// The texture stored under key in the apply's textures, made and stored on first use; made
// every time without caches.
template <typename Make>
std::shared_ptr<gpu::Texture> cachedTexture(V2ZoneCaches* resources, const std::string& key, Make make) {
    if (resources)
        if (const auto found = resources->textures.find(key); found != resources->textures.end()) return found->second;
    std::shared_ptr<gpu::Texture> made = make();
    if (resources) resources->textures[key] = made;
    return made;
}

// The same for a mask computed in memory, stored in the apply's mask planes.
template <typename Make>
std::shared_ptr<const V2MaskPlane> cachedMaskPlane(V2ZoneCaches* resources, const std::string& key, Make make) {
    if (resources)
        if (const auto found = resources->maskPlanes.find(key); found != resources->maskPlanes.end()) return found->second;
    std::shared_ptr<const V2MaskPlane> made = make();
    if (resources) resources->maskPlanes[key] = made;
    return made;
}

// "x,y,width,height" with the shortest round-trip numbers: equal rectangles, equal text.
std::string rectText(const Rect& rect);

// The still's pixels under `crop` (backing pixels, whole numbers, inside the still) as BGRA8.
std::shared_ptr<gpu::Texture> backgroundTexture(const Image& still, gpu::Device* device, const Rect& crop);
// The same pixels read where `backdrop` (a surface in memory showing the still) holds them, a
// view of its rows: the cut's very bytes when the still is in the backdrop's own layout (BGRA8,
// premultiplied, sRGB) at the backdrop's size, which the backdrop then holds as they are. Null
// otherwise (the background is cut instead). Throws MotionError exportFailed for an empty crop.
std::shared_ptr<gpu::Texture> backgroundView(const Image& still, const std::shared_ptr<gpu::Surface>& backdrop,
                                             const Rect& crop);
// The image stretched over the artwork rectangle (backing pixels), its alpha under pixelRect as R8.
std::shared_ptr<gpu::Texture> maskImageTexture(const Image& image, gpu::Device* device, const Rect& pixelRect,
                                               const Rect& artworkPixels);
// RG32F texels from width × height pairs of little-endian floats.
std::shared_ptr<gpu::Texture> flowTexture(gpu::Device* device, const void* bytes, int width, int height);
// A BGRA8 image's pixels as they are stored (premultiplied stays premultiplied); MotionError
// exportFailed for an image without pixels or of another layout.
std::shared_ptr<gpu::Texture> imageTexture(const Image& image, gpu::Device* device);
// A 1 × 1 texture of zero texels.
std::shared_ptr<gpu::Texture> placeholderTexture(gpu::Device* device, bool flow);
// A buffer of the bytes; when there are none, one zero element of elementBytes.
std::shared_ptr<gpu::Buffer> makeBuffer(gpu::Device* device, const void* bytes, std::size_t length,
                                        std::size_t elementBytes);

}  // namespace V2ZoneResources

}  // namespace zorvik
