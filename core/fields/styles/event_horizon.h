#pragma once

#include <cstdint>
#include <string_view>

#include "core/fields/v2_field_style.h"

namespace zorvik {

extern const V2FieldCpuForm eventHorizonCpuForm;
void eventHorizonFrameValues(const FieldUniforms& uniforms, std::span<const FieldVector> parameters,
                             std::span<FieldVector> out);

// "eventHorizon": a black hole seen nearly edge-on: shadow, photon ring, a tilted accretion disk
// brighter on its approaching side, two lensed arcs, a scattering haze and lensed stars.
struct EventHorizon : FieldStyleDefaults<EventHorizon> {
    static constexpr std::string_view name = "eventHorizon";
    static constexpr std::string_view formsFunction = "eventHorizonForms";
    static constexpr const V2FieldCpuForm* cpu = &eventHorizonCpuForm;
    static constexpr FieldFrameValues frameValues = &eventHorizonFrameValues;
    // Block: (radius, diskSpan, inclination, lensWidth), (exposure, doppler, glow,
    // stars), (wobble, ringWidth, streamContrast, breath), (streamCycles, breathCycles,
    // wobbleCycles, skyGrain), (centerU, centerV, tilt in radians, turbulence). Per frame:
    // (breathing, wobble, fast and slow stream turns), (the three knots' turns, grain offset),
    // (cos, sin of the haze noise's turn, cos, sin of the tilt).
    static constexpr std::string_view source = R"(float horizonSquare(float x) { return x * x; }

// Plasma streaming around its orbit: long streaks along it, irregular lanes across it.
float horizonStream(float radial, float angle, float turn, uint seed, float turbulence) {
    float a = angle + turn;
    vec2 o = vec2(cos(a), sin(a));
    float broad = fieldNoise(2.4 * o + vec2(9.0 * radial, 3.1 * radial), seed);
    float warped = radial + (broad - 0.5) * 0.045 * turbulence;
    float coarse = fieldNoise(4.0 * o + vec2(27.0 * warped, 8.7 * warped), seed ^ 71u);
    float fine = fieldNoise(8.3 * o + vec2(69.0 * warped, 17.1 * warped), seed ^ 139u);
    float wisps = fieldNoise(15.7 * o + vec2(141.0 * warped, 29.0 * warped), seed ^ 283u);
    float density = 0.47 * broad + 0.30 * coarse + 0.16 * fine + 0.07 * wisps;
    float lanes = smoothstep(0.20, 0.74, density);
    return 0.055 + 1.6 * lanes * lanes;
}

// Fast plasma near the inner edge, slow plasma outside, and three soft knots on their orbits.
float horizonPlasma(float rho, float angle, float inner, float extent, uint seed) {
    float streamContrast = fieldParameters[2].z;
    float turbulence = fieldParameters[4].w;
    vec4 turns = fieldParameters[32];
    vec4 knots = fieldParameters[33];
    float radial = max(rho - inner, 0.0) / max(extent - inner, 0.1);
    float fast = horizonStream(radial, angle, turns.z, seed, turbulence);
    float slow = horizonStream(radial, angle, turns.w, seed ^ 827u, turbulence);
    float density = mix(fast, slow, smoothstep(0.06, 0.62, radial));
    for (int i = 0; i < 3; ++i) {
        float k = float(i);
        float orbit = inner + (0.055 + 0.19 * k) * (extent - inner);
        float a = angle + knots[i];
        float dr = (rho - orbit) / (0.045 + 0.033 * k);
        density += (0.85 - 0.16 * k) * exp(-dr * dr - 6.0 * (1.0 - cos(a)));
    }
    return mix(0.55, density, streamContrast);
}

vec3 horizonEmission(float strength, float radialHeat, float approaching, FieldUniforms u) {
    float heat = clamp(0.045 + 0.53 * radialHeat + 0.36 * approaching, 0.0, 1.0);
    return clamp(fieldPalette(heat, u), 0.0, 1.0) * strength;
}

#ifdef ZORVIK_FRAGMENT
void eventHorizonForms() {
    FieldUniforms u = fieldUniforms;
    vec2 V = fieldPoint(fieldUV, u);
    float aspect = u.phase.y;
    float phi = u.phase.x;
    uint seed = floatBitsToUint(u.options.x);
    vec4 p0 = fieldParameters[0];
    vec4 p1 = fieldParameters[1];
    vec4 p2 = fieldParameters[2];
    vec4 p3 = fieldParameters[3];
    vec4 p4 = fieldParameters[4];
    float radius = p0.x, diskSpan = p0.y, inclination = p0.z, lensWidth = p0.w;
    float exposure = p1.x, doppler = p1.y, glow = p1.z, stars = p1.w;
    float wobble = p2.x, ringWidth = p2.y, breath = p2.w;
    float breathCycles = p3.y, wobbleCycles = p3.z, skyGrain = p3.w;
    float centerU = p4.x, centerV = p4.y;
    vec4 f0 = fieldParameters[32];
    vec4 f1 = fieldParameters[33];
    vec4 f2 = fieldParameters[34];

    vec2 offset = V - vec2((centerU - 0.5) * aspect, centerV - 0.5);
    float c = f2.z, s = f2.w;
    vec2 q = vec2(c * offset.x + s * offset.y, -s * offset.x + c * offset.y);
    float r = length(q);

    // The shadow is exactly black; the derivative is taken before any fragment leaves.
    float aa = max(fwidth(r), 0.00015);
    float outside = smoothstep(radius, radius + aa, r);
    if (outside <= 0.0) {
        fieldOutput = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }

    float extent = diskSpan * aspect / (2.0 * c);
    float inner = 1.055 * radius;
    float breathing = f0.x;
    float wob = f0.y;
    float approaching = 0.5 - 0.5 * tanh(q.x / (1.2 * radius));
    float boost = 1.0 + doppler * (2.0 * approaching - 1.0);

    // Static stars, pushed outward near the shadow as a lens would.
    vec2 sky = offset * (1.0 - 0.085 * exp(-max(r - radius, 0.0) / (0.75 * radius)));
    vec2 g = 29.0 * sky;
    uvec2 cell = uvec2(ivec2(floor(g)));
    vec2 delta = fract(g) - (0.2 + 0.6 * vec2(fieldRandom(cell, seed ^ 19u), fieldRandom(cell, seed ^ 71u)));
    float star = exp(-dot(delta, delta) / 0.0018) * step(0.963, fieldRandom(cell, seed ^ 311u)) * stars * 0.065;
    vec3 base = fieldWorking(fieldDecode(u.ground.rgb), u) + vec3(0.72, 0.82, 1.0) * star;

    vec3 low = clamp(fieldPalette(0.0, u), 0.0, 1.0);
    vec3 warm = clamp(fieldPalette(0.35, u), 0.0, 1.0);
    vec3 hot = clamp(fieldPalette(1.0, u), 0.0, 1.0);

    // The disk seen directly, in its own tilted plane.
    vec2 plane = vec2(q.x, q.y / inclination);
    float rho = length(plane);
    float theta = atan(plane.y, plane.x);
    float direct = smoothstep(0.84 * inner, 1.15 * inner, rho) * (1.0 - smoothstep(0.79 * extent, extent, rho));
    float heat = pow(clamp(inner / max(rho, inner), 0.0, 1.0), 0.90);
    float disk = direct * horizonPlasma(rho, theta, inner, extent, seed) * pow(max(heat, 0.001), 0.68) * boost *
                 exposure;
    vec3 radiance = horizonEmission(disk, heat, approaching, u);

    // The far side of the disk, lensed into a broad upper and a thin detached lower arc.
    float upper = 1.0 - smoothstep(-0.012, 0.012, q.y);
    float arcRadius = mix(1.24 * radius, 1.43 * radius + wob, upper);
    float lr = length(vec2(q.x, q.y / mix(0.98, 1.05, upper)));
    float width = lensWidth * mix(0.38, 1.0, upper);
    float d = (lr - arcRadius) / width;
    float arcMaterial = horizonPlasma(inner + 0.65 * max(lr - radius, 0.0), atan(q.y, q.x), inner, extent, seed);
    float arc = exp(-d * d) * arcMaterial * mix(0.92, 1.8, upper) * boost * exposure;
    radiance += horizonEmission(arc, 0.91, approaching, u);

    float haze = exp(-0.5 * horizonSquare(q.y / 0.245) - 0.5 * horizonSquare(q.x / (0.73 * extent)));
    float cloud = fieldNoise(3.4 * q + 0.45 * f2.xy, seed ^ 593u);
    float arcGlow = exp(-horizonSquare((lr - arcRadius) / (3.2 * lensWidth)));
    radiance += mix(low, warm, 0.30) * glow * breathing *
                (haze * (0.15 + 0.22 * cloud) + arcGlow * arcMaterial * 0.21 * boost);

    vec3 colour = base + 1.0 - exp(-max(radiance, 0.0));
    float rd = (r - radius - 0.0016) / max(ringWidth, 0.7 * aa);
    colour += hot * exp(-rd * rd) * (0.62 + 0.24 * approaching);
    colour *= 1.0 - 0.16 * smoothstep(0.28, 0.85, length(vec2(V.x / aspect, V.y)));

    // The style's own static grain, which also lifts every encoded channel to its floor.
    float rank = fract(dot(floor(gl_FragCoord.xy), vec2(0.754877666, 0.569840296)) +
                       f1.w);
    vec3 e = fieldEncode(clamp(colour, 0.0, 1.0));
    e = max(e, vec3(skyGrain)) + (2.0 * rank - 1.0) * skyGrain;
    fieldOutput = vec4(fieldDecode(clamp(e, 0.0, 1.0)) * outside, 1.0);
}
#endif
)";

    struct Parameters {
        double radius = 0;
        double diskSpan = 0;
        double inclination = 0;
        double lensWidth = 0;
        double exposure = 0;
        double doppler = 0;
        double glow = 0;
        double stars = 0;
        double wobble = 0;
        double ringWidth = 0;
        double streamContrast = 0;
        double breath = 0;
        double skyGrain = 0;
        double centerU = 0;
        double centerV = 0;
        double tiltDegrees = 0;
        double turbulence = 0;
        std::int64_t streamCycles = 0;
        std::int64_t breathCycles = 0;
        std::int64_t wobbleCycles = 0;

        explicit Parameters(const SceneNode& node);
        UniformBlock packed() const;
    };
};

}  // namespace zorvik
