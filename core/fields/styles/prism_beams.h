#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/fields/v2_field_enums.h"
#include "core/fields/v2_field_style.h"

namespace zorvik {

extern const V2FieldCpuForm prismBeamsCpuForm;
void prismBeamsFrameValues(const FieldUniforms& uniforms, std::span<const FieldVector> parameters,
                           std::span<FieldVector> out);

// "prismBeams": broad diagonal beams fanning into palette spectra around a white core, drawn back
// to front with their own coverage.
struct PrismBeams : FieldStyleDefaults<PrismBeams> {
    static constexpr std::string_view name = "prismBeams";
    static constexpr std::string_view formsFunction = "prismBeamsForms";
    static constexpr const V2FieldCpuForm* cpu = &prismBeamsCpuForm;
    static constexpr FieldFrameValues frameValues = &prismBeamsFrameValues;
    // Block: (beams, width, dispersion, whiteCore), (intensity, sweep, breath, angle),
    // (haze, dust, warmAccent, vignette), then (harmonic, separated, 0, 0) per beam. Beams are drawn
    // back to front with source-over extinction; the output carries its own coverage. Per frame:
    // two vectors a beam, (direction, offset, width) and (spread, roll phase, shift along, power);
    // at 8 the closed noises' offsets; at 9 to 15 the spectrum's seven stops (r, g, b) with the
    // halo tint and the glow tint in their fourth lanes.
    static constexpr std::string_view source = R"(#ifdef ZORVIK_FRAGMENT
// What both spectrum modes need of beam i at point q: the position across it in beam widths,
// the spread of its spectrum and its light power.
struct PrismBeam {
    float x;
    float spread;
    float power;
};

PrismBeam prismBeam(int i, vec2 q, float fog, float fine, FieldUniforms u) {
    vec4 p2 = fieldParameters[2];
    // The beam's direction, offset and width, and its spread, roll phase, shift along and power,
    // for this frame.
    vec4 line = fieldParameters[32 + 2 * i];
    vec4 light = fieldParameters[33 + 2 * i];
    vec2 t = line.xy;
    vec2 n = vec2(-t.y, t.x);
    float along = dot(q, t);
    float across = dot(q, n) - line.z;
    PrismBeam beam;
    beam.x = across / line.w;
    beam.spread = light.x * (0.9 + 0.18 * tanh(along));
    float roll = 0.67 + 0.33 * cos(2.1 * along + light.y);
    float l = (along - light.z) / 1.05;
    float longitudinal = 0.42 + 0.58 * exp(-l * l);
    float textured = 1.0 + p2.x * (fog - 0.5) * 0.6 + p2.y * (fine - 0.5) * 0.055;
    beam.power = light.w * longitudinal * (0.5 + 0.5 * roll) * textured;
    return beam;
}

float prismLargest(vec3 c) { return max(c.r, max(c.g, c.b)); }

// The beams laid so far: their colour, their coverage and the largest density among them.
struct PrismStack {
    vec3 colour;
    float coverage;
    float previous;
};

// Both paths start from the ground (opaque) or from transparency.
PrismStack prismStart(FieldUniforms u) {
    bool opaque = u.phase.z < 0.5;
    return PrismStack(opaque ? fieldWorking(fieldDecode(u.ground.rgb), u) : vec3(0.0), opaque ? 1.0 : 0.0, 0.0);
}

// One beam over those behind it, with source-over extinction; where it crosses them a glow of
// `glowTint` lights the shared haze.
void prismLay(inout PrismStack stack, vec3 radiance, float density, vec3 glowTint, float haze) {
    float crossGlow = stack.previous * density * haze * 0.20;
    stack.colour = stack.colour * (1.0 - 0.35 * density) + radiance + glowTint * crossGlow;
    float alpha = clamp(max(density, prismLargest(radiance)) + crossGlow, 0.0, 1.0);
    stack.coverage += (1.0 - stack.coverage) * alpha;
    stack.previous = max(stack.previous, density);
}

// Both paths end with the vignette, premultiplied by their own coverage.
vec4 prismEnd(PrismStack stack, vec2 q, FieldUniforms u) {
    float factor = 1.0 - fieldParameters[2].w * smoothstep(0.20, 0.74, length(vec2(q.x / u.phase.y, q.y)));
    return vec4(clamp(stack.colour * factor, vec3(0.0), vec3(stack.coverage)), stack.coverage);
}

vec4 prismSeparated(vec2 q, float fog, float fine, FieldUniforms u) {
    int beams = int(fieldParameters[0].x);
    float whiteCore = fieldParameters[0].w;
    float haze = fieldParameters[2].x;
    PrismStack stack = prismStart(u);
    vec3 white = vec3(0.94);
    for (int i = 0; i < beams; ++i) {
        PrismBeam beam = prismBeam(i, q, fog, fine, u);
        float r = abs(beam.x) / beam.spread;
        float core = 1.0 - smoothstep(0.30, 0.70, abs(beam.x));
        float fringe = smoothstep(0.42, 0.74, r) * (1.0 - smoothstep(1.98, 2.40, r));
        vec3 hue = clamp(fieldPalette(clamp((r - 0.76) / 1.42, 0.0, 1.0), u), 0.0, 1.0);
        hue /= max(prismLargest(hue), 0.001);
        float h = beam.x / 2.5;
        float halo = exp(-h * h);
        vec3 radiance = (hue * fringe * 0.90 * (1.0 - core) + white * core * whiteCore * 1.45) * beam.power;
        radiance += vec3(0.0035 * halo * beam.power * haze);
        float density = clamp((0.50 * fringe + 0.70 * core + 0.015 * halo * haze) * beam.power, 0.0, 0.88);
        prismLay(stack, radiance, density, white, haze);
    }
    return prismEnd(stack, q, u);
}

void prismBeamsForms() {
    FieldUniforms u = fieldUniforms;
    vec2 q = fieldPoint(fieldUV, u);
    uint seed = floatBitsToUint(u.options.x);
    // The closed noise's offsets on their circles for this frame.
    vec4 drift = fieldParameters[40];
    float fog = fieldNoise(3.1 * q + drift.xy, seed ^ 71u);
    float fine = fieldNoise(68.0 * q + drift.zw, seed ^ 917u);
    if (fieldParameters[3].y > 0.5) {
        fieldOutput = prismSeparated(q, fog, fine, u);
        return;
    }
    int beams = int(fieldParameters[0].x);
    float whiteCore = fieldParameters[0].w;
    float haze = fieldParameters[2].x;
    float warmAccent = fieldParameters[2].z;
    PrismStack stack = prismStart(u);
    vec3 white = fieldWorking(fieldDecode(vec3(0.96, 0.97, 1.0)), u);
    vec3 amber = fieldWorking(fieldDecode(vec3(1.0, 0.57, 0.23)), u);
    // The seven spectrum stops and the two tints are the same for every pixel: looked up once a
    // frame.
    vec3 stops[7];
    for (int j = 0; j < 7; ++j) stops[j] = fieldParameters[41 + j].rgb;
    vec3 haloTint = vec3(fieldParameters[41].w, fieldParameters[42].w, fieldParameters[43].w);
    vec3 glowTint = vec3(fieldParameters[44].w, fieldParameters[45].w, fieldParameters[46].w);
    for (int i = 0; i < beams; ++i) {
        PrismBeam beam = prismBeam(i, q, fog, fine, u);
        float x = beam.x;
        vec3 spectrum = vec3(0.0);
        float energy = 0.0;
        for (int j = 0; j < 7; ++j) {
            float e = (x - (float(j) / 6.0 - 0.5) * 2.0 * beam.spread) / 0.55;
            float lobe = exp(-e * e);
            spectrum += stops[j] * lobe;
            energy += lobe;
        }
        spectrum *= 0.48;
        float c = x / 0.48;
        float core = exp(-c * c);
        float h = x / 1.85;
        float halo = exp(-h * h);
        vec3 radiance = (spectrum * (1.0 - 0.35 * whiteCore) + white * core * whiteCore * 0.72) * beam.power;
        radiance += haloTint * halo * beam.power * haze * 0.022;
        if (i == 0) {
            float w = (x + 1.6) / 0.65;
            radiance += amber * exp(-w * w) * beam.power * warmAccent * 1.3;
        }
        float density = clamp((0.23 * energy + 0.22 * core + 0.035 * halo * haze) * beam.power, 0.0, 0.88);
        prismLay(stack, radiance, density, glowTint, haze);
    }
    fieldOutput = prismEnd(stack, q, u);
}
#endif
)";

    // Seven overlapping colour lobes, or one crisp palette coordinate per pixel.
    enum class SpectrumMode { blended, separated };

    struct Parameters {
        std::int64_t beams = 0;
        SpectrumMode spectrumMode = SpectrumMode::blended;
        double width = 0;
        double dispersion = 0;
        double whiteCore = 0;
        double intensity = 0;
        double sweep = 0;
        double breath = 0;
        double angle = 0;
        double haze = 0;
        double dust = 0;
        double warmAccent = 0;
        double vignette = 0;
        std::vector<std::int64_t> harmonics;  // one per beam

        explicit Parameters(const SceneNode& node);
        UniformBlock packed() const;
    };
};

template <>
struct V2FieldEnumCases<PrismBeams::SpectrumMode> {
    static constexpr std::array<std::pair<PrismBeams::SpectrumMode, std::string_view>, 2> cases{
        {{PrismBeams::SpectrumMode::blended, "blended"}, {PrismBeams::SpectrumMode::separated, "separated"}}};
};

}  // namespace zorvik
