#pragma once

// How an image's stored texels become premultiplied colour, whichever painter reads them: the GL
// painter's shader picks its sampling by it, the CPU painter whether an image needs its alpha read
// or converting, and opaque culling whether an image hides what lies beneath it.

#include <optional>

#include "platform/graphics/image.h"

namespace zorvik {

enum class TexelLayout : int { premultiplied = 0, straight = 1, opaque = 2, gray = 3, alphaOnly = 4 };

// How an image's texels are read; none for a layout the painters cannot sample as it is.
std::optional<TexelLayout> texelLayoutOf(const Image& image);

}  // namespace zorvik
