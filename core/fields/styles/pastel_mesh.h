#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/fields/v2_field_style.h"

namespace zorvik {

extern const V2FieldCpuForm pastelMeshCpuForm;
void pastelMeshFrameValues(const FieldUniforms& uniforms, std::span<const FieldVector> parameters,
                           std::span<FieldVector> out);

// "pastelMesh": broad soft colour bodies on a light ground that orbit, breathe, turn and bend,
// laid over one another in a fixed order.
struct PastelMesh : FieldStyleDefaults<PastelMesh> {
    static constexpr std::string_view name = "pastelMesh";
    static constexpr std::string_view formsFunction = "pastelMeshForms";
    static constexpr const V2FieldCpuForm* cpu = &pastelMeshCpuForm;
    static constexpr FieldFrameValues frameValues = &pastelMeshFrameValues;
    // Block: (forms, radius, opacity, drift), (morph, colorSlide, depth, vignette), then
    // (harmonic, 0, 0, 0) per form. Later forms lie on top; the output is always opaque. Per
    // frame: (centre, radius, a) per form from vector 0, (cos θ, sin θ, stretch) per form from
    // vector 6, and the forms' own phases ψ in vectors 12 and 13.
    static constexpr std::string_view source = R"(#ifdef ZORVIK_FRAGMENT
void pastelMeshForms() {
    const float places[6] = float[6](0.0, 0.5, 1.0, 0.0, 0.5, 1.0);
    FieldUniforms u = fieldUniforms;
    vec2 q = fieldPoint(fieldUV, u);
    float aspect = u.phase.y;
    vec4 p0 = fieldParameters[0];
    vec4 p1 = fieldParameters[1];
    int forms = int(p0.x);
    float opacity = p0.z;
    float morph = p1.x, colorSlide = p1.y, depth = p1.z, vignette = p1.w;

    vec3 ground = fieldWorking(fieldDecode(u.ground.rgb), u);
    vec3 colour = ground;
    for (int i = 0; i < forms; ++i) {
        // The body's centre, size, angle, turn and stretch, the same for every pixel of the frame.
        vec4 placed = fieldParameters[32 + i];
        vec4 turn = fieldParameters[38 + i];
        float psi = fieldParameters[44 + i / 4][i % 4];
        float a = placed.w;
        vec2 d = (q - placed.xy) / placed.z;
        d = vec2(turn.x * d.x - turn.y * d.y, turn.y * d.x + turn.x * d.y);
        d *= turn.zw;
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
