#pragma once

// Soft mesh drawn on the CPU: the glows' per-frame values (centre, turn, radii, tint), computed
// once for both backends, and the forms of one row of pixels.

#include <span>
#include <vector>

#include "core/fields/field_vector.h"
#include "core/fields/styles/field_frame_values.h"

namespace zorvik {

struct SoftMeshFrame {
    struct Glow {
        float centreX = 0, centreY = 0;
        float cosTurn = 1, sinTurn = 0;
        float radiusX = 1, radiusY = 1;
        float angle = 0;  // the glow's loop angle a
        FieldRgb tint;
    };
    FieldGrid grid;
    float aspect = 1;
    FieldRgb ground;
    float softness = 0;  // 0.8 + softness, the exponent's divisor
    float rim = 0;
    std::vector<Glow> glows;

    explicit SoftMeshFrame(const FieldCpuFrame& frame);
};

// The per-frame values both backends read: three vectors a glow, (centre, cos ρ, sin ρ),
// (radii, a, 0) and (tint, 0).
void softMeshFrameValues(const FieldUniforms& uniforms, std::span<const FieldVector> parameters,
                         std::span<FieldVector> out);
extern const V2FieldCpuForm softMeshCpuForm;

// Forms pixels x0 … x1 − 1 of row y as premultiplied RGBA floats, four a pixel.
void softMeshFormsRow(const SoftMeshFrame& frame, int y, int x0, int x1, float* rgba);

}  // namespace zorvik
