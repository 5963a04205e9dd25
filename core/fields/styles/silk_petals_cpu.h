#pragma once

// Silk petals drawn on the CPU: the sheets' per-frame values (the moved curve, the breathing lens,
// the fold, the light's roll and the colour's slide), computed once for both backends; the
// thirteen chord points of each curve, once a frame for the CPU; the forms of one row of pixels;
// and the bloom extra pass over the forms.

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "core/fields/field_vector.h"
#include "core/fields/styles/field_frame_values.h"

namespace zorvik {

struct SilkPetalsFrame {
    struct Sheet {
        float ax = 0, ay = 0, bx = 0, by = 0, cx = 0, cy = 0;  // the moved curve
        std::array<float, 13> pointX{}, pointY{};              // the curve at s = j / 12
        // Chord j − 1 → j: its vector and 1 / max(its squared length, 1e-8).
        std::array<float, 12> chordX{}, chordY{}, chordInverse{};
        float cosPhase = 1, sinPhase = 0;  // of phase
        // 1e-5^(skew − 1) and 1e-5^(1 / taper − 1): the slopes of the powers below 1e-5.
        float skewFloor = 0, taperFloor = 0;
        float phase = 0;
        float width = 0, taper = 1, skew = 1, offset = 0;
        float shift = 0;      // widthPhase · sin β
        float amplitude = 0;  // width · (1 + breath · sin β)
        float roll = 0;       // lightRoll · sin(t · rollCycles + phase)
        float depth = 0;      // fold · (1 + foldBreath · sin(β + 1.1))
        float slide = 0;      // colorSlide · sin(t · colorCycles + phase + 0.7)
    };
    FieldGrid grid;
    float aspect = 1;
    float alpha = 0, edgeGlow = 0, edgeWidth = 0, vignette = 0, shadow = 0, translucency = 0;
    float bloom = 0;
    FieldRgb ground, highlight;
    FieldPaletteTable palette;
    std::vector<Sheet> sheets;

    explicit SilkPetalsFrame(const FieldCpuFrame& frame);
};

// The per-frame values both backends read: sheet i's moved curve, (a, b) at vector i and
// (c, sin β, sin(β + 1.1)) at 6 + i; the light's roll and the colour's slide of sheets 2j and
// 2j + 1 at 12 + j.
void silkPetalsFrameValues(const FieldUniforms& uniforms, std::span<const FieldVector> parameters,
                           std::span<FieldVector> out);
extern const V2FieldCpuForm silkPetalsCpuForm;

// Forms pixels x0 … x1 − 1 of row y, RGBA (alpha 1, colour not clamped), four floats a pixel.
void silkPetalsFormsRow(const SilkPetalsFrame& frame, int y, int x0, int x1, float* rgba);

// The bloom (the extra pass) of a block of the extra target from the forms around it: 7 × 7
// linear taps of the forms' light above 0.22, weighted by a Gaussian; alpha 0.
void silkPetalsBloomBlock(const SilkPetalsFrame& frame, const FieldTexels& forms, const FieldTexels& extra);

// Forms texels the bloom reads beyond a block of the extra target for forms up to 600 texels high
// (a 1200-pixel-high field at render scale 0.5): three taps of 0.005 of the forms' height and the
// linear filter's neighbour. Taller forms draw what they lack themselves.
inline constexpr int kBloomReach = 10;

}  // namespace zorvik
