#pragma once

// The engine's images and Qt's: QImage's ARGB32 premultiplied is BGRA premultiplied in memory on
// the little-endian machines we run on, the engine's own layout, so the bytes go across as they are.

#include <QImage>

#include "platform/graphics/image.h"

namespace zorvik {

// A copy of a premultiplied ARGB32 image.
ImageRef imageFromQt(const QImage& image);
// A view of the bytes: valid while `image` lives.
QImage qtFromImage(const Image& image);

}  // namespace zorvik
