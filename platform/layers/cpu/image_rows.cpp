// Compiled once per SIMD target (foreach_target.h re-includes this file); the dispatch picks the
// best at run time.
#include "base/pixels/simd_compile.h"
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/layers/cpu/image_rows.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/pixels/pixel_kernels-inl.h"
#include "platform/layers/cpu/image_rows.h"

HWY_BEFORE_NAMESPACE();
namespace zorvik::CpuImageRows {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
namespace px = zorvik::pixels::HWY_NAMESPACE;

using DI = hn::ScalableTag<std::int32_t>;
using DU = hn::RebindToUnsigned<DI>;
using VU = hn::Vec<DU>;

// The lanes' samples read from rows loaded whole where the lanes' texels lie close together, as
// a stretched sprite's do (a few texels across, up to eight rows down): each lane picks its taps
// from the loaded rows instead of gathering them. The same texels as SampleFixed's, the same
// bytes; false where the lanes spread wider or reach an edge. The lanes' texels lie between
// columns leastX and leastX + spanX and rows leastY and leastY + spanY.
HWY_INLINE bool SampleWindow(DI di, const pixels::Bgra8View& view, hn::Vec<DI> sx, hn::Vec<DI> sy, int leastX, int spanX,
                             int leastY, int spanY, VU& out) {
    const DU du;
    constexpr int maxRowsDown = 7;
    const int lanes = static_cast<int>(hn::Lanes(di));
    const auto x0 = hn::ShiftRight<8>(sx), y0 = hn::ShiftRight<8>(sy);
    // Both taps of every lane within one load of `lanes` texels, every row within the image.
    if (spanX + 1 >= lanes || spanY > maxRowsDown || leastX < 0 || leastX + lanes > view.width || leastY < 0 ||
        leastY + spanY + 1 >= view.height)
        return false;
    const auto left = hn::IndicesFromVec(du, hn::BitCast(du, hn::Sub(x0, hn::Set(di, leastX))));
    const auto right = hn::IndicesFromVec(du, hn::BitCast(du, hn::Sub(x0, hn::Set(di, leastX - 1))));
    const auto down = hn::Sub(y0, hn::Set(di, leastY));
    const std::uint32_t* first = view.texel(leastX, leastY);
    // Row r's taps and the next row's, for the lanes whose upper tap lies in row r.
    VU row = hn::LoadU(du, first);
    VU upperLeft = hn::TableLookupLanes(row, left), upperRight = hn::TableLookupLanes(row, right);
    row = hn::LoadU(du, first + view.stride);
    VU lowerLeft = hn::TableLookupLanes(row, left), lowerRight = hn::TableLookupLanes(row, right);
    VU p00 = upperLeft, p10 = upperRight, p01 = lowerLeft, p11 = lowerRight;
    for (int r = 1; r <= spanY; ++r) {
        upperLeft = lowerLeft, upperRight = lowerRight;
        row = hn::LoadU(du, first + (r + 1) * view.stride);
        lowerLeft = hn::TableLookupLanes(row, left), lowerRight = hn::TableLookupLanes(row, right);
        const auto here = hn::RebindMask(du, hn::Eq(down, hn::Set(di, r)));
        p00 = hn::IfThenElse(here, upperLeft, p00);
        p10 = hn::IfThenElse(here, upperRight, p10);
        p01 = hn::IfThenElse(here, lowerLeft, p01);
        p11 = hn::IfThenElse(here, lowerRight, p11);
    }
    const auto byte = hn::Set(di, 255);
    const VU wx = hn::BitCast(du, hn::And(sx, byte)), wy = hn::BitCast(du, hn::And(sy, byte));
    const bool flatX = hn::AllTrue(du, hn::Eq(wx, hn::Zero(du))), flatY = hn::AllTrue(du, hn::Eq(wy, hn::Zero(du)));
    out = px::detail::BilinearPixels(du, p00, p10, p01, p11, wx, wy, flatX, flatY);
    return true;
}

void OverImpl(const Image& image, const Row& row) {
    const DI di;
    const DU du;
    const hn::Rebind<std::uint8_t, DU> d8;
    const int lanes = static_cast<int>(hn::Lanes(di));
    const pixels::Bgra8View view{image.texels, image.width, image.height, image.stride, 1};
    const auto step = hn::Iota(di, 0);
    const auto stepX = hn::Mul(step, hn::Set(di, row.dx)), stepY = hn::Mul(step, hn::Set(di, row.dy));
    const VU alphaByte = hn::Set(du, 0xFF000000u), full = hn::Set(du, 255u);
    // The last, partial vector goes through copies.
    HWY_ALIGN std::uint32_t last[hn::MaxLanes(DU())];
    HWY_ALIGN std::uint8_t lastCoverage[hn::MaxLanes(DU())];
    for (int i = 0; i < row.count; i += lanes) {
        const int n = std::min(lanes, row.count - i);
        VU coverage = hn::Set(du, row.alpha);
        if (row.coverage) {
            const std::uint8_t* from = row.coverage + i;
            if (n < lanes) {
                std::fill(lastCoverage, lastCoverage + lanes, std::uint8_t{0});
                std::copy(from, from + n, lastCoverage);
                from = lastCoverage;
            }
            coverage = hn::PromoteTo(du, hn::LoadU(d8, from));
        }
        if (hn::AllTrue(du, hn::Eq(coverage, hn::Zero(du)))) continue;
        // 16.16 to the sampler's 24.8: a floor, as an arithmetic shift is.
        // The caller keeps every position of the row within the fixed point; only the product
        // on its way there may not fit.
        const std::int32_t startX = static_cast<std::int32_t>(row.x + static_cast<std::int64_t>(i) * row.dx);
        const std::int32_t startY = static_cast<std::int32_t>(row.y + static_cast<std::int64_t>(i) * row.dy);
        const auto x = hn::ShiftRight<8>(hn::Add(hn::Set(di, startX), stepX));
        const auto y = hn::ShiftRight<8>(hn::Add(hn::Set(di, startY), stepY));
        // Positions step evenly along the lanes, so the first and last lanes hold the extremes.
        const int firstX = startX >> 16, lastX = (startX + (lanes - 1) * row.dx) >> 16;
        const int firstY = startY >> 16, lastY = (startY + (lanes - 1) * row.dy) >> 16;
        VU source;
        if (!SampleWindow(di, view, x, y, std::min(firstX, lastX), std::abs(lastX - firstX), std::min(firstY, lastY),
                          std::abs(lastY - firstY), source))
            source = px::SampleFixed(di, view, x, y);
        // Transparent texels under all these pixels (the clear rim of a soft sprite, its corners
        // beyond the round): OVER would give back what is there.
        if (image.opaque)
            source = hn::Or(source, alphaByte);
        else if (hn::AllTrue(du, hn::Eq(source, hn::Zero(du))))
            continue;
        if (!hn::AllTrue(du, hn::Eq(coverage, full))) source = px::MulUn8(du, source, coverage);
        std::uint32_t* target = row.out + i;
        if (n < lanes) {
            std::memcpy(last, target, static_cast<std::size_t>(n) * sizeof(std::uint32_t));
            target = last;
        }
        hn::StoreU(px::Over(du, source, hn::LoadU(du, target)), du, target);
        if (n < lanes) std::memcpy(row.out + i, last, static_cast<std::size_t>(n) * sizeof(std::uint32_t));
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace zorvik::CpuImageRows
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zorvik::CpuImageRows {

HWY_EXPORT(OverImpl);

void over(const Image& image, const Row& row) {
    if (row.count > 0 && image.width > 0 && image.height > 0) HWY_DYNAMIC_DISPATCH(OverImpl)(image, row);
}

}  // namespace zorvik::CpuImageRows
#endif
