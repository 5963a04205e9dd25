#include "platform/layers/cpu/image_reach.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zorvik::CpuImageRows {

Reach reachOf(const Image& image) {
    Reach r;
    for (int y = 0; y < image.height; ++y) {
        const std::uint32_t* row = image.texels + static_cast<std::ptrdiff_t>(y) * image.stride;
        // The first and last texel of the row that are not 0 bound x, x + y and x - y alike.
        int first = 0;
        while (first < image.width && row[first] == 0) ++first;
        if (first == image.width) continue;
        int last = image.width - 1;
        while (row[last] == 0) --last;
        if (r.empty) {
            r = {false, first, last, y, y, first + y, last + y, first - y, last - y};
            continue;
        }
        r.minX = std::min(r.minX, first), r.maxX = std::max(r.maxX, last);
        r.maxY = y;
        r.minSum = std::min(r.minSum, first + y), r.maxSum = std::max(r.maxSum, last + y);
        r.minDifference = std::min(r.minDifference, first - y), r.maxDifference = std::max(r.maxDifference, last - y);
    }
    return r;
}

namespace {

// The pixels i (0 <= i < count, as reals) where a + b·i >= 0 narrow [lo, hi].
void atLeast(double a, double b, double& lo, double& hi) {
    if (b > 0) {
        lo = std::max(lo, -a / b);
    } else if (b < 0) {
        hi = std::min(hi, -a / b);
    } else if (a < 0) {
        lo = std::numeric_limits<double>::infinity();
    }
}

}  // namespace

bool cut(const Reach& reach, const Image& image, Row& row) {
    if (row.count <= 0) return false;
    if (image.opaque) return true;  // every sample is opaque
    if (reach.empty) return false;
    // Pixel i reads at (x + i·dx, y + i·dy) / 65536 texels, floored to 1/256: its taps are the
    // texels floor(s) and floor(s) + 1 across and down, each clamped to the image. A sample
    // takes a texel that is not 0 only if a tap does, so (with s between those taps):
    //   x >= minX - 1 where no such texel lies on the left edge (a clamped tap there reads one
    //   that is 0), x < maxX + 1 where none lies on the right edge, and so for y;
    //   x + y within (minSum - 2, maxSum + 2) and x - y within (minDifference - 2,
    //   maxDifference + 2) where none lies on any edge (no clamped tap can read one then).
    // A sixteenth of a texel more on each bound covers the flooring and the reals' rounding;
    // the cut is widened by a pixel on each side as well.
    const double fixed = 65536, slack = 1.0 / 16;
    const double x = row.x / fixed, y = row.y / fixed, dx = row.dx / fixed, dy = row.dy / fixed;
    double lo = 0, hi = row.count - 1;
    const bool left = reach.minX > 0, right = reach.maxX < image.width - 1;
    const bool top = reach.minY > 0, bottom = reach.maxY < image.height - 1;
    if (left) atLeast(x - (reach.minX - 1) + slack, dx, lo, hi);
    if (right) atLeast((reach.maxX + 1) + slack - x, -dx, lo, hi);
    if (top) atLeast(y - (reach.minY - 1) + slack, dy, lo, hi);
    if (bottom) atLeast((reach.maxY + 1) + slack - y, -dy, lo, hi);
    if (left && right && top && bottom) {
        atLeast(x + y - (reach.minSum - 2) + slack, dx + dy, lo, hi);
        atLeast((reach.maxSum + 2) + slack - (x + y), -(dx + dy), lo, hi);
        atLeast(x - y - (reach.minDifference - 2) + slack, dx - dy, lo, hi);
        atLeast((reach.maxDifference + 2) + slack - (x - y), -(dx - dy), lo, hi);
    }
    if (!(lo <= hi)) return false;
    const int first = static_cast<int>(std::max(0.0, std::floor(lo) - 1));
    const int end = static_cast<int>(std::min<double>(row.count, std::ceil(hi) + 2));
    if (first >= end) return false;
    // The same positions as the whole row's at these pixels: the kernel steps in 32 bits from
    // the row's start.
    row.x = static_cast<std::int32_t>(row.x + static_cast<std::int64_t>(first) * row.dx);
    row.y = static_cast<std::int32_t>(row.y + static_cast<std::int64_t>(first) * row.dy);
    if (row.coverage) row.coverage += first;
    row.out += first;
    row.count = end - first;
    return true;
}

}  // namespace zorvik::CpuImageRows
