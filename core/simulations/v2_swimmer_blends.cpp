// The crossfade in-betweens of a swimmer's body frames: mixed once per pair of frames and apply,
// shared by every display through the apply's cache.
#include <stdexcept>

#include "base/motion_error.h"
#include "core/simulations/v2_swimmer.h"

namespace zorvik {

namespace {

bool mixable(const Image& prev, const Image& next) {
    return prev.width() == next.width() && prev.height() == next.height() && prev.bytesPerRow() == next.bytesPerRow() &&
           prev.data() && next.data() && bytesPerPixel(prev.pixelFormat()) == 4;
}

}  // namespace

ImageRef V2Swimmer::mixFrames(const Image& prev, const Image& next, int k, int n) {
    if (!mixable(prev, next) || n <= 0) throw MotionError::exportFailed();
    const std::size_t count = prev.byteCount();
    const std::uint8_t* a = prev.data();
    const std::uint8_t* b = next.data();
    const unsigned wa = static_cast<unsigned>(n - k), wb = static_cast<unsigned>(k),
                   half = static_cast<unsigned>(n / 2);
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>((a[i] * wa + b[i] * wb + half) / static_cast<unsigned>(n));
    Image::Description d;
    d.width = prev.width();
    d.height = prev.height();
    d.bytesPerRow = prev.bytesPerRow();
    d.format = prev.pixelFormat();
    d.alphaInfo = prev.alphaInfo();
    d.colorSpace = ColorSpace::sRGB();
    try {
        return Image::make(std::move(d), std::move(bytes));
    } catch (const std::invalid_argument&) {
        throw MotionError::exportFailed();
    }
}

std::vector<ImageRef> V2Swimmer::blendFrames(const std::vector<ImageRef>& decoded, bool crossfade, BlendCache* cache) {
    for (const ImageRef& frame : decoded)
        if (!frame) throw MotionError::exportFailed();
    if (!crossfade || decoded.size() < 2) return decoded;
    std::vector<ImageRef> images{decoded.front()};
    for (std::size_t i = 0; i + 1 < decoded.size(); ++i) {
        const Image& prev = *decoded[i];
        const Image& next = *decoded[i + 1];
        const std::vector<std::uint64_t> key{prev.id(), next.id()};
        if (cache) {
            if (const auto found = cache->find(key); found != cache->end()) {
                images.insert(images.end(), found->second.begin(), found->second.end());
                images.push_back(decoded[i + 1]);
                continue;
            }
        }
        if (!mixable(prev, next)) throw MotionError::exportFailed();
        std::vector<ImageRef> between;
        for (int k = 1; k < crossfadeSteps; ++k) between.push_back(mixFrames(prev, next, k, crossfadeSteps));
        images.insert(images.end(), between.begin(), between.end());
        images.push_back(decoded[i + 1]);
        if (cache) (*cache)[key] = std::move(between);
    }
    return images;
}

}  // namespace zorvik
