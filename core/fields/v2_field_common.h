#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/fields/field_vector.h"

namespace zorvik {

// The record every field shader reads at uniform binding 0 (std140, fourteen vec4s). Seed lanes
// hold the 32 bits of an unsigned seed unchanged; the shaders read them back with floatBitsToUint.
struct FieldUniforms {
    FieldVector box;      // rendered surface: left, top, width, height (backing pixels)
    FieldVector domain;   // uncropped zone region (or the viewport): left, top, width, height
    FieldVector phase;    // loop phase, domain aspect, composite number, 1 with a mask
    FieldVector grain;    // amplitude, grain seed bits, 1 when the finish adds grain, extra gain
    FieldVector ground;   // encoded ground r, g, b, palette count
    FieldVector options;  // spec seed bits, 1 authored in P3, 1 output in P3, 0
    std::array<FieldVector, 8> palette{};  // encoded (r, g, b, 0); zero beyond the count

    // The 32 bits of an unsigned value in a float lane, unchanged.
    static float seedBits(std::uint32_t seed);
};

static_assert(sizeof(FieldUniforms) == 224, "fourteen std140 vec4s");

// What the host shares with the field shaders.
struct V2FieldCommon {
    // The GLSL 4.50 prelude every field library starts with: FieldUniforms at uniform binding 0,
    // the style's block at binding 1 (`fieldParameters`, 48 vec4s: the
    // parameters, then from vector 32 the style's per-frame values), the full-target vertex
    // function `fieldVertex`, hashing and closed-loop noise, colour transfer and gamut
    // conversion, OKLab palettes, dither and grain, and the two shared fragment functions
    // `fieldFinish` (textures: forms 0, mask 1, painting 2, extra 3) and `fieldStaticGrain`;
    // `fieldFinishParts` is the common finish short of its last step, for a style's own finish.
    // A finish "<name>Opaque" beside a finish, where a library has one, is the same finish with
    // mask and composite compiled out; the pass uses it for opaque fields without a mask.
    // Fragment entry points write `fieldOutput` and sit inside `#ifdef ZORVIK_FRAGMENT`.
    static const std::string_view source;

    // The palette as `fieldPalette` reads it at uniform binding 2 (eight vec4s): each stop of the
    // record decoded to linear light, converted P3 to sRGB when authored in P3, then to OKLab.
    // Every pass that runs the prelude binds it; it depends only on the record's palette.
    static std::array<FieldVector, 8> paletteLab(const FieldUniforms& uniforms);

    // The loop phase in radians, [0, 2π], of scene time t for a loop of `period` seconds: the
    // remainder of truncating division, moved into [0, period) when negative.
    static float phase(double t, double period);
};

}  // namespace zorvik
