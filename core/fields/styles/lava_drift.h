#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/fields/v2_field_style.h"

namespace zorvik {

extern const V2FieldCpuForm lavaDriftCpuForm;
void lavaDriftFrameValues(const FieldUniforms& uniforms, std::span<const FieldVector> parameters,
                          std::span<FieldVector> out);

// "lavaDrift": glowing glossy lava-lamp blobs that rise, settle, stretch and merge. Its own finish
// turns the grain into per-channel grain away from the lava's skin.
struct LavaDrift : FieldStyleDefaults<LavaDrift> {
    static constexpr std::string_view name = "lavaDrift";
    static constexpr std::string_view formsFunction = "lavaDriftForms";
    static constexpr std::string_view finishFunction = "lavaDriftFinish";
    static constexpr const V2FieldCpuForm* cpu = &lavaDriftCpuForm;
    static constexpr FieldFrameValues frameValues = &lavaDriftFrameValues;
    // Block: (blobs, radius, rise, drift), (stretch, softness, heat, depth),
    // (highlight r, g, b, sheen), then (harmonic, 0, 0, 0) per blob. The finish reads it too. Per
    // frame: (centre, axes) and (cos θ, sin θ, 0, 0) per blob, then fieldPalette(1),
    // fieldPalette(0.48) and the working highlight at 12, 13 and 14.
    static constexpr std::string_view source = R"(
// The blobs' summed density at a point, its gradient, and the two largest single contributions.
struct LavaDensity {
    float value;
    vec2 gradient;
    float strongest;
    float second;
};

LavaDensity lavaDensity(vec2 q, FieldUniforms u) {
    int blobs = int(fieldParameters[0].x);
    LavaDensity density = LavaDensity(0.0, vec2(0.0), 0.0, 0.0);
    for (int i = 0; i < blobs; ++i) {
        // The blob's centre and axes, and the cosine and sine of its tilt, for this frame.
        vec4 placed = fieldParameters[32 + 2 * i];
        vec2 turn = fieldParameters[33 + 2 * i].xy;
        float c = turn.x, s = turn.y;
        vec2 axes = placed.zw;
        vec2 delta = q - placed.xy;
        vec2 d = vec2(c * delta.x + s * delta.y, -s * delta.x + c * delta.y) / axes;
        float blob = exp(-1.45 * dot(d, d));
        vec2 g = -2.9 * blob * d / axes;
        density.value += blob;
        density.gradient += vec2(c * g.x - s * g.y, s * g.x + c * g.y);
        density.second = max(density.second, min(density.strongest, blob));
        density.strongest = max(density.strongest, blob);
    }
    return density;
}

// 1 inside the skin, 0 outside; 10 % to 90 % across `softness`.
float lavaCoverage(float distance, float softness) {
    float w = softness / 1.2167996;
    return 1.0 - smoothstep(-w, w, distance);
}

// Signed distance to the skin (the density level 0.48) through a gentle warp, negative inside;
// also the density and the gradient carried back through the warp.
float lavaSurface(vec2 p, FieldUniforms u, out LavaDensity density, out vec2 gradient) {
    float phi = u.phase.x;
    float wy = 5.0 * p.y + phi;
    float wx = 4.0 * p.x - 2.0 * phi;
    density = lavaDensity(p + vec2(0.012 * sin(wy), 0.009 * sin(wx)), u);
    gradient = vec2(density.gradient.x + 0.036 * cos(wx) * density.gradient.y,
                    density.gradient.y + 0.060 * cos(wy) * density.gradient.x);
    return (0.48 - density.value) / max(length(gradient), 2.0);
}

#ifdef ZORVIK_FRAGMENT
void lavaDriftForms() {
    FieldUniforms u = fieldUniforms;
    vec2 p = fieldPoint(fieldUV, u);
    float aspect = u.phase.y;
    float radius = fieldParameters[0].y;
    vec4 p1 = fieldParameters[1];
    vec4 p2 = fieldParameters[2];
    float softness = p1.y, heat = p1.z, depth = p1.w, sheen = p2.w;
    LavaDensity density;
    vec2 gradient;
    float distance = lavaSurface(p, u, density, gradient);
    float coverage = lavaCoverage(distance, softness);

    // The normal of a Gaussian volume: rounded on top, horizontal at the silhouette.
    float level = max(density.value, 0.48);
    float z = sqrt(max(log(level / 0.48) / 1.45, 0.0004));
    vec3 normal = normalize(vec3(-gradient * radius / (2.9 * level), z));
    float diffuse = clamp(dot(normal, normalize(vec3(-0.28, -0.66, 0.69))), 0.0, 1.0);
    float core = smoothstep(0.48, 1.32, density.value);
    float interior = smoothstep(0.0, 0.025, -distance);
    vec3 hue = fieldPalette(0.30 + 0.22 * interior + 0.40 * core, u);
    vec3 hot = fieldParameters[44].rgb;
    vec3 radiance = hue * (0.38 + 0.40 * diffuse + 0.56 * core) * heat + hot * 0.30 * core * core * heat;

    vec3 highlight = fieldParameters[46].rgb;
    vec3 halfway = normalize(normalize(vec3(-0.55, -0.60, 0.58)) + vec3(0.0, 0.0, 1.0));
    float s = max(dot(normal, halfway), 0.0);
    s *= s;
    s *= s;
    float specular = s * s;
    float f = clamp(1.0 - normal.z, 0.0, 1.0);
    float fresnel = f * f * f;
    radiance += mix(highlight, hue, 0.16) * sheen * (0.75 * specular + 0.065 * fresnel * diffuse) * interior;

    float e = (distance + 0.025) / 0.022;
    float rim = exp(-e * e) * smoothstep(0.0, 0.012, -distance) * (0.15 + 0.85 * max(-normal.y, 0.0));
    radiance += mix(hue, highlight, 0.35) * rim * 0.28;

    float neck = smoothstep(0.08, 0.27, density.second) * (1.0 - smoothstep(0.8, 1.4, density.value));
    radiance *= 1.0 - depth * neck * 0.36;
    vec3 material = 1.0 - exp(-radiance);

    bool opaque = u.phase.z < 0.5;
    vec3 colour = opaque ? fieldWorking(fieldDecode(u.ground.rgb), u) : vec3(0.0);
    float alpha = opaque ? 1.0 : 0.0;
    vec2 centred = vec2(p.x / aspect, p.y);
    float contactGlow = smoothstep(0.035, 0.22, density.second) * (1.0 - smoothstep(0.36, 0.65, density.value));
    float haze = 0.025 * exp(-2.2 * dot(centred, centred));
    float halo = (0.075 * smoothstep(0.015, 0.48, density.value) + 0.20 * contactGlow) * (1.0 - coverage);
    float atmosphere = clamp(haze + halo, 0.0, 1.0);
    colour = mix(colour, fieldParameters[45].rgb * 0.18, atmosphere);
    alpha += atmosphere * (1.0 - alpha);

    colour = mix(colour, material, coverage);
    alpha += coverage * (1.0 - alpha);
    colour *= 1.0 - 0.36 * smoothstep(0.18, 0.73, length(centred));
    fieldOutput = vec4(clamp(colour, vec3(0.0), vec3(alpha)), alpha);
}

// The common finish, except that away from the skin (beyond its soft edge and two forms pixels)
// the grain turns into independent grain per channel.
void lavaDriftFinishWith(bool full) {
    FieldUniforms u = fieldUniforms;
    FieldFinishParts parts = fieldFinishParts(full);
    LavaDensity density;
    vec2 gradient;
    float distance = lavaSurface(fieldPoint(fieldUV, u), u, density, gradient);
    float safeEdge = fieldParameters[1].y / 1.2167996 + 2.0 / float(textureSize(fieldForms, 0).y);
    float background = smoothstep(safeEdge, safeEdge + 0.015, distance);
    vec3 grain = vec3(parts.grain);
    if (background > 0.0) {
        uint s = floatBitsToUint(u.grain.y);
        vec3 isotropic = (vec3(fieldRandom(parts.pixel, s ^ 0x2b7e1516u), fieldRandom(parts.pixel, s ^ 0x9e3779b9u),
                               fieldRandom(parts.pixel, s ^ 0x85ebca6bu)) * 2.0 - 1.0) * u.grain.x;
        grain = mix(grain, u.grain.z * isotropic * parts.coverage, background);
    }
    fieldOutput = parts.inside ? vec4(clamp(parts.encoded + grain + parts.dither, 0.0, 1.0), 1.0) : vec4(0.0);
}

void lavaDriftFinish() { lavaDriftFinishWith(true); }
void lavaDriftFinishOpaque() { lavaDriftFinishWith(false); }
#endif
)";

    struct Parameters {
        std::int64_t blobs = 0;
        double radius = 0;
        double rise = 0;
        double drift = 0;
        double stretch = 0;
        double softness = 0;
        double heat = 0;
        double depth = 0;
        double sheen = 0;
        std::array<float, 3> highlight{};     // encoded RGB of reflections and rim
        std::vector<std::int64_t> harmonics;  // one per blob

        explicit Parameters(const SceneNode& node);
        UniformBlock packed() const;
    };
};

}  // namespace zorvik
