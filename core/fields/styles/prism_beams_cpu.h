#pragma once

// Prism beams drawn on the CPU: the beams' per-frame values (direction, offset, width, spread,
// phases), the closed-noise offsets and the spectrum's palette stops, computed once for both
// backends, and the forms of one row of pixels.

#include <array>
#include <span>
#include <vector>

#include "core/fields/field_vector.h"
#include "core/fields/styles/field_frame_values.h"

namespace zorvik {

struct PrismBeamsFrame {
    struct Beam {
        float alongX = 1, alongY = 0;  // t; the normal is (−t.y, t.x)
        float offset = 0;
        float width = 1;
        float spread = 1;      // dispersion · (0.85 + 0.20 sin(3φ + ψ))
        float rollPhase = 0;   // ψ − 3φ
        float alongShift = 0;  // 0.18 sin a
        float power = 0;       // intensity, 0.58 for the first beam
    };
    float aspect = 1;
    bool opaque = true;
    bool separated = false;
    float whiteCore = 0, haze = 0, dust = 0, warmAccent = 0, vignette = 0;
    float fogX = 0, fogY = 0, fineX = 0, fineY = 0;  // closed-noise offsets
    std::uint32_t fogSeed = 0, fineSeed = 0;
    FieldRgb ground, white, amber, haloTint, glowTint;
    std::array<FieldRgb, 7> stops{};
    FieldPaletteTable palette;
    std::vector<Beam> beams;

    explicit PrismBeamsFrame(const FieldCpuFrame& frame);
};

// The per-frame values both backends read: two vectors a beam, (t, offset, width) and (spread,
// roll phase, along shift, power); at 8 (fog offset, fine offset); at 9 … 15 the seven stops
// (r, g, b) with the halo and glow tints in their fourth lanes.
void prismBeamsFrameValues(const FieldUniforms& uniforms, std::span<const FieldVector> parameters,
                           std::span<FieldVector> out);
extern const V2FieldCpuForm prismBeamsCpuForm;

// Forms pixels x0 … x1 − 1 of row y of a forms target on `grid`, RGBA, four floats a pixel.
void prismBeamsFormsRow(const PrismBeamsFrame& frame, const FieldGrid& grid, int y, int x0, int x1, float* rgba);

}  // namespace zorvik
