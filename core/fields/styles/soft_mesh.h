#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/fields/v2_field_style.h"

namespace zorvik {

extern const V2FieldCpuForm softMeshCpuForm;
void softMeshFrameValues(const FieldUniforms& uniforms, std::span<const FieldVector> parameters,
                         std::span<FieldVector> out);

// "softMesh": four or five large soft turning glows side by side, each tinted from its own place
// in the palette and ringed by a faint rim.
struct SoftMesh : FieldStyleDefaults<SoftMesh> {
    static constexpr std::string_view name = "softMesh";
    static constexpr std::string_view formsFunction = "softMeshForms";
    static constexpr const V2FieldCpuForm* cpu = &softMeshCpuForm;
    static constexpr FieldFrameValues frameValues = &softMeshFrameValues;
    // Block: (forms, softness, drift, rim), then (harmonic, 0, 0, 0) per form. Per frame, three
    // vectors a glow: (centre, cos ρ, sin ρ), (radii, a, 0), (tint, 0).
    static constexpr std::string_view source = R"(#ifdef ZORVIK_FRAGMENT
void softMeshForms() {
    FieldUniforms u = fieldUniforms;
    vec2 q = fieldPoint(fieldUV, u);
    float aspect = u.phase.y;
    int n = int(fieldParameters[0].x);
    float softness = fieldParameters[0].y;
    float rim = fieldParameters[0].w;
    vec3 colour = fieldWorking(fieldDecode(u.ground.rgb), u);
    for (int i = 0; i < n; ++i) {
        // The glow's centre, turn, radii, angle and tint, the same for every pixel of the frame.
        vec4 placed = fieldParameters[32 + 3 * i];
        vec4 shape = fieldParameters[33 + 3 * i];
        vec3 tint = fieldParameters[34 + 3 * i].rgb;
        vec2 d = q - placed.xy;
        d = vec2(placed.z * d.x - placed.w * d.y, placed.w * d.x + placed.z * d.y);
        float r = length(d / shape.xy);
        float glow = exp(-r * r / (0.8 + softness));
        float e = (r - 0.94) / 0.24;
        float ring = exp(-e * e) * rim * (0.5 + 0.5 * cos(shape.z + 2.0 * d.x));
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
