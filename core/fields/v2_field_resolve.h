#pragma once

// The field finish on the CPU: the forms (and extra) target sampled with GL's linear filter at
// every output pixel, composited over the painting under the mask in linear light, encoded,
// grained and dithered into BGRA8 premultiplied pixels, as the common finish shader does. SIMD
// through Highway; every target gives the same bytes (no fused multiply-adds, no approximate
// reciprocals; the transfer curves are tables).

#include <cstddef>
#include <cstdint>

#include "core/fields/v2_field_cpu.h"
#include "platform/layers/render_tree.h"

namespace zorvik {

struct FieldResolveJob {
    const FieldCpuFrame* frame = nullptr;
    FieldTexels forms;           // must cover fieldResolveReads of the forms target
    const FieldTexels* extra = nullptr;  // likewise for the extra target; null without one
    int outWidth = 0, outHeight = 0;     // the output target
    const std::uint8_t* mask = nullptr;  // coverage bytes of the output target; null: 1 everywhere
    std::size_t maskStride = 0;
    const std::uint8_t* painting = nullptr;  // BGRA8 of the output target, read when not opaque
    std::size_t paintingStride = 0;
    PixelRect rect;                      // output pixels to write
    std::uint32_t* out = nullptr;        // element 0 is output pixel (0, 0)
    std::size_t stride = 0;              // elements per output row
    // A style's own finish, given the common terms of each row; null: the common finish.
    void (*finish)(const FieldCpuFrame& frame, const FieldFinishRow& row) = nullptr;
    // Resolves as though the forms and the extra were zero everywhere (neither is read): what a
    // field over a painting shows where it draws nothing. The common finish only.
    bool clearForms = false;
    // What clearForms gave for the whole output (element 0 is output pixel (0, 0), `clearStride`
    // elements per row), or null. Where the forms and extra a run of pixels reads are all zero,
    // the common finish copies those pixels from it: the same bytes, without the finish's work.
    const std::uint32_t* clear = nullptr;
    std::size_t clearStride = 0;
};

// The texels of a target of `width` × `height` that the finish reads for `rect` of an output of
// `outWidth` × `outHeight`.
PixelRect fieldResolveReads(int width, int height, int outWidth, int outHeight, const PixelRect& rect);

void fieldResolve(const FieldResolveJob& job);

}  // namespace zorvik
