// Compiled once per SIMD target (foreach_target.h re-includes this file); the dispatch picks the
// best at run time.
#include "base/pixels/simd_compile.h"
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/layers/cpu/image_rows.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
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
        const auto first = [&](std::int32_t start, std::int32_t step) {
            return hn::Set(di, static_cast<std::int32_t>(start + static_cast<std::int64_t>(i) * step));
        };
        const auto x = hn::ShiftRight<8>(hn::Add(first(row.x, row.dx), stepX));
        const auto y = hn::ShiftRight<8>(hn::Add(first(row.y, row.dy), stepY));
        VU source = px::SampleFixed(di, view, x, y);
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
