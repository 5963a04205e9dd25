#pragma once

#include <cstdint>
#include <string_view>

#include "core/fields/v2_field_style.h"

namespace zorvik {

extern const V2FieldCpuForm contourFlowCpuForm;
void contourFlowFrameValues(const FieldUniforms& uniforms, std::span<const FieldVector> parameters,
                            std::span<FieldVector> out);

// "contourFlow": evenly spaced contour lines over a fixed terrain of hills and a valley, carried
// by a breathing invertible warp and lit by a travelling light.
struct ContourFlow : FieldStyleDefaults<ContourFlow> {
    static constexpr std::string_view name = "contourFlow";
    static constexpr std::string_view formsFunction = "contourFlowForms";
    static constexpr const V2FieldCpuForm* cpu = &contourFlowCpuForm;
    static constexpr FieldFrameValues frameValues = &contourFlowFrameValues;
    // Block: (levels, lineHalfWidth, lineStrength, exposure), (drift, morph, glow,
    // lightContrast), (tilt, vignette, terrainCycles, lightCycles). Per frame: (a, drift offset,
    // 0), then per hill (centre, cos θ, sin θ), (radii, height, 0).
    static constexpr std::string_view source = R"(// The terrain's carrier: a drift on a circle plus a gentle breathing warp, both turning
// `terrainCycles` times per loop.
vec2 contourWarp(vec2 q) {
    float morph = fieldParameters[1].y;
    vec4 frame = fieldParameters[32];
    float a = frame.x;
    return q + frame.yz + morph * 0.35 * vec2(sin(2.2 * q.y + a + 0.4), cos(1.8 * q.x - a));
}

// Height and its analytic gradient with respect to the unwarped point (x: height, yz: gradient).
vec3 contourTerrain(vec2 q) {
    float morph = fieldParameters[1].y;
    float a = fieldParameters[32].x;
    float jxy = morph * 0.77 * cos(2.2 * q.y + a + 0.4);
    float jyx = -morph * 0.63 * sin(1.8 * q.x - a);
    q = contourWarp(q);

    float h = 0.0;
    vec2 gradient = vec2(0.0);
    for (int k = 0; k < 5; ++k) {
        vec4 placed = fieldParameters[33 + 2 * k];
        vec4 shape = fieldParameters[34 + 2 * k];
        vec2 d = q - placed.xy;
        float ct = placed.z, st = placed.w;
        vec2 r = vec2(ct * d.x - st * d.y, st * d.x + ct * d.y);
        vec2 R = shape.xy;
        vec2 v = r / R;
        float hill = shape.z * exp(-0.85 * dot(v, v));
        h += hill;
        vec2 g = -1.7 * hill * r / (R * R);
        gradient += vec2(ct * g.x + st * g.y, -st * g.x + ct * g.y);
    }
    float valley = 3.8 * q.x + 2.3 * q.y;
    h += 0.13 * sin(valley);
    gradient += 0.13 * cos(valley) * vec2(3.8, 2.3);
    return vec3(h, gradient.x + jyx * gradient.y, jxy * gradient.x + gradient.y);
}

#ifdef ZORVIK_FRAGMENT
void contourFlowForms() {
    FieldUniforms u = fieldUniforms;
    vec2 q = fieldPoint(fieldUV, u);
    float phi = u.phase.x;
    float aspect = u.phase.y;
    vec4 p0 = fieldParameters[0];
    vec4 p1 = fieldParameters[1];
    vec4 p2 = fieldParameters[2];
    float levels = p0.x, lineHalfWidth = p0.y, lineStrength = p0.z, exposure = p0.w;
    float glow = p1.z, lightContrast = p1.w;
    float vignette = p2.y, lightCycles = p2.w;

    vec3 terrainAt = contourTerrain(q);
    float h = terrainAt.x;
    vec2 g = terrainAt.yz;
    float level = h * levels;

    // Distance to the nearest contour in pixels of the forms target: the gradient is analytic,
    // only the size of a pixel comes from the screen-space derivative.
    vec2 G = g * levels * abs(dFdy(q.y));
    float footprint = max(length(G), 0.00001);
    float toLine = abs(fract(level + 0.5) - 0.5) / footprint;

    float halfWidth = max(0.5, lineHalfWidth * u.domain.w / 1440.0);
    float steep = length(g);
    float line = 1.0 - smoothstep(max(0.0, halfWidth - 0.6), halfWidth + 0.6, toLine);
    line *= smoothstep(0.12, 0.38, steep);
    // Contours closer than a line width settle at their average coverage instead of flickering.
    float duty = clamp(2.0 * halfWidth * footprint, 0.0, 1.0);
    line = mix(line, duty, smoothstep(0.35, 0.8, duty));

    float wave = 0.5 + 0.5 * sin(3.6 * q.x - 2.5 * q.y - phi * lightCycles);
    float light = mix(0.45, 0.14 + 0.86 * wave * wave, lightContrast / 1.2);
    float shading = 0.045 + 0.955 * light;
    float terrain = smoothstep(0.05, 0.95, h);

    float hue = clamp(0.5 + 0.42 * q.x + 0.12 * sin(phi + 2.0 * q.y), 0.0, 1.0);
    vec3 tint = fieldPalette(hue, u);
    vec3 ground = fieldWorking(fieldDecode(u.ground.rgb), u);
    vec3 body = tint * (0.004 + 0.19 * terrain * shading) * exposure +
                tint * glow * 0.055 * smoothstep(0.5, 2.2, steep) * light;
    vec3 silver = fieldPalette(clamp(hue + 0.10, 0.0, 1.0), u) * 0.36;
    vec3 colour = ground + body + silver * line * lineStrength * (0.48 + 0.52 * light);

    colour *= 1.0 - vignette * smoothstep(0.18, 0.72, length(vec2(q.x / aspect, q.y)));
    fieldOutput = vec4(clamp(colour, 0.0, 1.0), 1.0);
}
#endif
)";

    struct Parameters {
        std::int64_t levels = 0;
        double lineHalfWidth = 0;
        double lineStrength = 0;
        double exposure = 0;
        double drift = 0;
        double morph = 0;
        double glow = 0;
        double lightContrast = 0;
        double tilt = 0;
        double vignette = 0;
        std::int64_t terrainCycles = 0;
        std::int64_t lightCycles = 0;

        explicit Parameters(const SceneNode& node);
        UniformBlock packed() const;
    };
};

}  // namespace zorvik
