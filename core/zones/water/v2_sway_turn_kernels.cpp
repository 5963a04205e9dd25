// Compiled once per SIMD target (foreach_target.h re-includes this file); the dispatch picks the
// best at run time.
#include "base/pixels/simd_compile.h"
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/zones/water/v2_sway_turn_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cmath>

#include "core/zones/water/v2_sway_turn_kernels.h"

HWY_BEFORE_NAMESPACE();
namespace zorvik::V2SwayTurnKernels {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using DI = hn::RebindToSigned<DF>;
using VF = hn::Vec<DF>;
using VI = hn::Vec<DI>;

void TurnRowImpl(const TurnRow& row) {
    const DF df;
    const DI di;
    const int n = static_cast<int>(hn::Lanes(df));
    const int paddedWidth = row.width + 2;
    const VF half = hn::Set(df, 0.5f), one = hn::Set(df, 1.0f), px = hn::Set(df, row.pivotX), py = hn::Set(df, row.pivotY);
    const VI lastX = hn::Set(di, paddedWidth - 1), lastY = hn::Set(di, row.height + 1), zero = hn::Zero(di);
    const VI stride = hn::Set(di, paddedWidth);
    // The mask at (x, y) zone pixels: texel centres at +0.5, the zero border beyond the edge.
    const auto mask = [&](VF x, VF y) {
        const VF u = hn::Add(x, half), v = hn::Add(y, half);  // -0.5 for the centres, +1 for the border
        const VF fu = hn::Floor(u), fv = hn::Floor(v);
        const VF ax = hn::Sub(u, fu), ay = hn::Sub(v, fv);
        const VI limit = hn::Set(di, 1 << 20);
        const VI i0 = hn::ConvertTo(di, hn::Min(hn::Max(fu, hn::Set(df, -1.0f)), hn::ConvertTo(df, limit)));
        const VI j0 = hn::ConvertTo(di, hn::Min(hn::Max(fv, hn::Set(df, -1.0f)), hn::ConvertTo(df, limit)));
        const VI ia = hn::Min(hn::Max(i0, zero), lastX), ib = hn::Min(hn::Max(hn::Add(i0, hn::Set(di, 1)), zero), lastX);
        const VI ja = hn::Mul(hn::Min(hn::Max(j0, zero), lastY), stride);
        const VI jb = hn::Mul(hn::Min(hn::Max(hn::Add(j0, hn::Set(di, 1)), zero), lastY), stride);
        const VF m00 = hn::GatherIndex(df, row.paddedMask, hn::Add(ja, ia)), m10 = hn::GatherIndex(df, row.paddedMask, hn::Add(ja, ib));
        const VF m01 = hn::GatherIndex(df, row.paddedMask, hn::Add(jb, ia)), m11 = hn::GatherIndex(df, row.paddedMask, hn::Add(jb, ib));
        const VF top = hn::Add(m00, hn::Mul(hn::Sub(m10, m00), ax)), bottom = hn::Add(m01, hn::Mul(hn::Sub(m11, m01), ax));
        return hn::Add(top, hn::Mul(hn::Sub(bottom, top), ay));
    };
    // Rotation of (dx, dy) by a small angle a, by the series of sine and cosine - 1.
    const auto rotate = [&](VF a, VF dx, VF dy, VF& rx, VF& ry) {
        const VF a2 = hn::Mul(a, a);
        const auto term = [&](VF inner, float k) { return hn::Sub(one, hn::Mul(hn::Mul(a2, hn::Set(df, k)), inner)); };
        const VF s = hn::Mul(a, term(term(term(one, 1.0f / 42), 1.0f / 20), 1.0f / 6));
        const VF cm = hn::Neg(hn::Mul(hn::Mul(a2, half), term(term(one, 1.0f / 30), 1.0f / 12)));
        const VF x = hn::Add(dx, hn::Sub(hn::Mul(cm, dx), hn::Mul(s, dy)));
        const VF y = hn::Add(dy, hn::Add(hn::Mul(s, dx), hn::Mul(cm, dy)));
        rx = x;
        ry = y;
    };
    HWY_ALIGN std::int32_t fractions[hn::MaxLanes(DI())];
    for (int x0 = 0; x0 < row.width; x0 += n) {
        const VF x = hn::Add(hn::ConvertTo(df, hn::Iota(di, x0)), half), y = hn::Set(df, static_cast<float>(row.y) + 0.5f);
        const VF m0 = mask(x, y);
        // A pixel where the mask is 0 never moves; a vector of such pixels needs no steps.
        const bool still = hn::AllTrue(df, hn::Le(m0, hn::Zero(df)));
        for (int k = 0; k < row.angleCount; ++k) {
            const int count = std::min(n, row.width - x0);
            std::int16_t* out = row.out[k] + x0;
            if (still) {
                for (int i = 0; i < count; ++i) out[i] = 0;
                continue;
            }
            const VF step = hn::Set(df, static_cast<float>(-row.angles[k] / 16));
            VF dx = hn::Sub(x, px), dy = hn::Sub(y, py), turn = hn::Zero(df);
            for (int s = 0; s < 16; ++s) {
                const VF a = hn::Mul(step, mask(hn::Add(px, dx), hn::Add(py, dy)));
                VF mx, my;
                rotate(hn::Mul(a, half), dx, dy, mx, my);
                const VF b = hn::Mul(step, mask(hn::Add(px, mx), hn::Add(py, my)));
                rotate(b, dx, dy, dx, dy);
                turn = hn::Add(turn, b);
            }
            // Where the pixel's own mask is 0 the turn is exactly 0, as the integration gives.
            turn = hn::IfThenZeroElse(hn::Le(m0, hn::Zero(df)), turn);
            const VF fraction = hn::Min(hn::Max(hn::Div(turn, hn::Set(df, static_cast<float>(row.range))), hn::Neg(one)), one);
            hn::Store(hn::NearestInt(hn::Mul(fraction, hn::Set(df, 32767.0f))), di, fractions);
            for (int i = 0; i < count; ++i) out[i] = static_cast<std::int16_t>(fractions[i]);
        }
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace zorvik::V2SwayTurnKernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zorvik::V2SwayTurnKernels {

HWY_EXPORT(TurnRowImpl);

void turnRow(const TurnRow& row) {
    if (row.width > 0 && row.angleCount > 0) HWY_DYNAMIC_DISPATCH(TurnRowImpl)(row);
}

}  // namespace zorvik::V2SwayTurnKernels
#endif  // HWY_ONCE
