#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/fields/v2_field_style.h"

namespace zorvik {

extern const V2FieldCpuForm nebulaDriftCpuForm;
void nebulaDriftFrameValues(const FieldUniforms& uniforms, std::span<const FieldVector> parameters,
                            std::span<FieldVector> out);

// "nebulaDrift": layers of glowing turbulent gas drifting on slow circles, crossed by dust lanes,
// under three populations of twinkling stars.
struct NebulaDrift : FieldStyleDefaults<NebulaDrift> {
    static constexpr std::string_view name = "nebulaDrift";
    static constexpr std::string_view formsFunction = "nebulaDriftForms";
    static constexpr const V2FieldCpuForm* cpu = &nebulaDriftCpuForm;
    static constexpr FieldFrameValues frameValues = &nebulaDriftFrameValues;
    // Block: (layers, cloudScale, density, drift), (morph, dust, exposure, stars), (twinkle, tilt, 0, 0),
    // then (harmonic, 0, 0, 0) per gas layer, farthest first. Per frame: (orbit, closed path) per
    // layer from vector 0, (cos tilt, sin tilt, 0, 0) at 4, the working star highlight at 5.
    static constexpr std::string_view source = R"(
// Five octaves of value noise, each turned against the last so no cell grid shows.
float nebulaFBM(vec2 q, uint seed) {
    float value = 0.0;
    float weight = 0.52;
    for (int i = 0; i < 5; ++i) {
        value += weight * fieldNoise(q, seed + 193u * uint(i));
        q = vec2(0.8 * q.x - 0.6 * q.y, 0.6 * q.x + 0.8 * q.y) * 2.03 + vec2(7.1, 3.7);
        weight *= 0.48;
    }
    return value;
}

// Layer L's offset on its drift circle (nearer layers drift farther) and its point on the
// closed path through the warp noise, for this frame: (orbit, closed).
vec4 nebulaLayer(int layer) { return fieldParameters[32 + layer]; }

#ifdef ZORVIK_FRAGMENT
void nebulaDriftForms() {
    const float hues[4] = float[4](0.10, 0.48, 0.90, 0.30);
    const float grids[3] = float[3](46.0, 21.0, 7.0);
    const float radii[3] = float[3](0.0005, 0.00095, 0.0016);
    const float peaks[3] = float[3](0.12, 0.40, 0.90);
    const float chances[3] = float[3](0.15, 0.16, 0.16);
    FieldUniforms u = fieldUniforms;
    vec2 p = fieldPoint(fieldUV, u);
    // The pixel footprint, taken before any branch so the derivatives are defined.
    float aa = 0.60 * max(length(dFdx(p)), length(dFdy(p)));
    float phi = u.phase.x;
    float aspect = u.phase.y;
    uint seed = floatBitsToUint(u.options.x);
    bool opaque = u.phase.z < 0.5;
    vec4 p0 = fieldParameters[0];
    vec4 p1 = fieldParameters[1];
    vec4 p2 = fieldParameters[2];
    int layers = int(p0.x);
    float cloudScale = p0.y, density = p0.z;
    float dust = p1.y, exposure = p1.z, stars = p1.w;
    float twinkle = p2.x;

    vec2 turn = fieldParameters[36].xy;  // cos and sin of the tilt
    vec2 q = vec2(turn.x * p.x - turn.y * p.y, turn.y * p.x + turn.x * p.y);
    vec3 colour = opaque ? fieldWorking(fieldDecode(u.ground.rgb), u) : vec3(0.0);
    float coverage = opaque ? 1.0 : 0.0;
    float extinction = 1.0;
    vec3 highlight = fieldParameters[37].rgb;
    for (int i = 0; i < layers; ++i) {
        float layer = float(i);
        vec4 moved = nebulaLayer(i);
        uint salt = seed + 1493u * uint(i);
        vec2 pos = q - moved.xy;
        vec2 domain = cloudScale * pos + vec2(7.3 * layer, 3.9 * layer);
        vec2 closed = moved.zw;
        vec2 warp = vec2(nebulaFBM(0.72 * domain + closed, salt + 11u),
                         nebulaFBM(0.72 * domain + closed + 9.4, salt + 71u)) - 0.5;
        vec2 turbulent = domain + 2.1 * warp;
        float gas = nebulaFBM(turbulent, salt + 127u);
        float detail = nebulaFBM(2.3 * turbulent + 0.3 * closed, salt + 367u);

        float bank = -0.13 + 0.14 * layer + 0.12 * sin(2.8 * pos.x + 1.8 * layer);
        float across = (pos.y - bank) / (0.17 + 0.024 * layer);
        float along = (pos.x + 0.2 - 0.3 * layer) / 0.8;
        float envelope = exp(-across * across) * (0.68 + 0.32 * exp(-along * along));
        float body = smoothstep(0.27, 0.76, gas) * envelope * density;

        // Dust absorbs what lies behind it before this layer adds its light.
        float dustNoise = nebulaFBM(1.5 * turbulent + vec2(2.8, -1.7), salt + 557u);
        float l = (pos.y - 0.10 * sin(3.1 * pos.x + 0.7) - 0.035) / (0.045 + 0.07 * dustNoise);
        float lane = exp(-l * l);
        float d = dust * (0.70 * lane + 0.55 * smoothstep(0.48, 0.69, dustNoise)) * envelope;
        float transmission = exp(-3.1 * d * density);
        colour *= transmission;
        extinction *= transmission;

        float alpha = 1.0 - exp(-body * (i == 2 ? 0.85 : 1.55));
        float hue = hues[i] + 0.12 * (gas - 0.5) + 0.08 * sin(2.0 * pos.x + layer);
        vec3 pigment = clamp(fieldPalette(hue, u), 0.0, 1.0);
        float light = 0.016 + 2.1 * pow(clamp(0.65 * gas + 0.35 * detail, 0.0, 1.0), 2.6);
        float hot = smoothstep(0.52, 0.78, gas) * smoothstep(0.4, 0.8, detail);
        vec3 emission = (pigment * light + mix(pigment, highlight, 0.18) * hot * 0.23) * exposure;
        if (i == 1) {
            vec2 c = (pos - vec2(-0.23, -0.05)) / vec2(0.32, 0.20);
            emission += pigment * exp(-dot(c, c)) * gas * 0.9 * exposure;
        }
        emission *= 1.0 - 0.82 * clamp(d, 0.0, 1.0);
        colour = colour * (1.0 - alpha) + emission * alpha;
        coverage = coverage * (1.0 - alpha) + alpha;
    }

    vec2 n = q - nebulaLayer(layers - 1).xy;
    float cloud = nebulaFBM(4.0 * n + vec2(3.2, 5.8), seed + 8123u);
    float axis = (n.y - 0.10 * sin(3.4 * n.x + 0.7) - 0.14 * (cloud - 0.5)) / (0.026 + 0.045 * cloud);
    float absorb = exp(-2.0 * exp(-axis * axis) * dust * density);
    colour *= absorb;
    extinction *= absorb;

    // Stars on the unrotated point, from the nine cells around it so none is cut at a cell edge.
    // A star's centre lies at least 0.2 cells inside its cell, so a neighbour is 0.2 cells away or
    // more, and 0.7 or more on the far side of the nearest 2 × 2 block. Where even the widest star
    // of a tier (the pixel footprint widens them) falls below 2e-9 at that distance, the farther
    // cells are left out: the same for every pixel of a frame, so a rasteriser that runs all
    // lanes of a loop in step does less work.
    for (int tier = 0; tier < 3; ++tier) {
        uint starSeed = seed + 7919u * uint(tier);
        float grid = grids[tier];
        vec2 g = p * grid;
        float reach = 4.5 * max(max(radii[tier] * 1.2, aa), tier == 2 ? 0.007 : 0.0) * grid;
        int span = reach <= 0.2 ? 1 : (reach <= 0.7 ? 2 : 3);
        vec2 first = span == 1 ? floor(g) : (span == 2 ? floor(g - 0.5) : floor(g) - 1.0);
        for (int oy = 0; oy < span; ++oy) {
            for (int ox = 0; ox < span; ++ox) {
                vec2 cell = first + vec2(float(ox), float(oy));
                uvec2 id = uvec2(ivec2(cell));
                if (!(fieldRandom(id, starSeed ^ 2879u) < stars * chances[tier])) continue;
                vec2 centre = 0.2 + 0.6 * vec2(fieldRandom(id, starSeed ^ 971u), fieldRandom(id, starSeed ^ 1831u));
                vec2 delta = (g - cell - centre) / grid;
                float m = fieldRandom(id, starSeed ^ 3571u);
                float nominal = radii[tier] * (0.8 + 0.4 * m);
                float r = max(nominal, aa);
                float energy = nominal * nominal / (r * r);
                float distance2 = dot(delta, delta);
                float star = exp(-distance2 / (r * r)) * peaks[tier] * energy;
                if (tier == 2) star += 0.065 * exp(-distance2 / 0.000049);
                float offset = fieldRandom(id, starSeed ^ 6311u) * 6.28318530718;
                float harmonic = 20.0 + floor(17.0 * fieldRandom(id, starSeed ^ 6521u));
                star *= (1.0 - twinkle * (0.5 + 0.5 * sin(phi * harmonic + offset))) * (0.4 + 0.6 * extinction);
                float warmth = fieldRandom(id, starSeed ^ 7411u);
                vec3 tint = fieldWorking(fieldDecode(mix(vec3(0.70, 0.82, 1.0), vec3(1.0, 0.88, 0.74), warmth)), u);
                colour += tint * star;
                coverage += (1.0 - coverage) * clamp(star, 0.0, 1.0);
            }
        }
    }

    if (opaque) colour *= 1.0 - 0.30 * smoothstep(0.2, 0.72, length(vec2(p.x / aspect, p.y)));
    fieldOutput = vec4(clamp(colour, vec3(0.0), vec3(coverage)), coverage);
}
#endif
)";

    struct Parameters {
        std::int64_t layers = 0;
        double cloudScale = 0;
        double density = 0;
        double drift = 0;
        double morph = 0;
        double dust = 0;
        double exposure = 0;
        double stars = 0;
        double twinkle = 0;
        double tilt = 0;
        std::vector<std::int64_t> harmonics;  // one per gas layer

        explicit Parameters(const SceneNode& node);
        UniformBlock packed() const;
    };
};

}  // namespace zorvik
