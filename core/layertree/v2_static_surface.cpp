#include <cmath>
#include <cstring>

#include "base/number_text.h"
#include "platform/graphics/image_drawing.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_image_contents.h"
#include "core/package/motion_error.h"
#include "platform/gpu/device.h"
#include "platform/gpu/gpu_error.h"
#include "platform/gpu/surface.h"
#include "platform/gpu/texture.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/cairo_image.h"

namespace zorvik {

namespace {

// A surface holding the pixels: one upload of the rows, or on the CPU backend (in-memory
// caches) one copy into a surface in memory, without the GL device.
SurfaceRef surfaceOf(const std::uint8_t* rows, std::size_t bytesPerRow, int width, int height, bool inMemory) {
    if (!inMemory) {
        SurfaceRef surface = gpu::Surface::make(sharedMetalDevice(), width, height, ColorSpace::sRGB());
        surface->texture()->replace(rows, bytesPerRow);
        return surface;
    }
    SurfaceRef surface = gpu::Surface::makeInMemory(width, height, ColorSpace::sRGB());
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
        std::memcpy(surface->baseAddress() + surface->bytesPerRow() * static_cast<std::size_t>(y),
                    rows + bytesPerRow * static_cast<std::size_t>(y), rowBytes);
    return surface;
}

// A surface holding the bitmap's pixels as Cairo drew them.
SurfaceRef surfaceOf(const BitmapContext& bitmap, bool inMemory) {
    return surfaceOf(bitmap.data(), bitmap.bytesPerRow(), bitmap.width(), bitmap.height(), inMemory);
}

bool inMemory(const V2SceneResources* resources) { return resources && resources->inMemory; }

// BGRA, premultiplied, sRGB: what a surface holds, so the bytes can go up as they are.
bool isSurfaceLayout(const Image& image) {
    return image.pixelFormat() == PixelFormat::bgra8 && image.alphaInfo() == AlphaInfo::premultipliedFirst &&
           image.colorSpace().name == ColorSpace::Name::sRGB;
}

std::string rectText(const Rect& rect) {
    return numberText(rect.x) + "," + numberText(rect.y) + "," + numberText(rect.width) + "," + numberText(rect.height);
}

}  // namespace

ImageRef V2DecodedPatch::decoded(const ImageRef& image, V2SceneResources* cache) {
    if (cache)
        if (const auto found = cache->decodedPatches.find(image->id()); found != cache->decodedPatches.end())
            return found->second;
    ImageRef result;
    try {
        const int w = image->width(), h = image->height();
        result = drawnBitmap(*image, w, h, {0, 0, double(w), double(h)}, InterpolationQuality::medium)->makeImage();
    } catch (const GraphicsError&) {
        throw MotionError::exportFailed();
    }
    if (cache) cache->decodedPatches.emplace(image->id(), result);
    return result;
}

SurfaceRef V2StaticSurface::surface(const ImageRef& image, V2SceneResources* resources) {
    if (resources)
        if (const auto found = resources->backgrounds.find(image->id()); found != resources->backgrounds.end())
            return found->second;
    SurfaceRef result;
    try {
        const int w = image->width(), h = image->height();
        if (isSurfaceLayout(*image)) {
            // Already the surface's own pixels (the stills are made so): one upload, no redraw.
            result = surfaceOf(image->data(), image->bytesPerRow(), w, h, inMemory(resources));
        } else {
            result = surfaceOf(*drawnBitmap(*image, w, h, {0, 0, double(w), double(h)}, InterpolationQuality::medium),
                               inMemory(resources));
        }
    } catch (const Error&) {  // GraphicsError or gpu::GpuError: no bitmap, no surface
        throw MotionError::exportFailed();
    }
    if (resources) resources->backgrounds.emplace(image->id(), result);
    return result;
}

ImageRef V2DisplayImage::displayImage(const ImageRef& image, V2SceneResources* resources, const std::string& keyPrefix,
                                      double width, double height, double scale, double oversampling) {
    const double pw = std::ceil(width * scale * oversampling);
    const double ph = std::ceil(height * scale * oversampling);
    // Only ever smaller in both directions: an image is never scaled up. (NaN fails these too.)
    if (!V2Diagnostics::displayImages() || !(pw > 0) || !(ph > 0) || !(pw < image->width()) ||
        !(ph < image->height()))
        return image;
    const int w = static_cast<int>(pw), h = static_cast<int>(ph);
    const std::string key = "display:" + keyPrefix + ":" + imageIdentityText(*image) + ":" + std::to_string(w) + "x" +
                            std::to_string(h);
    if (resources)
        if (const auto found = resources->images.find(key); found != resources->images.end()) return found->second;
    ImageRef result;
    try {
        result = drawnBitmap(*image, w, h, {0, 0, pw, ph}, InterpolationQuality::medium)->makeImage();
    } catch (const GraphicsError&) {
        return image;
    }
    if (resources) resources->images.emplace(key, result);
    return result;
}

V2FrameContents::Frame V2FrameContents::frameContents(const ImageRef& image, V2SceneResources* resources,
                                                      const Rect& rect, double scale) {
    const double x0 = std::floor(scale * rect.minX()), y0 = std::floor(scale * rect.minY());
    const double bw = std::ceil(scale * rect.maxX()) - x0;
    const double bh = std::ceil(scale * rect.maxY()) - y0;
    const bool downscale = bw < image->width() && bh < image->height();
    const bool surfaces = V2Diagnostics::frameSurfaces();
    const Rect frame = downscale ? Rect{x0 / scale, y0 / scale, bw / scale, bh / scale} : rect;
    const std::string key = "frame:" + imageIdentityText(*image) + ":" +
                            (downscale ? rectText(rect) + ":" + numberText(scale) : std::string("native")) + ":" +
                            (surfaces ? "true" : "false");
    if (resources)
        if (const auto found = resources->frames.find(key); found != resources->frames.end()) {
            Frame cached = found->second;
            cached.frame = frame;
            return cached;
        }

    Frame result;
    try {
        const int w = downscale ? static_cast<int>(bw) : image->width();
        const int h = downscale ? static_cast<int>(bh) : image->height();
        // The bitmap's origin is its bottom-left corner, so the rect keeps its sub-pixel position
        // inside the pixel box.
        const Rect target = downscale ? Rect{scale * rect.minX() - x0, bh - (scale * rect.maxY() - y0),
                                             scale * rect.width, scale * rect.height}
                                      : Rect{0, 0, double(w), double(h)};
        const auto bitmap = drawnBitmap(*image, w, h, target, InterpolationQuality::medium);
        result.contents =
            surfaces ? LayerContents(surfaceOf(*bitmap, inMemory(resources))) : LayerContents(bitmap->makeImage());
        result.width = w;
        result.height = h;
    } catch (const Error&) {
        throw MotionError::exportFailed();
    }
    result.frame = frame;
    if (resources) resources->frames.emplace(key, result);
    return result;
}

}  // namespace zorvik
