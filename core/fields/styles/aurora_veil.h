#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/fields/v2_field_style.h"

namespace zorvik {

extern const V2FieldCpuForm auroraVeilCpuForm;
void auroraVeilFrameValues(const FieldUniforms& uniforms, std::span<const FieldVector> parameters,
                           std::span<FieldVector> out);

// "auroraVeil": two or three layered aurora curtains with rising ray columns over sparse stars.
struct AuroraVeil : FieldStyleDefaults<AuroraVeil> {
    static constexpr std::string_view name = "auroraVeil";
    static constexpr std::string_view formsFunction = "auroraVeilForms";
    static constexpr const V2FieldCpuForm* cpu = &auroraVeilCpuForm;
    static constexpr FieldFrameValues frameValues = &auroraVeilFrameValues;
    // Block: (curtains, intensity, height, altitude), (drift, folds, rays, stars), then
    // (harmonic, 0, 0, 0) per curtain. Per frame, two vectors per curtain: (ψ, a, sway, sin a),
    // (cos a, sin 2a, cos φh, sin φh).
    static constexpr std::string_view source = R"(#ifdef ZORVIK_FRAGMENT
void auroraVeilForms() {
    FieldUniforms u = fieldUniforms;
    vec2 q = fieldPoint(fieldUV, u);
    uint seed = floatBitsToUint(u.options.x);
    float phi = u.phase.x;
    vec4 p0 = fieldParameters[0];
    vec4 p1 = fieldParameters[1];
    int curtains = int(p0.x);
    float intensity = p0.y, height = p0.z, altitude = p0.w;
    float drift = p1.x, folds = p1.y, rays = p1.z, stars = p1.w;

    vec3 colour = vec3(0.0);
    float coverage = 0.0;
    if (u.phase.z < 0.5) {
        colour = fieldWorking(fieldDecode(u.ground.rgb), u);
        coverage = 1.0;
    }

    // Sparse static stars, one candidate per cell.
    vec2 g = 22.0 * q;
    uvec2 c = uvec2(ivec2(floor(g)));
    vec2 s = fract(g) - (0.18 + 0.64 * vec2(fieldRandom(c, seed ^ 17u), fieldRandom(c, seed ^ 91u)));
    float star = exp(-dot(s, s) / 0.0025) * step(0.956, fieldRandom(c, seed ^ 313u)) * stars * 0.045;
    colour += star * vec3(0.66, 0.78, 1.0);
    coverage = max(coverage, star);

    vec3 fringeColour = clamp(fieldPalette(1.0, u), 0.0, 1.0);
    for (int i = 0; i < curtains; ++i) {
        float L = float(i);
        vec4 f0 = fieldParameters[32 + 2 * i];
        vec4 f1 = fieldParameters[33 + 2 * i];
        float psi = f0.x;
        float a = f0.y;

        float x = q.x + f0.z;
        float bend = sin(3.1 * x + psi + 0.32 * f0.w);
        float folded = x + 0.13 * sin(4.2 * x + psi - 0.7 * f0.w);
        float hem = -0.14 + 0.14 * L - altitude + 0.10 * bend + 0.07 * sin(5.6 * folded + psi + 0.55 * f1.x) +
                    folds * 0.035 * sin(11.0 * folded + psi - 0.5 * f1.y);
        hem += 0.035 * sin(a + 2.4 * x);
        float d = hem - q.y;
        float above = max(d, 0.0);

        float reach = height * (0.80 + 0.18 * sin(3.3 * x + psi - a));
        float base = smoothstep(-0.048, 0.035, d);
        float upper = smoothstep(0.0, 0.85 * reach, above);

        float rayX = folded + 0.075 * d * sin(2.7 * x + psi);
        float coarse = fieldNoise(vec2(19.0 * rayX, 7.1 * L) + 0.65 * f1.zw, seed + 43u * uint(i));
        float fine = fieldNoise(vec2(59.0 * rayX, 11.3 * L) + 0.4 * f1.zw, seed + 131u * uint(i));
        float ray = clamp(0.65 * coarse + 0.35 * fine, 0.0, 1.0);

        float column = exp(-above / (reach * (0.13 + 0.64 * ray * ray)));
        float body = base * mix(exp(-above / (0.30 * reach)), column, rays);
        float striation = 1.0 + rays * (0.90 * (coarse - 0.5) + 0.50 * (fine - 0.5));

        float wave = 0.56 + 0.44 * cos(3.8 * x - 3.0 * phi + psi);
        float light = 0.23 + 0.77 * wave * wave;
        float sway = sin(1.65 * x + psi);
        float envelope = 0.60 + 0.40 * sway * sway;

        float density = body * striation * envelope * (0.42 + 0.29 * L) * intensity;
        float alpha = 1.0 - exp(-1.7 * density);
        float hue = clamp(0.06 + 0.19 * wave + 0.70 * upper + 0.05 * sin(2.1 * x + psi), 0.0, 1.0);
        vec3 emission = clamp(fieldPalette(hue, u), 0.0, 1.0) * (0.22 + 0.78 * light);

        float f = (d - 0.55 * reach) / (0.30 * reach);
        float fringe = exp(-f * f) * base * 0.055 * intensity * (0.55 + 0.45 * coarse);

        // Nearer curtains cover farther ones.
        float curtainAlpha = clamp(alpha + fringe * (1.0 - alpha), 0.0, 1.0);
        vec3 curtain = emission * alpha + fringeColour * fringe * (1.0 - alpha) * 0.42;
        colour = colour * (1.0 - curtainAlpha) + curtain;
        coverage = coverage * (1.0 - curtainAlpha) + curtainAlpha;
    }

    float v = 1.0 - 0.30 * smoothstep(0.18, 0.72, length(vec2(q.x / u.phase.y, q.y)));
    fieldOutput = vec4(clamp(colour * v, vec3(0.0), vec3(coverage)), coverage);
}
#endif
)";

    struct Parameters {
        std::int64_t curtains = 0;
        double intensity = 0;
        double height = 0;
        double altitude = 0;
        double drift = 0;
        double folds = 0;
        double rays = 0;
        double stars = 0;
        std::vector<std::int64_t> harmonics;  // one per curtain

        explicit Parameters(const SceneNode& node);
        UniformBlock packed() const;
    };
};

}  // namespace zorvik
