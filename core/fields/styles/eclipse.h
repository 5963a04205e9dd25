#pragma once

#include <cstdint>
#include <string_view>

#include "core/fields/v2_field_style.h"

namespace zorvik {

extern const V2FieldCpuForm eclipseCpuForm;
void eclipseFrameValues(const FieldUniforms& uniforms, std::span<const FieldVector> parameters,
                        std::span<FieldVector> out);

// "eclipse": a total solar eclipse: a black disk ringed by a corona, streamers and plumes, limb
// fringes, a travelling bead, faint dust and sparse stars.
struct Eclipse : FieldStyleDefaults<Eclipse> {
    static constexpr std::string_view name = "eclipse";
    static constexpr std::string_view formsFunction = "eclipseForms";
    static constexpr const V2FieldCpuForm* cpu = &eclipseCpuForm;
    static constexpr FieldFrameValues frameValues = &eclipseFrameValues;
    // Block: (centerX, centerY, radius, coronaWidth), (halo, intensity, arcContrast,
    // breath), (streamers, fringe, stars, rotationCycles), (breathCycles, streamerCycles, 0, 0),
    // (nebulosity, bead, fringeBias, beadCycles). Per frame: (ψ, sway, breathing, bead envelope),
    // (bead point, cos φh, sin φh) with h the streamer cycles, (cos φ, sin φ, cos 2φ, sin 2φ),
    // (φ·breathCycles, 2φ·rotationCycles, 0, 0).
    static constexpr std::string_view source = R"(// Noise on a circle of radius k around a fixed point, moved along the loop: no seam where the
// angle wraps.
// `turn` is (cos, sin) of the loop phase times the harmonic.
float eclipseAngularNoise(float theta, float k, vec2 turn, float orbit, uint seed) {
    return fieldNoise(k * vec2(cos(theta), sin(theta)) + vec2(13.7, 5.3) + orbit * turn, seed);
}

#ifdef ZORVIK_FRAGMENT
void eclipseForms() {
    FieldUniforms u = fieldUniforms;
    vec2 P = fieldPoint(fieldUV, u);
    float aspect = u.phase.y;
    float phi = u.phase.x;
    uint seed = floatBitsToUint(u.options.x);
    bool opaque = u.phase.z < 0.5;
    vec4 p0 = fieldParameters[0];
    vec4 p1 = fieldParameters[1];
    vec4 p2 = fieldParameters[2];
    vec4 p3 = fieldParameters[3];
    vec4 p4 = fieldParameters[4];
    float centerX = p0.x, centerY = p0.y, radius = p0.z, coronaWidth = p0.w;
    float halo = p1.x, intensity = p1.y, arcContrast = p1.z, breath = p1.w;
    float streamers = p2.x, fringe = p2.y, stars = p2.z, rotationCycles = p2.w;
    float breathCycles = p3.x, streamerCycles = p3.y;
    float nebulosity = p4.x, bead = p4.y, fringeBias = p4.z, beadCycles = p4.w;
    vec4 f0 = fieldParameters[32];
    vec4 f1 = fieldParameters[33];
    vec4 f2 = fieldParameters[34];
    vec4 f3 = fieldParameters[35];

    vec2 q = P - vec2(centerX - 0.5, centerY - 0.5) * vec2(aspect, 1.0);
    float r = length(q);
    float d = r - radius;
    float away = max(d, 0.0);
    float angle = atan(q.y, q.x);
    float psi = f0.x;

    vec3 outer = clamp(fieldPalette(1.0, u), 0.0, 1.0);
    vec3 sky = opaque ? fieldWorking(fieldDecode(u.ground.rgb), u) : vec3(0.0);

    // Faint dust in a diagonal band.
    float cloud = fieldNoise(2.2 * P + vec2(2.0, 9.0) + 0.17 * f2.xy, seed ^ 691u);
    float detail = fieldNoise(5.1 * P + 0.8 * cloud + 0.12 * f2.zw, seed ^ 709u);
    float dustLevel = smoothstep(0.27, 0.77, 0.7 * cloud + 0.3 * detail);
    float band = (P.y + 0.3 * P.x + 0.06) / 0.5;
    float dust = dustLevel * dustLevel * exp(-band * band);
    sky += outer * dust * nebulosity * 0.048;

    vec2 g = 26.0 * P;
    uvec2 c = uvec2(ivec2(floor(g)));
    vec2 delta = fract(g) - (0.2 + 0.6 * vec2(fieldRandom(c, seed ^ 17u), fieldRandom(c, seed ^ 91u)));
    float star = exp(-dot(delta, delta) / 0.0035) * step(0.968, fieldRandom(c, seed ^ 313u)) * stars * 0.05;
    sky += fieldWorking(fieldDecode(vec3(0.66, 0.76, 0.92)), u) * star;

    // Streamers: angular noise, bent with distance from the limb.
    float sway = f0.y;
    float base = angle - sway;
    float coarse = eclipseAngularNoise(base, 3.1, f1.zw, 0.7, seed ^ 53u);
    float bend = (0.34 * sin(3.0 * base + psi) + 0.22 * (coarse - 0.5)) * away / (radius + away);
    float curved = base + bend;
    float medium = eclipseAngularNoise(curved, 10.0, f1.zw, 0.52, seed ^ 97u);

    float fa = curved + 0.022 * sin(5.0 * base + 2.0 * away);
    float w = 0.006 / radius;
    uint fineSeed = seed ^ 193u;
    float fine = 0.5 * eclipseAngularNoise(fa, 28.0, f1.zw, 0.38, fineSeed) +
                 0.25 * eclipseAngularNoise(fa - w, 28.0, f1.zw, 0.38, fineSeed) +
                 0.25 * eclipseAngularNoise(fa + w, 28.0, f1.zw, 0.38, fineSeed);

    float bundles = 0.18 + 0.82 * smoothstep(0.18, 0.84, medium);
    float filaments = 0.26 + 0.74 * fine;
    float polar = pow(0.5 + 0.5 * cos(2.0 * base + 0.8 + 0.16 * f2.y), 6.0);
    float lengthNoise = smoothstep(0.25, 0.83, coarse);

    float localBreath = 1.0 + breath * sin(f3.x + 5.0 * coarse + 2.0 * base);
    float reach = (0.045 + halo * (0.14 + 0.48 * lengthNoise * lengthNoise + 0.6 * polar)) * localBreath;
    float taper = exp(-away / max(reach, 0.01));
    float shortTaper = exp(-away / (0.028 + 0.075 * medium));
    float structure = (0.25 * shortTaper + 0.75 * taper) * bundles * filaments;

    float roll = 0.5 + 0.5 * cos(2.0 * angle - f3.y + psi);
    float envelope = mix(1.0, 0.4 + 0.6 * roll, arcContrast);
    float breathing = f0.z;

    float core = exp(-away / coronaWidth) * (0.72 + 0.28 * medium);
    vec3 coronaColour = clamp(fieldPalette(0.85 * smoothstep(0.035, 0.85 * halo, away), u), 0.0, 1.0);
    vec3 light = coronaColour * (0.34 * core + 0.65 * streamers * structure) * envelope * breathing +
                 outer * taper * bundles * 0.035;

    vec3 warm = fieldWorking(fieldDecode(vec3(1.0, 0.68, 0.43)), u);
    vec3 cool = fieldWorking(fieldDecode(vec3(0.48, 0.68, 1.0)), u);
    vec3 innerFringe = mix(cool, warm, 0.5 + 0.5 * fringeBias);
    vec3 outerFringe = mix(warm, cool, 0.5 + 0.5 * fringeBias);
    float innerX = (away - 0.008) / 0.010;
    float shoulderX = (away - 0.030) / 0.016;
    light += (0.35 * innerFringe * exp(-innerX * innerX) + 0.16 * outerFringe * exp(-shoulderX * shoulderX)) *
             fringe * (0.4 + 0.6 * medium);

    // The bead rises and falls with zero value and zero slope between its appearances.
    float beadEnvelope = f0.w;
    vec2 toBead = q - f1.xy;
    float e = dot(toBead, toBead);
    vec3 pearl = mix(clamp(fieldPalette(0.0, u), 0.0, 1.0), vec3(1.0), 0.66);
    light += pearl * beadEnvelope * (0.85 * exp(-e / (0.024 * 0.024)) + 0.16 * exp(-e / (0.078 * 0.078)));

    light *= intensity;

    // The disk is the only sharp edge; inside it nothing shows. The angle at its exact centre is
    // undefined in GLSL, so the hidden side is zero outright rather than light times zero.
    float visible = smoothstep(-0.0025, 0.0045, d);
    vec3 lit = visible > 0.0 ? (sky + light) * visible : vec3(0.0);
    float v = 1.0 - 0.24 * smoothstep(0.22, 0.76, length(vec2(P.x / aspect, P.y)));
    float coverage = opaque ? 1.0 : clamp(max(lit.r, max(lit.g, lit.b)) + (1.0 - visible), 0.0, 1.0);
    fieldOutput = vec4(clamp(lit * v, vec3(0.0), vec3(coverage)), coverage);
}
#endif
)";

    struct Parameters {
        double centerX = 0;
        double centerY = 0;
        double radius = 0;
        double coronaWidth = 0;
        double halo = 0;
        double intensity = 0;
        double arcContrast = 0;
        double breath = 0;
        double streamers = 0;
        double fringe = 0;
        double stars = 0;
        double nebulosity = 0;
        double bead = 0;
        double fringeBias = 0;
        std::int64_t rotationCycles = 0;
        std::int64_t breathCycles = 0;
        std::int64_t streamerCycles = 0;
        std::int64_t beadCycles = 0;

        explicit Parameters(const SceneNode& node);
        UniformBlock packed() const;
    };
};

}  // namespace zorvik
