#include "core/layertree/srgb_color.h"

#include <cmath>
#include <cstdint>

namespace zorvik {

std::int64_t packedColorBits(double packed) {
    const double whole = std::trunc(packed);
    return (whole >= -0x1p63 && whole < 0x1p63) ? static_cast<std::int64_t>(whole) : 0;
}

LayerColor sRGBColor(double packed, double alpha) {
    const std::int64_t c = packedColorBits(packed);
    return LayerColor::sRGB(((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, alpha);
}

}  // namespace zorvik
