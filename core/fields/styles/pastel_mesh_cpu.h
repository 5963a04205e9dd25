#pragma once

// Pastel mesh drawn on the CPU: the bodies' per-frame values (centre, size, turn, stretch),
// computed once for both backends, and the forms of one row of pixels.

#include <span>
#include <vector>

#include "core/fields/field_vector.h"
#include "core/fields/styles/field_frame_values.h"

namespace zorvik {

struct PastelMeshFrame {
    struct Body {
        float centreX = 0, centreY = 0;
        float radius = 1;
        float cosTurn = 1, sinTurn = 0;
        float stretchX = 1, stretchY = 1;
        float angle = 0;  // a
        float own = 0;    // ψ
        float hue = 0;    // mix(colorSlide, 1 − colorSlide, place)
    };
    float aspect = 1;
    float opacity = 0, morph = 0, colorSlide = 0, depth = 0, vignette = 0;
    FieldRgb ground;
    FieldPaletteTable palette;
    std::vector<Body> bodies;

    explicit PastelMeshFrame(const FieldCpuFrame& frame);
};

// The per-frame values both backends read: (centre, radius, a) per body from vector 0,
// (cos θ, sin θ, stretch) per body from vector 6, the bodies' ψ in vectors 12 and 13.
void pastelMeshFrameValues(const FieldUniforms& uniforms, std::span<const FieldVector> parameters,
                           std::span<FieldVector> out);
extern const V2FieldCpuForm pastelMeshCpuForm;

// Forms pixels x0 … x1 − 1 of row y of a forms target on `grid`, RGBA, four floats a pixel.
void pastelMeshFormsRow(const PastelMeshFrame& frame, const FieldGrid& grid, int y, int x0, int x1, float* rgba);

}  // namespace zorvik
