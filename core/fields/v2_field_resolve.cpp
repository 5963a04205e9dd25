// Compiled once per SIMD target of simd_compile.h, which every kernel of a program must share.
#include "base/pixels/simd_compile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/fields/v2_field_resolve.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "core/fields/v2_field_resolve.h"
#include "base/pixels/pixel_kernels-inl.h"

#ifndef ZORVIK_FIELD_RESOLVE_SHARED
#define ZORVIK_FIELD_RESOLVE_SHARED
namespace zorvik::field_resolve {

// Padding of every row buffer, so whole vectors of the widest target may be read and written.
constexpr int kPad = 16;
constexpr int kEncodeSteps = 16384;

// Transfer curves as tables: the same bytes on every target. Decoding reads one of 256 bytes;
// encoding reads the nearest of 16385 steps, within a tenth of a code of the curve where it is
// steepest (one lookup, where interpolating would take two).
struct Curves {
    std::array<float, 256> decode{};
    std::array<float, kEncodeSteps + 1> encode{};
    Curves() {
        for (int i = 0; i < 256; ++i) decode[static_cast<std::size_t>(i)] = fieldDecode(static_cast<float>(i) / 255.0f);
        for (int i = 0; i <= kEncodeSteps; ++i) {
            const double v = static_cast<double>(i) / kEncodeSteps;
            encode[static_cast<std::size_t>(i)] =
                static_cast<float>(v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055);
        }
    }
};

inline const Curves& curves() {
    static const Curves tables;
    return tables;
}

// Where each output column reads a target: the two texels (columns from the block's first) and
// the weight of the second.
struct ColumnTaps {
    std::vector<std::int32_t> first, second;
    std::vector<float> weight;
};

inline float samplePosition(int x, int outSize, int size) {
    const float uv = (static_cast<float>(x) + 0.5f) / static_cast<float>(outSize);
    return uv * static_cast<float>(size) - 0.5f;
}

inline ColumnTaps columnTaps(const FieldTexels& t, int outWidth, int x0, int count, int padded) {
    ColumnTaps taps;
    taps.first.assign(static_cast<std::size_t>(padded), 0);
    taps.second.assign(static_cast<std::size_t>(padded), 0);
    taps.weight.assign(static_cast<std::size_t>(padded), 0.0f);
    for (int i = 0; i < count; ++i) {
        const float tx = samplePosition(x0 + i, outWidth, t.width);
        const float fx = std::floor(tx);
        const int ix = static_cast<int>(fx);
        const int a = std::clamp(ix, 0, t.width - 1), b = std::clamp(ix + 1, 0, t.width - 1);
        taps.first[static_cast<std::size_t>(i)] = a - t.x0;
        taps.second[static_cast<std::size_t>(i)] = b - t.x0;
        taps.weight[static_cast<std::size_t>(i)] = tx - fx;
    }
    // The padding repeats the last column: its vector stays near its texels.
    for (int i = count; i < padded; ++i) {
        taps.first[static_cast<std::size_t>(i)] = taps.first[static_cast<std::size_t>(count - 1)];
        taps.second[static_cast<std::size_t>(i)] = taps.second[static_cast<std::size_t>(count - 1)];
    }
    return taps;
}

// The two target rows an output row reads and the weight of the second.
struct RowTaps {
    int first;
    int second;
    float weight;
};

inline RowTaps rowTaps(const FieldTexels& t, int outHeight, int y) {
    const float ty = samplePosition(y, outHeight, t.height);
    const float fy = std::floor(ty);
    const int iy = static_cast<int>(fy);
    return {std::clamp(iy, 0, t.height - 1), std::clamp(iy + 1, 0, t.height - 1), ty - fy};
}

// Everything one call's rows share.
struct Setup {
    const FieldResolveJob* job;
    int count, padded;
    ColumnTaps forms, extra;
    std::vector<std::int32_t> pixelX;
    std::vector<float> columnRank;  // pixelX · 0.754877666: the grain's rank along the row
};

}  // namespace zorvik::field_resolve
#endif  // ZORVIK_FIELD_RESOLVE_SHARED

HWY_BEFORE_NAMESPACE();
namespace zorvik::field_resolve::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using DU = hn::RebindToUnsigned<DF>;
using DI = hn::RebindToSigned<DF>;
using VF = hn::Vec<DF>;
using VU = hn::Vec<DU>;
using VI = hn::Vec<DI>;

HWY_INLINE VU Hash(DU du, VU x) {
    x = hn::Xor(x, hn::ShiftRight<16>(x));
    x = x * hn::Set(du, 0x7feb352du);
    x = hn::Xor(x, hn::ShiftRight<15>(x));
    x = x * hn::Set(du, 0x846ca68bu);
    return hn::Xor(x, hn::ShiftRight<16>(x));
}

// Rows of a target resampled to the output's columns, kept while the output's rows still read
// them: at render scale ½ each serves two output rows. Each holds four planes (r, g, b, a) of
// `padded` floats, so the output's rows read whole vectors of a channel. Plain data; the vector
// work is in the free function below (members may miss the target's code generation).
struct ResampledRows {
    struct Slot {
        int index = -1;
        std::uint64_t used = 0;
        std::vector<float> planes;
    };
    const FieldTexels* texels;
    const ColumnTaps* taps;
    std::size_t padded;
    Slot slots[2];
    std::size_t blockPadded;          // the block's columns, padded to whole vectors and two more
    std::vector<float> blockPlanes;   // a target row as planes, before it is resampled
    std::uint64_t clock = 0;

    ResampledRows(const FieldTexels& t, const ColumnTaps& columns, std::size_t paddedCount)
        : texels(&t),
          taps(&columns),
          padded(paddedCount),
          blockPadded(static_cast<std::size_t>((t.x1 - t.x0 + kPad - 1) / kPad * kPad + 2 * kPad)),
          blockPlanes(4 * blockPadded, 0.0f) {
        for (Slot& slot : slots) slot.planes.resize(4 * paddedCount);
    }
};

// The resampled target row `row`: channel c of column x at [c · padded + x].
HWY_INLINE const float* ResampledRow(ResampledRows& rows, int row) {
    ++rows.clock;
    for (ResampledRows::Slot& slot : rows.slots)
        if (slot.index == row) {
            slot.used = rows.clock;
            return slot.planes.data();
        }
    ResampledRows::Slot& slot = rows.slots[0].used <= rows.slots[1].used ? rows.slots[0] : rows.slots[1];
    slot.index = row;
    slot.used = rows.clock;
    const DF df;
    const DI di;
    const std::size_t n = hn::Lanes(df);
    const std::size_t bp = rows.blockPadded;
    // The block's row split into planes once: its texels are read by several output columns.
    const float* texels = rows.texels->at(rows.texels->x0, row);
    const auto columns = static_cast<std::size_t>(rows.texels->x1 - rows.texels->x0);
    float* block = rows.blockPlanes.data();
    std::size_t i = 0;
    for (; i + n <= columns; i += n) {
        VF r, g, b, a;
        hn::LoadInterleaved4(df, texels + 4 * i, r, g, b, a);
        hn::StoreU(r, df, block + i);
        hn::StoreU(g, df, block + bp + i);
        hn::StoreU(b, df, block + 2 * bp + i);
        hn::StoreU(a, df, block + 3 * bp + i);
    }
    for (; i < columns; ++i)
        for (std::size_t c = 0; c < 4; ++c) block[c * bp + i] = texels[4 * i + c];
    // Where the target is no larger than the output, as at every render scale, an output vector's
    // taps lie within a vector or two of its first column's texel: those are loaded whole and the
    // taps looked up among their lanes. A larger target is gathered.
    const ColumnTaps& taps = *rows.taps;
    float* planes = slot.planes.data();
    const VI lanes = hn::Set(di, static_cast<std::int32_t>(n));
    for (std::size_t x = 0; x < rows.padded; x += n) {
        const VI first = hn::LoadU(di, taps.first.data() + x), second = hn::LoadU(di, taps.second.data() + x);
        const VF w = hn::LoadU(df, taps.weight.data() + x);
        const auto from = static_cast<std::size_t>(taps.first[x]);
        const VI a = first - hn::Set(di, static_cast<std::int32_t>(from));
        const VI b = second - hn::Set(di, static_cast<std::int32_t>(from));
        float* const out = planes + x;
        if (hn::AllTrue(di, hn::Lt(b, lanes))) {
            // Both taps within one vector (always at render scale ½ or less).
            const auto ia = hn::IndicesFromVec(df, a), ib = hn::IndicesFromVec(df, b);
            for (std::size_t c = 0; c < 4; ++c) {
                const VF texels = hn::LoadU(df, block + c * bp + from);
                const VF p = hn::TableLookupLanes(texels, ia), q = hn::TableLookupLanes(texels, ib);
                hn::StoreU(p + w * (q - p), df, out + c * rows.padded);
            }
        } else if (hn::AllTrue(di, hn::Lt(b, lanes + lanes))) {
            // Within two (as at full scale).
            const VI last = hn::Set(di, static_cast<std::int32_t>(n - 1));
            const auto ia = hn::IndicesFromVec(df, hn::And(a, last)), ib = hn::IndicesFromVec(df, hn::And(b, last));
            const auto aLow = hn::RebindMask(df, hn::Lt(a, lanes)), bLow = hn::RebindMask(df, hn::Lt(b, lanes));
            for (std::size_t c = 0; c < 4; ++c) {
                const VF low = hn::LoadU(df, block + c * bp + from), high = hn::LoadU(df, block + c * bp + from + n);
                const VF p = hn::IfThenElse(aLow, hn::TableLookupLanes(low, ia), hn::TableLookupLanes(high, ia));
                const VF q = hn::IfThenElse(bLow, hn::TableLookupLanes(low, ib), hn::TableLookupLanes(high, ib));
                hn::StoreU(p + w * (q - p), df, out + c * rows.padded);
            }
        } else {
            for (std::size_t c = 0; c < 4; ++c) {
                const float* plane = block + c * bp;
                const VF p = hn::GatherIndex(df, plane, first), q = hn::GatherIndex(df, plane, second);
                hn::StoreU(p + w * (q - p), df, out + c * rows.padded);
            }
        }
    }
    return slot.planes.data();
}

// The RGBA of columns x … of two resampled rows, filtered vertically.
struct Texels {
    VF r, g, b, a;
};
HWY_INLINE VF BlendPlane(const float* upper, const float* lower, VF w) {
    const DF df;
    const VF top = hn::LoadU(df, upper);
    return top + w * (hn::LoadU(df, lower) - top);
}
HWY_INLINE Texels Blend(const float* upper, const float* lower, std::size_t padded, VF w, int x) {
    const auto at = static_cast<std::size_t>(x);
    return {BlendPlane(upper + at, lower + at, w), BlendPlane(upper + padded + at, lower + padded + at, w),
            BlendPlane(upper + 2 * padded + at, lower + 2 * padded + at, w),
            BlendPlane(upper + 3 * padded + at, lower + 3 * padded + at, w)};
}

// The screen composite of one channel.
HWY_INLINE VF Screen(VF base, VF f, VF coverage) {
    const DF df;
    const VF one = hn::Set(df, 1.0f);
    return one - (one - base) * (one - hn::Min(hn::Max(f * coverage, hn::Zero(df)), one));
}

// The painting's BGRA8 texels decoded to linear light, in the output's gamut.
HWY_INLINE Texels DecodePainting(const Curves& c, VU texel, bool outputP3) {
    const DF df;
    const DU du;
    const DI di;
    const VU mask8 = hn::Set(du, 0xFFu);
    VF br = hn::GatherIndex(df, c.decode.data(), hn::BitCast(di, hn::And(hn::ShiftRight<16>(texel), mask8)));
    VF bg = hn::GatherIndex(df, c.decode.data(), hn::BitCast(di, hn::And(hn::ShiftRight<8>(texel), mask8)));
    VF bb = hn::GatherIndex(df, c.decode.data(), hn::BitCast(di, hn::And(texel, mask8)));
    if (outputP3) {
        const VF r0 = br, g0 = bg, b0 = bb;
        br = hn::Set(df, 0.822592f) * r0 + hn::Set(df, 0.177534f) * g0;
        bg = hn::Set(df, 0.033200f) * r0 + hn::Set(df, 0.966784f) * g0;
        bb = hn::Set(df, 0.017085f) * r0 + hn::Set(df, 0.072396f) * g0 + hn::Set(df, 0.910302f) * b0;
    }
    return {br, bg, bb, hn::Zero(df)};
}

// A whole number in [0, 2^23) as an integer: added to 2^23 it is the mantissa, exactly. Cheaper
// than a conversion, which also checks for values beyond the integers' range.
HWY_INLINE VI WholeToInt(VF whole) {
    const DF df;
    const DI di;
    return hn::BitCast(di, whole + hn::Set(df, 8388608.0f)) - hn::Set(di, 0x4B000000);
}

HWY_INLINE VF Encode(DF df, const Curves& c, VF v) {
    const VF scaled = hn::Min(hn::Max(v, hn::Zero(df)), hn::Set(df, 1.0f)) * hn::Set(df, float(kEncodeSteps));
    // Truncated, as a conversion would: the sum is not negative.
    return hn::GatherIndex(df, c.encode.data(), WholeToInt(hn::Floor(scaled + hn::Set(df, 0.5f))));
}

// What one row's pixels share: the absolute pixel row and its seeds of the grain and dither, and
// the row's mask and painting, with a padded copy of the pixels of its last, partial vector.
struct RowInputs {
    const std::uint8_t* mask = nullptr;      // the row's first pixel; null without a mask
    const std::uint8_t* painting = nullptr;  // likewise; null where the finish reads none
    std::uint32_t ditherA = 0, ditherB = 0;
    float grainRow = 0;
    std::int32_t pixelY = 0;
};

HWY_INLINE RowInputs ReadRow(const Setup& s, int y, bool readPainting, std::vector<std::uint8_t>& maskRow,
                             std::vector<std::uint32_t>& paintingRow) {
    const FieldResolveJob& job = *s.job;
    const FieldUniforms& u = job.frame->u;
    const int n = static_cast<int>(hn::Lanes(DF()));
    const int wholeCount = s.count / n * n;
    RowInputs row;
    if (job.mask) {
        row.mask = job.mask + static_cast<std::size_t>(y) * job.maskStride + job.rect.x0;
        std::memcpy(maskRow.data() + wholeCount, row.mask + wholeCount, static_cast<std::size_t>(s.count - wholeCount));
    }
    if (readPainting && job.painting) {
        row.painting = job.painting + static_cast<std::size_t>(y) * job.paintingStride + 4u * job.rect.x0;
        std::memcpy(paintingRow.data() + wholeCount, row.painting + 4 * wholeCount,
                    static_cast<std::size_t>(s.count - wholeCount) * 4);
    }
    // The absolute pixel row, as the finish computes it from its interpolated coordinate.
    const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(job.outHeight);
    const auto pixelY = static_cast<std::uint32_t>(static_cast<std::int32_t>(u.box.y + v * u.box.w));
    const std::uint32_t ditherSeed = std::bit_cast<std::uint32_t>(u.options.x);
    row.ditherA = pixels::fieldHash(pixelY + (ditherSeed ^ 0x5eeda11u));
    row.ditherB = pixels::fieldHash(pixelY + (ditherSeed ^ 0x17b89cdu));
    row.grainRow = static_cast<float>(pixelY) * 0.569840296f;
    row.pixelY = static_cast<std::int32_t>(pixelY);
    return row;
}

// The coverage bytes of the vector at x: where they lie for a whole vector, else the padded copy.
HWY_INLINE VU CoverageBytes(const RowInputs& row, const std::vector<std::uint8_t>& maskRow, int x, bool whole) {
    const DU du;
    const hn::Rebind<std::uint8_t, DU> d8;
    return hn::PromoteTo(du, hn::LoadU(d8, whole ? row.mask + x : maskRow.data() + x));
}

// The painting's texels of the vector at x, likewise.
HWY_INLINE VU PaintingTexels(const RowInputs& row, const std::vector<std::uint32_t>& paintingRow, int x, bool whole) {
    const DU du;
    if (!whole) return hn::LoadU(du, paintingRow.data() + x);
    // Highway loads through the vector type (or copies the bytes), never through the pointer's:
    // the texels' bytes are read as they lie, without first going through the stack.
    return hn::LoadU(du, reinterpret_cast<const std::uint32_t*>(row.painting + 4 * x));
}

// The finish's grain and dither at the vector x of a row, not yet weighted by the coverage.
struct Noise {
    VF grain, dither;
};
HWY_INLINE Noise GrainAndDither(const Setup& s, const RowInputs& row, int x, float grainOffset) {
    const DF df;
    const DU du;
    const DI di;
    const FieldUniforms& u = s.job->frame->u;
    const VU px = hn::BitCast(du, hn::LoadU(di, s.pixelX.data() + x));
    const VF rankValue = hn::LoadU(df, s.columnRank.data() + x) + hn::Set(df, row.grainRow) + hn::Set(df, grainOffset);
    const VF rank = rankValue - hn::Floor(rankValue);
    const VF grain =
        hn::Set(df, u.grain.z) * ((rank * hn::Set(df, 2.0f) - hn::Set(df, 1.0f)) * hn::Set(df, u.grain.x));
    // The difference of two of fieldRandom's values, each 24 hashed bits over 2^24, is
    // exact in whole numbers first. Half a code either way, as a product: a division a
    // pixel costs more than the last bit it would change.
    const VI bits = hn::BitCast(di, hn::ShiftRight<8>(Hash(du, hn::Xor(px, hn::Set(du, row.ditherA))))) -
                    hn::BitCast(di, hn::ShiftRight<8>(Hash(du, hn::Xor(px, hn::Set(du, row.ditherB)))));
    const VF dither = hn::ConvertTo(df, bits) * hn::Set(df, 1.0f / 16777216.0f) * hn::Set(df, 0.5f / 255.0f);
    return {grain, dither};
}

void ResolveRows(const Setup& s) {
    const DF df;
    const DU du;
    const DI di;
    const int n = static_cast<int>(hn::Lanes(df));
    const FieldResolveJob& job = *s.job;
    const FieldCpuFrame& frame = *job.frame;
    const FieldUniforms& u = frame.u;
    const Curves& c = curves();

    const auto padded = static_cast<std::size_t>(s.padded);
    const bool clearForms = job.clearForms && job.finish == nullptr;
    std::optional<ResampledRows> formsRows;
    if (!clearForms) formsRows.emplace(job.forms, s.forms, padded);
    std::optional<ResampledRows> extraRows;
    if (job.extra && !clearForms) extraRows.emplace(*job.extra, s.extra, padded);
    std::vector<std::uint8_t> maskRow(padded, 255);
    std::vector<std::uint32_t> paintingRow(padded, 0);
    std::vector<std::uint32_t> outRow(padded, 0);
    // A style's own finish reads the common terms per pixel.
    std::vector<float> parts;
    const bool ownFinish = job.finish != nullptr;
    if (ownFinish) parts.resize(padded * 6);

    const int composite = u.phase.z > 2.5f ? 3 : u.phase.z > 1.5f ? 2 : u.phase.z > 0.5f ? 1 : 0;
    const bool outputP3 = u.options.z > 0.5f;
    const float extraGain = u.grain.w;
    const bool addExtra = job.extra && extraGain > 0.0f && !clearForms;
    const bool copyClear = job.clear != nullptr && !ownFinish && !clearForms;
    const float grainOffset = pixels::fieldRandom(0, 0, std::bit_cast<std::uint32_t>(u.grain.y));

    for (int y = job.rect.y0; y < job.rect.y1; ++y) {
        const float* formsA = nullptr;
        const float* formsB = nullptr;
        VF formsWeight = hn::Zero(df);
        if (!clearForms) {
            const RowTaps formsTaps = rowTaps(job.forms, job.outHeight, y);
            formsA = ResampledRow(*formsRows, formsTaps.first);
            formsB = ResampledRow(*formsRows, formsTaps.second);
            formsWeight = hn::Set(df, formsTaps.weight);
        }
        const float* extraA = nullptr;
        const float* extraB = nullptr;
        VF extraWeight = hn::Zero(df);
        if (addExtra) {
            const RowTaps extraTaps = rowTaps(*job.extra, job.outHeight, y);
            extraA = ResampledRow(*extraRows, extraTaps.first);
            extraB = ResampledRow(*extraRows, extraTaps.second);
            extraWeight = hn::Set(df, extraTaps.weight);
        }

        // Whole vectors read the mask and the painting where they lie; the row's last, partial
        // one reads a padded copy of its pixels.
        const RowInputs row = ReadRow(s, y, composite != 0, maskRow, paintingRow);

        std::uint32_t* const out = job.out + static_cast<std::size_t>(y) * job.stride + job.rect.x0;
        const std::uint32_t* const clearRow =
            copyClear ? job.clear + static_cast<std::size_t>(y) * job.clearStride + job.rect.x0 : nullptr;
        for (int x = 0; x < s.count; x += n) {
            // Whole vectors go straight to the output; the row's last, partial one through the
            // padded row.
            const bool whole = x + n <= s.count;
            std::uint32_t* const target = whole ? out + x : outRow.data() + x;
            VF coverage = hn::Set(df, 1.0f);
            if (job.mask) {
                const VU bytes = CoverageBytes(row, maskRow, x, whole);
                // Outside the mask the common finish writes 0 whatever the forms hold.
                if (!ownFinish && hn::AllTrue(du, hn::Eq(bytes, hn::Zero(du)))) {
                    hn::StoreU(hn::Zero(du), du, target);
                    continue;
                }
                // Whole coverage, as most of a mask is, needs no division.
                if (!hn::AllTrue(du, hn::Eq(bytes, hn::Set(du, 255u))))
                    coverage = hn::ConvertTo(df, hn::BitCast(di, bytes)) / hn::Set(df, 255.0f);
            }
            Texels forms{hn::Zero(df), hn::Zero(df), hn::Zero(df), hn::Zero(df)};
            if (!clearForms) forms = Blend(formsA, formsB, padded, formsWeight, x);
            VF fr = forms.r, fg = forms.g, fb = forms.b;
            const VF fa = forms.a;
            VU drawn = hn::Or(hn::Or(hn::BitCast(du, fr), hn::BitCast(du, fg)),
                              hn::Or(hn::BitCast(du, fb), hn::BitCast(du, fa)));
            if (addExtra) {
                const VF gain = hn::Set(df, extraGain);
                const Texels extra = Blend(extraA, extraB, padded, extraWeight, x);
                drawn = hn::Or(drawn, hn::Or(hn::Or(hn::BitCast(du, extra.r), hn::BitCast(du, extra.g)),
                                             hn::BitCast(du, extra.b)));
                fr = fr + extra.r * gain;
                fg = fg + extra.g * gain;
                fb = fb + extra.b * gain;
            }
            // Nothing drawn on these pixels (every term +0): they show what the clear forms gave.
            if (clearRow && whole && hn::AllTrue(du, hn::Eq(drawn, hn::Zero(du)))) {
                hn::StoreU(hn::LoadU(du, clearRow + x), du, target);
                continue;
            }
            const auto inside = hn::Gt(coverage, hn::Zero(df));

            VF rr = fr, rg = fg, rb = fb;
            if (composite != 0) {
                // Without a painting the finish composites over black.
                const Texels base = DecodePainting(
                    c, row.painting ? PaintingTexels(row, paintingRow, x, whole) : hn::Zero(du), outputP3);
                const VF br = base.r, bg = base.g, bb = base.b;
                const VF one = hn::Set(df, 1.0f);
                if (composite == 1) {
                    const VF alpha = hn::Min(hn::Max(fa * coverage, hn::Zero(df)), one);
                    const VF keep = one - alpha;
                    rr = br * keep + fr * coverage;
                    rg = bg * keep + fg * coverage;
                    rb = bb * keep + fb * coverage;
                } else if (composite == 2) {
                    rr = br + fr * coverage;
                    rg = bg + fg * coverage;
                    rb = bb + fb * coverage;
                } else {
                    rr = Screen(br, fr, coverage);
                    rg = Screen(bg, fg, coverage);
                    rb = Screen(bb, fb, coverage);
                }
            }
            const VF er = Encode(df, c, rr), eg = Encode(df, c, rg), eb = Encode(df, c, rb);

            const Noise noise = GrainAndDither(s, row, x, grainOffset);
            VF grain = noise.grain, dither = noise.dither;
            if (job.mask) {
                // Without a mask the coverage is 1 and the products are the terms themselves.
                grain = grain * coverage;
                dither = dither * coverage;
            }

            if (ownFinish) {
                float* p = parts.data();
                hn::StoreU(er, df, p + x);
                hn::StoreU(eg, df, p + padded + x);
                hn::StoreU(eb, df, p + 2 * padded + x);
                hn::StoreU(coverage, df, p + 3 * padded + x);
                hn::StoreU(grain, df, p + 4 * padded + x);
                hn::StoreU(dither, df, p + 5 * padded + x);
                continue;
            }
            // The finish's alpha is 1: its byte is a constant.
            using pixels::HWY_NAMESPACE::Unorm8;
            const VU red = Unorm8(df, er + grain + dither), green = Unorm8(df, eg + grain + dither);
            const VU pixel = hn::Or(hn::Or(hn::Set(du, 0xFF000000u), hn::ShiftLeft<16>(red)),
                                    hn::Or(hn::ShiftLeft<8>(green), Unorm8(df, eb + grain + dither)));
            hn::StoreU(hn::IfThenElseZero(hn::RebindMask(du, inside), pixel), du, target);
        }

        if (ownFinish) {
            FieldFinishRow finishRow;
            finishRow.y = y;
            finishRow.x0 = job.rect.x0;
            finishRow.count = s.count;
            for (std::size_t k = 0; k < 3; ++k) finishRow.encoded[k] = parts.data() + k * padded;
            finishRow.coverage = parts.data() + 3 * padded;
            finishRow.grain = parts.data() + 4 * padded;
            finishRow.dither = parts.data() + 5 * padded;
            finishRow.pixelX = s.pixelX.data();
            finishRow.pixelY = row.pixelY;
            finishRow.out = out;
            job.finish(frame, finishRow);
        } else {
            const int whole = s.count / n * n;
            std::memcpy(out + whole, outRow.data() + whole,
                        static_cast<std::size_t>(s.count - whole) * sizeof(std::uint32_t));
        }
    }
}

}  // namespace zorvik::field_resolve::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zorvik {

namespace field_resolve {
HWY_EXPORT(ResolveRows);
}  // namespace field_resolve

PixelRect fieldResolveReads(int width, int height, int outWidth, int outHeight, const PixelRect& rect) {
    using field_resolve::samplePosition;
    const auto first = [](float t, int size) { return std::clamp(static_cast<int>(std::floor(t)), 0, size - 1); };
    const auto last = [](float t, int size) { return std::clamp(static_cast<int>(std::floor(t)) + 1, 0, size - 1); };
    if (rect.isEmpty()) return {};
    return {first(samplePosition(rect.x0, outWidth, width), width),
            first(samplePosition(rect.y0, outHeight, height), height),
            last(samplePosition(rect.x1 - 1, outWidth, width), width) + 1,
            last(samplePosition(rect.y1 - 1, outHeight, height), height) + 1};
}

void fieldResolve(const FieldResolveJob& job) {
    if (job.rect.isEmpty()) return;
    field_resolve::Setup s;
    s.job = &job;
    s.count = job.rect.width();
    s.padded = (s.count + field_resolve::kPad - 1) / field_resolve::kPad * field_resolve::kPad;
    const bool clearForms = job.clearForms && job.finish == nullptr;
    if (!clearForms) s.forms = field_resolve::columnTaps(job.forms, job.outWidth, job.rect.x0, s.count, s.padded);
    if (job.extra && !clearForms) s.extra = field_resolve::columnTaps(*job.extra, job.outWidth, job.rect.x0, s.count, s.padded);
    // The absolute backing pixel of each column, as the finish takes it from its interpolated
    // coordinate (box.x + x for a native finish).
    const FieldUniforms& u = job.frame->u;
    s.pixelX.assign(static_cast<std::size_t>(s.padded), 0);
    s.columnRank.assign(static_cast<std::size_t>(s.padded), 0.0f);
    for (int i = 0; i < s.count; ++i) {
        const float uv = (static_cast<float>(job.rect.x0 + i) + 0.5f) / static_cast<float>(job.outWidth);
        s.pixelX[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(u.box.x + uv * u.box.z);
        const auto at = static_cast<std::size_t>(i);
        s.columnRank[at] = static_cast<float>(s.pixelX[at]) * 0.754877666f;
    }
    HWY_DYNAMIC_DISPATCH(field_resolve::ResolveRows)(s);
}

}  // namespace zorvik
#endif  // HWY_ONCE
