#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/fields/v2_field_style.h"

namespace zorvik {

// "softMesh": four or five large soft turning glows side by side, each tinted from its own place
// in the palette and ringed by a faint rim.
struct SoftMesh : FieldStyleDefaults<SoftMesh> {
    static constexpr std::string_view name = "softMesh";
    static constexpr std::string_view formsFunction = "softMeshForms";
    // Block: (forms, softness, drift, rim), then (harmonic, 0, 0, 0) per form.
    static constexpr std::string_view source = R"(#ifdef ZORVIK_FRAGMENT
void softMeshForms() {
    FieldUniforms u = fieldUniforms;
    vec2 q = fieldPoint(fieldUV, u);
    uint seed = floatBitsToUint(u.options.x);
    float phi = u.phase.x;
    float aspect = u.phase.y;
    int n = int(fieldParameters[0].x);
    float softness = fieldParameters[0].y;
    float drift = fieldParameters[0].z;
    float rim = fieldParameters[0].w;
    float s = max(1.0, float(n - 1));
    vec3 colour = fieldWorking(fieldDecode(u.ground.rgb), u);
    for (int i = 0; i < n; ++i) {
        float h = fieldRandom(uvec2(uint(i), 17u), seed);
        float psi = 6.28318530718 * h;
        float a = phi * fieldParameters[1 + i].x + psi;
        vec2 centre = vec2((float(i) / s - 0.5) * aspect * 0.9, 0.21 * sin(1.7 * psi));
        centre += drift * vec2(cos(a), sin(a + psi));
        vec2 d = q - centre;
        float rho = 0.45 * sin(a + 0.7);
        d = vec2(cos(rho) * d.x - sin(rho) * d.y, sin(rho) * d.x + cos(rho) * d.y);
        vec2 radii = vec2(0.36 + 0.14 * h, 0.27 + 0.10 * h);
        float r = length(d / radii);
        float glow = exp(-r * r / (0.8 + softness));
        vec3 tint = fieldPalette(clamp(float(i) / s + 0.065 * sin(a), 0.0, 1.0), u);
        float e = (r - 0.94) / 0.24;
        float ring = exp(-e * e) * rim * (0.5 + 0.5 * cos(a + 2.0 * d.x));
        colour += tint * (0.26 * glow + 0.12 * ring);
    }
    colour *= 1.0 - 0.20 * smoothstep(0.15, 1.25, length(vec2(q.x / aspect, q.y)));
    fieldOutput = vec4(clamp(colour, 0.0, 1.0), 1.0);
}
#endif
)";

    struct Parameters {
        std::int64_t forms = 0;
        double softness = 0;
        double drift = 0;
        double rim = 0;
        std::vector<std::int64_t> harmonics;  // one per form

        explicit Parameters(const SceneNode& node);
        UniformBlock packed() const;
    };
};

}  // namespace zorvik
