#pragma once

// Lava drift drawn on the CPU: the blobs' per-frame values (centre, axes, tilt), computed once for
// both backends, the forms, and the style's own finish, which needs the signed distance to the
// lava's skin at every output pixel.

#include <span>
#include <vector>

#include "core/fields/field_vector.h"
#include "core/fields/styles/field_frame_values.h"

namespace zorvik {

struct LavaDriftFrame {
    struct Blob {
        float centreX = 0, centreY = 0;
        float axisX = 1, axisY = 1;
        float cosTilt = 1, sinTilt = 0;
    };
    float phase = 0;
    float aspect = 1;
    bool opaque = true;
    float radius = 0, softness = 0, heat = 0, depth = 0, sheen = 0;
    FieldRgb ground;      // working ground (opaque)
    FieldRgb highlight;   // working highlight
    FieldRgb hot;         // fieldPalette(1)
    FieldRgb atmosphere;  // fieldPalette(0.48) · 0.18
    FieldPaletteTable palette;
    std::vector<Blob> blobs;

    explicit LavaDriftFrame(const FieldCpuFrame& frame);
};

// The per-frame values both backends read: two vectors a blob from vector 0, (centre, axes) and
// (cos θ, sin θ, 0, 0); then at 12 fieldPalette(1), at 13 fieldPalette(0.48), at 14 the working
// highlight, each (r, g, b, 0).
void lavaDriftFrameValues(const FieldUniforms& uniforms, std::span<const FieldVector> parameters,
                          std::span<FieldVector> out);
extern const V2FieldCpuForm lavaDriftCpuForm;

// The forms texels of a block of a forms target on `grid`, premultiplied RGBA.
void lavaDriftFormsRows(const LavaDriftFrame& frame, const FieldGrid& grid, const FieldTexels& target);

// The style's own finish of one output row (see V2FieldCpuForm::finish).
void lavaDriftFinishRow(const LavaDriftFrame& frame, const FieldCpuFrame& cpuFrame, const FieldFinishRow& row);

}  // namespace zorvik
