#pragma once

#include <cstdint>
#include <unordered_map>

#include "platform/graphics/image.h"

namespace zorvik {

// One owner's images under integer keys of its own choosing (the rain-glass drop and film
// images). It lives with the simulations, which paint into it; the layer tree's scene resources
// hand one out per glass and apply.
class V2ImageCache {
public:
    std::unordered_map<std::int64_t, ImageRef> images;
};

}  // namespace zorvik
