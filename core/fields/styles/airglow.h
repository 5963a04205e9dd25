#pragma once

#include <array>
#include <string_view>

#include "core/fields/v2_field_style.h"

namespace zorvik {

extern const V2FieldCpuForm airglowCpuForm;
void airglowFrameValues(const FieldUniforms& uniforms, std::span<const FieldVector> parameters,
                        std::span<FieldVector> out);

// "airglow": a thin luminous shell along a planet's limb, with a soft halo, travelling brightness
// packets, a slow breath and a warm flare resting on the limb.
struct Airglow : FieldStyleDefaults<Airglow> {
    static constexpr std::string_view name = "airglow";
    static constexpr std::string_view formsFunction = "airglowForms";
    static constexpr const V2FieldCpuForm* cpu = &airglowCpuForm;
    static constexpr FieldFrameValues frameValues = &airglowFrameValues;
    // Block: (intensity, width, halo, breath), (waves, waveCycles, breathCycles, flareCycles),
    // (flareU, flareWidth, flare, 0), (c0, c1, c2, c3), (c4, 0, 0, 0). Per frame: (ψ, breathing,
    // flare pulse weight, 0).
    static constexpr std::string_view source = R"(#ifdef ZORVIK_FRAGMENT
void airglowForms() {
    FieldUniforms u = fieldUniforms;
    vec2 q = fieldPoint(fieldUV, u);
    float aspect = u.phase.y;
    float t = u.phase.x;
    vec4 p0 = fieldParameters[0];
    vec4 p1 = fieldParameters[1];
    vec4 p2 = fieldParameters[2];
    vec4 c = fieldParameters[3];
    float c4 = fieldParameters[4].x;
    float intensity = p0.x, width = p0.y, halo = p0.z, breath = p0.w;
    float waves = p1.x, waveCycles = p1.y, breathCycles = p1.z, flareCycles = p1.w;
    float flareU = p2.x, flareWidth = p2.y, flare = p2.z;

    float x = q.x / aspect;
    float across = x + 0.5;
    float limb = (((c4 * x + c.w) * x + c.z) * x + c.y) * x + c.x - 0.5;
    float slope = (c.y + 2.0 * c.z * x + 3.0 * c.w * x * x + 4.0 * c4 * x * x * x) / aspect;
    float d = (q.y - limb) / sqrt(1.0 + slope * slope);
    vec4 frame = fieldParameters[32];
    float psi = frame.x;

    float wave = 0.5 + 0.5 * cos(11.0 * across - t * waveCycles + psi);
    float secondary = 0.5 + 0.5 * sin(19.0 * across + t * (waveCycles + 1.0) + 0.7 * psi);
    float travelling = mix(1.0, 0.16 + 0.84 * (0.78 * wave * wave + 0.22 * secondary), waves);
    float breathing = frame.y;

    float shellX = d / width;
    float shell = exp(-shellX * shellX);
    float haloX = (d + 0.8 * width) / (3.2 * width);
    float density = (shell + exp(-haloX * haloX) * halo) * intensity * travelling * breathing;
    float hue = clamp(0.22 + 0.38 * (-d / (3.0 * width)) + 0.08 * secondary, 0.0, 1.0);
    vec3 colour = clamp(fieldPalette(hue, u), 0.0, 1.0) * density;

    vec2 s = vec2((across - flareU) * aspect, d + 0.3 * width);
    float flareTerm = exp(-dot(s, s) / (flareWidth * flareWidth));
    vec3 warm = fieldWorking(fieldDecode(vec3(1.0, 0.65, 0.25)), u);
    colour += warm * flareTerm * flare * intensity * frame.z;

    colour = clamp(colour, 0.0, 1.0);
    float alpha = max(colour.r, max(colour.g, colour.b));
    if (u.phase.z < 0.5) {
        colour += fieldWorking(fieldDecode(u.ground.rgb), u) * (1.0 - alpha);
        alpha = 1.0;
    }
    fieldOutput = vec4(clamp(colour, vec3(0.0), vec3(alpha)), alpha);
}
#endif
)";

    struct Parameters {
        std::array<float, 5> curve{};  // limb polynomial, ascending coefficients c0 ... c4
        float intensity = 0;
        float width = 0;
        float halo = 0;
        float breath = 0;
        float waves = 0;
        float waveCycles = 0;
        float breathCycles = 0;
        float flareCycles = 0;
        float flareU = 0;
        float flareWidth = 0;
        float flare = 0;

        explicit Parameters(const SceneNode& node);
        UniformBlock packed() const;
    };
};

}  // namespace zorvik
