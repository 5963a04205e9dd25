/*
 * Derives how an image's texels are sampled from its alpha info and pixel format. It returns
 * nothing when alpha comes first in any format other than bgra8.
 */
#include "platform/layers/texel_layout.h"

namespace zorvik {

std::optional<TexelLayout> texelLayoutOf(const Image& image) {
    TexelLayout layout = TexelLayout::premultiplied;
    switch (image.alphaInfo()) {
        case AlphaInfo::none:
        case AlphaInfo::noneSkipLast:
        case AlphaInfo::noneSkipFirst:
            layout = image.pixelFormat() == PixelFormat::gray8 ? TexelLayout::gray : TexelLayout::opaque;
            break;
        case AlphaInfo::last:
        case AlphaInfo::first: layout = TexelLayout::straight; break;
        case AlphaInfo::alphaOnly: layout = TexelLayout::alphaOnly; break;
        // Premultiplied alpha info, first or last, and any unlisted value keep the premultiplied
        // default.
        default: break;
    }
    // Only layouts whose alpha sits where the texture format puts it can be sampled as they are.
    bool alphaFirst = image.alphaInfo() == AlphaInfo::first || image.alphaInfo() == AlphaInfo::premultipliedFirst;
    if (alphaFirst && image.pixelFormat() != PixelFormat::bgra8) return std::nullopt;
    // A gray8 image is read as gray unless its alpha info made it alphaOnly: straight or
    // premultiplied gray8 both end as gray.
    if (image.pixelFormat() == PixelFormat::gray8 && layout != TexelLayout::gray && layout != TexelLayout::alphaOnly)
        layout = TexelLayout::gray;
    return layout;
}

}  // namespace zorvik
