#pragma once

// Moving pixels between Image and Cairo's ARGB32 (premultiplied B, G, R, A in memory).

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/error.h"
#include "platform/graphics/image.h"

namespace zorvik {

// A bitmap, image or colour conversion that cannot be made (no memory, a size Cairo refuses).
class GraphicsError : public Error {
public:
    using Error::Error;
};

struct CairoSurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;

// A Cairo surface showing the image's pixels: the image's own memory when it already is
// premultiplied BGRA (or BGRX, or an alpha mask) on aligned rows, else a converted copy. The
// image must outlive the surface. Throws GraphicsError.
CairoSurfacePtr cairoSurfaceForImage(const Image& image);

// Premultiplied BGRA rows of any image, converted from its own layout.
std::vector<std::uint8_t> premultipliedBGRA(const Image& image, std::size_t* bytesPerRow);

// An image over a copy of ARGB32 rows, as BGRA premultiplied-first or, converted, RGBA
// premultiplied-last.
ImageRef imageFromARGB32(const std::uint8_t* data, int width, int height, std::size_t stride, bool rgbaLast,
                         const ColorSpace& colorSpace);

// A copy of the pixels of `image` inside the integral rectangle (x, y, width, height), clipped
// to the image. None when nothing is left.
ImageRef cropImage(const ImageRef& image, int x, int y, int width, int height);

}  // namespace zorvik
