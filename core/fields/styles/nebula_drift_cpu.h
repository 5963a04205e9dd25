#pragma once

// Nebula drift drawn on the CPU: the layers' per-frame values (orbit, closed path), computed once
// for both backends; a table of every star cell a block of forms texels can reach (built once per
// frame for the CPU: place, size, twinkle and tint of each lit cell); and the forms of one row of
// pixels.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/fields/field_vector.h"
#include "core/fields/styles/field_frame_values.h"

namespace zorvik {

struct NebulaDriftFrame {
    struct Layer {
        float orbitX = 0, orbitY = 0;
        float closedX = 0, closedY = 0;
        std::uint32_t salt = 0;
    };
    // The cells of one star tier over the forms target, row by row; a cell without a star has
    // amplitude 0.
    struct StarTier {
        float grid = 1;
        int span = 1;  // cells visited across and down: 1, 2 or 3
        int firstX = 0, firstY = 0, columns = 0, rows = 0;
        std::vector<float> x, y;  // star centre in grid units
        std::vector<float> inverseRadius2, amplitude, haloAmplitude;
        std::vector<float> r, g, b;
    };
    FieldGrid grid;
    float aspect = 1;
    bool opaque = true;
    float cosTilt = 1, sinTilt = 0;
    float cloudScale = 0, density = 0, dust = 0, exposure = 0;
    std::uint32_t seed = 0;
    FieldRgb ground, highlight;
    FieldPaletteTable palette;
    std::vector<Layer> layers;
    std::array<StarTier, 3> tiers;
    bool stars = false;

    // The star tables cover the cells that forms texels [x0, x1) × [y0, y1) visit.
    NebulaDriftFrame(const FieldCpuFrame& frame, int x0, int y0, int x1, int y1);
};

// The per-frame values both backends read: (orbit, closed path) per layer from vector 0,
// (cos tilt, sin tilt, 0, 0) at 4, the working star highlight at 5.
void nebulaDriftFrameValues(const FieldUniforms& uniforms, std::span<const FieldVector> parameters,
                            std::span<FieldVector> out);
extern const V2FieldCpuForm nebulaDriftCpuForm;

// Forms pixels x0 … x1 − 1 of row y, RGBA, four floats a pixel.
void nebulaDriftFormsRow(const NebulaDriftFrame& frame, int y, int x0, int x1, float* rgba);

}  // namespace zorvik
