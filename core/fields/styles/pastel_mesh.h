#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/fields/v2_field_style.h"

namespace zorvik {

// "pastelMesh": broad soft colour bodies on a light ground that orbit, breathe, turn and bend,
// laid over one another in a fixed order.
struct PastelMesh : FieldStyleDefaults<PastelMesh> {
    static constexpr std::string_view name = "pastelMesh";
    static constexpr std::string_view formsFunction = "pastelMeshForms";
    // Block: (forms, radius, opacity, drift), (morph, colorSlide, depth, vignette), then
    // (harmonic, 0, 0, 0) per form. Later forms lie on top; the output is always opaque.
    static constexpr std::string_view source = R"(#ifdef ZORVIK_FRAGMENT
void pastelMeshForms() {
    const vec2 anchors[6] = vec2[6](vec2(0.06, 0.74), vec2(0.35, 0.04), vec2(0.88, 0.24), vec2(0.70, 1.05),
                                    vec2(1.07, 0.67), vec2(-0.12, 0.12));
    const float places[6] = float[6](0.0, 0.5, 1.0, 0.0, 0.5, 1.0);
    const float factors[6] = float[6](1.12, 1.0, 1.18, 0.9, 0.82, 0.82);
    FieldUniforms u = fieldUniforms;
    vec2 q = fieldPoint(fieldUV, u);
    uint seed = floatBitsToUint(u.options.x);
    float phi = u.phase.x;
    float aspect = u.phase.y;
    vec4 p0 = fieldParameters[0];
    vec4 p1 = fieldParameters[1];
    int forms = int(p0.x);
    float radius = p0.y, opacity = p0.z, drift = p0.w;
    float morph = p1.x, colorSlide = p1.y, depth = p1.z, vignette = p1.w;

    vec3 ground = fieldWorking(fieldDecode(u.ground.rgb), u);
    vec3 colour = ground;
    for (int i = 0; i < forms; ++i) {
        float psi = 2.17 * float(i) + 0.65 * fieldRandom(uvec2(uint(i), 61u), seed);
        float a = phi * fieldParameters[2 + i].x + psi;
        vec2 centre = (anchors[i] - 0.5) * vec2(aspect, 1.0) + drift * aspect * vec2(sin(a), 0.55 * cos(a));
        float bodyRadius = radius * factors[i] * (1.0 + morph * 0.5 * sin(a + 1.1));
        vec2 d = (q - centre) / bodyRadius;
        float theta = 0.35 * sin(a + 0.7) + 0.72 * float(i);
        d = vec2(cos(theta) * d.x - sin(theta) * d.y, sin(theta) * d.x + cos(theta) * d.y);
        d *= vec2(0.82 + 0.10 * cos(a), 1.05 + 0.12 * sin(a));
        d += morph * vec2(sin(1.8 * d.y + a), sin(1.6 * d.x - a + psi));
        float w = exp(-2.2 * dot(d, d));
        float h = mix(colorSlide, 1.0 - colorSlide, places[i]) + colorSlide * sin(a + 0.65 * d.x + 0.4 * d.y);
        vec3 pigment = fieldPalette(h, u);
        float shade = 0.5 + 0.5 * sin(1.3 * d.x - 0.8 * d.y + a + 0.5);
        pigment = mix(pigment, ground, depth * shade);
        colour = mix(colour, pigment, w * opacity);
    }
    vec2 l = vec2(q.x / aspect, q.y) - vec2(-0.12, 0.16);
    float factor = 1.0 - vignette * (1.0 - exp(-3.0 * dot(l, l)));
    fieldOutput = vec4(clamp(colour * factor, 0.0, 1.0), 1.0);
}
#endif
)";

    struct Parameters {
        std::int64_t forms = 0;
        double radius = 0;
        double opacity = 0;
        double drift = 0;
        double morph = 0;
        double colorSlide = 0;
        double depth = 0;
        double vignette = 0;
        std::vector<std::int64_t> harmonics;  // one per form

        explicit Parameters(const SceneNode& node);
        UniformBlock packed() const;
    };
};

}  // namespace zorvik
