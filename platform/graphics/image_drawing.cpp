#include "platform/graphics/image_drawing.h"

#include "platform/graphics/color_spaces.h"

namespace zorvik {

std::unique_ptr<BitmapContext> drawnBitmap(const Image& image, int width, int height, const Rect& rect,
                                           InterpolationQuality quality, BitmapLayout layout) {
    auto context = std::make_unique<BitmapContext>(width, height, layout);
    context->setBlendMode(BlendMode::copy);
    context->setInterpolationQuality(quality);
    if (image.colorSpace().name == ColorSpace::Name::sRGB) {
        context->drawImage(image, rect);
    } else {
        context->drawImage(*convertImage(image, ColorSpace::sRGB()), rect);
    }
    return context;
}

}  // namespace zorvik
