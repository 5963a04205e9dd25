#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/fields/v2_field_style.h"

namespace zorvik {

extern const V2FieldCpuForm darkChromeWavesCpuForm;
void darkChromeWavesFrameValues(const FieldUniforms& uniforms, std::span<const FieldVector> parameters,
                                std::span<FieldVector> out);

// "darkChromeWaves": three to five dark polished sheets folding across the frame, each with a
// contact shadow at its lip and a broad softbox reflection; they never swap depth order.
struct DarkChromeWaves : FieldStyleDefaults<DarkChromeWaves> {
    static constexpr std::string_view name = "darkChromeWaves";
    static constexpr std::string_view formsFunction = "darkChromeWavesForms";
    static constexpr const V2FieldCpuForm* cpu = &darkChromeWavesCpuForm;
    static constexpr FieldFrameValues frameValues = &darkChromeWavesFrameValues;
    // Block: (sheets, foldWidth, wave, drift), (tilt, roughness, reflectionTravel,
    // exposure), (coolLight, warmLight, 0, 0), then (harmonic, 0, 0, 0) per sheet. Per frame:
    // (r, a, sin a, cos a), (lightY, 0, 0, 0) per sheet.
    static constexpr std::string_view source = R"(#ifdef ZORVIK_FRAGMENT
void darkChromeWavesForms() {
    FieldUniforms u = fieldUniforms;
    vec2 P = fieldPoint(fieldUV, u);
    float aspect = u.phase.y;
    vec4 p0 = fieldParameters[0];
    vec4 p1 = fieldParameters[1];
    vec4 p2 = fieldParameters[2];
    int sheets = int(p0.x);
    float foldWidth = p0.y, wave = p0.z, drift = p0.w;
    float tilt = p1.x, roughness = p1.y, reflectionTravel = p1.z, exposure = p1.w;
    float coolLight = p2.x, warmLight = p2.y;

    vec2 q = vec2(cos(tilt) * P.x - sin(tilt) * P.y, sin(tilt) * P.x + cos(tilt) * P.y);
    vec3 graphite = fieldPalette(0.0, u);
    vec3 tint = fieldPalette(0.5, u);
    vec3 silver = fieldPalette(1.0, u);
    vec3 warm = fieldWorking(fieldDecode(vec3(0.82, 0.53, 0.32)), u);
    vec3 colour = fieldWorking(fieldDecode(u.ground.rgb), u);

    // Adjacent ridges move by less than their spacing at every setting, so the sheets never
    // exchange depth order.
    float spacing = 1.24 / float(sheets - 1);
    float amplitude = min(1.0, 0.85 * spacing / (1.4 * wave + 2.0 * drift));
    for (int i = 0; i < sheets; ++i) {
        float L = float(i);
        vec4 f0 = fieldParameters[32 + 2 * i];
        float r = f0.x;
        float a = f0.y;

        float bend = 1.65 * q.x + 0.55 * L + 0.28 * f0.z;
        float secondary = 3.0 * q.x - 0.67 * L + 0.22 * f0.w;
        float sway = a + 0.55 * q.x;
        float ridge = -0.67 + L * spacing +
                      amplitude * (wave * (sin(bend) + 0.28 * cos(secondary)) + drift * sin(sway));
        float slope = amplitude * (wave * (1.65 * cos(bend) - 0.84 * sin(secondary)) + drift * 0.55 * cos(sway));

        float width = foldWidth * (0.91 + 0.14 * r + 0.08 * cos(a + q.x));
        float d = (q.y - ridge) / sqrt(1.0 + slope * slope);
        float across = d / width;

        float angle = -1.08 + 2.65 * clamp(across, 0.0, 1.0) + reflectionTravel * sin(a + 0.75 * q.x);
        vec3 normal = normalize(vec3(-slope * sin(angle), sin(angle), cos(angle)));
        vec3 R = reflect(vec3(0.0, 0.0, -1.0), normal);

        float lightY = fieldParameters[33 + 2 * i].x;
        float softness = 0.08 + 0.4 * roughness;
        float softbox = 1.0 - smoothstep(0.22, 0.22 + softness, abs(R.y - lightY));
        // The weaker strip reflected beyond the unlit studio horizon.
        float strip = (R.y - 0.65) / (0.18 + 0.4 * roughness);
        softbox += 0.24 * exp(-strip * strip);
        float fall = (q.x + 0.25) / 1.25;
        softbox *= 0.55 + 0.45 * exp(-fall * fall);

        float face = smoothstep(0.025, 0.17, across) * (1.0 - smoothstep(0.67, 1.12, across));
        float band = (across - 0.58) / 0.27;
        float cool = exp(-band * band) * (0.6 + 0.4 * sin(q.x + 0.8));
        float lip = (across - 0.78) / 0.24;
        float side = (q.x + 0.55) / 0.9;
        float counter = exp(-lip * lip) * exp(-side * side);
        vec3 sheet = graphite * (0.075 + 0.15 * face) + silver * softbox * face * 0.92 + tint * cool * coolLight +
                     warm * counter * warmLight;

        // Depth comes from the contact shadow and the cover, not from additive rims.
        float shade = (d + 0.005) / 0.07;
        colour *= 1.0 - 0.55 * exp(-shade * shade);
        colour = mix(colour, sheet * exposure, smoothstep(-0.008, 0.012, d));
    }

    colour *= 1.0 - 0.24 * smoothstep(0.2, 0.74, length(vec2(P.x / aspect, P.y)));
    fieldOutput = vec4(clamp(colour, 0.0, 1.0), 1.0);
}
#endif
)";

    struct Parameters {
        std::int64_t sheets = 0;
        double foldWidth = 0;
        double wave = 0;
        double drift = 0;
        double tilt = 0;
        double roughness = 0;
        double reflectionTravel = 0;
        double exposure = 0;
        double coolLight = 0;
        double warmLight = 0;
        std::vector<std::int64_t> harmonics;  // one per sheet

        explicit Parameters(const SceneNode& node);
        UniformBlock packed() const;
    };
};

}  // namespace zorvik
