#pragma once

// Where an image drawn through CpuImageRows can show. A soft sprite turned and stretched fills
// only part of the rows that cross its drawing: its clear margins and, once turned, the corners
// of its box read transparent texels, which OVER leaves as they are. The image's reach (an
// octagon around its texels that are not 0) cuts each row to the pixels whose sample can take
// one of those texels, so the rest is neither sampled nor laid over.

#include <cstdint>

#include "platform/layers/cpu/image_rows.h"

namespace zorvik::CpuImageRows {

struct Reach {
    bool empty = true;  // every texel is 0
    // Over the texels that are not 0 (texel (x, y) at its own column and row): the least and
    // greatest x, y, x + y and x - y.
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    int minSum = 0, maxSum = 0, minDifference = 0, maxDifference = 0;
};

// The reach of an image read with its alpha (an opaque image reaches everywhere it is drawn).
Reach reachOf(const Image& image);

// Cuts the row to the pixels whose sample may read a texel that is not 0: every pixel left out
// reads a transparent sample (the edge texels repeated beyond the edge included). The cut row
// reads the very positions the whole row read at those pixels. False when no pixel is left.
bool cut(const Reach& reach, const Image& image, Row& row);

}  // namespace zorvik::CpuImageRows
