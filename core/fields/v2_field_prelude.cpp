#include "core/fields/v2_field_common.h"

namespace zorvik {

// The text every field library starts with (see v2_field_common.h). Integer maths is 32-bit
// unsigned with wrap-around; grid cells go float → int → uint, because a negative float converted
// straight to uint is undefined in GLSL. Seeds travel as raw bits in float lanes and are read back
// with floatBitsToUint.
const std::string_view V2FieldCommon::source = R"(// Field prelude
struct FieldUniforms {
    vec4 box;      // rendered surface: left, top, width, height (backing pixels of the display)
    vec4 domain;   // uncropped zone region: left, top, width, height
    vec4 phase;    // loop phase (radians), aspect, composite (0 opaque 1 over 2 add 3 screen), has mask
    vec4 grain;    // amplitude, seed bits, grain in finish, extra-pass gain
    vec4 ground;   // encoded ground rgb, palette count
    vec4 options;  // seed bits, authored in P3, output in P3, reserved
    vec4 palette[8];
};
layout(std140, binding = 0) uniform FieldUniformBlock { FieldUniforms fieldUniforms; };
// The style's parameters from vector 0, its per-frame values from vector 32.
layout(std140, binding = 1) uniform FieldStyleBlock { vec4 fieldParameters[48]; };
// The palette stops decoded, in linear sRGB, as OKLab (xyz): the same for every pixel, so the
// pass computes them once per frame instead of each fragment once per palette lookup.
layout(std140, binding = 2) uniform FieldPaletteBlock { vec4 fieldPaletteLab[8]; };
VARYING vec2 fieldUV;

#ifdef ZORVIK_VERTEX
void fieldVertex() {
    gl_Position = fullTargetPosition(gl_VertexID);
    fieldUV = fullTargetUV(gl_VertexID);
}
#endif

uint fieldHash(uint x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    return x ^ (x >> 16);
}

float fieldRandom(uvec2 p, uint seed) {
    return float(fieldHash(p.x ^ fieldHash(p.y + seed)) >> 8) / 16777216.0;
}

float fieldNoise(vec2 p, uint seed) {
    uvec2 i = uvec2(ivec2(floor(p)));
    vec2 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    float a = fieldRandom(i, seed);
    float b = fieldRandom(i + uvec2(1u, 0u), seed);
    float c = fieldRandom(i + uvec2(0u, 1u), seed);
    float d = fieldRandom(i + uvec2(1u, 1u), seed);
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

float fieldClosedNoise(vec2 p, float phase, uint harmonic, float radius, uint seed) {
    float angle = phase * float(harmonic);
    return fieldNoise(p + radius * vec2(cos(angle), sin(angle)), seed);
}

vec3 fieldDecode(vec3 v) {
    return mix(pow((v + 0.055) / 1.055, vec3(2.4)), v / 12.92, lessThanEqual(v, vec3(0.04045)));
}

vec3 fieldEncode(vec3 v) {
    v = max(v, vec3(0.0));
    return mix(1.055 * pow(v, vec3(1.0 / 2.4)) - 0.055, v * 12.92, lessThanEqual(v, vec3(0.0031308)));
}

vec3 fieldP3ToSRGB(vec3 c) {
    return vec3(1.224745 * c.r - 0.224904 * c.g, -0.042058 * c.r + 1.042081 * c.g,
                -0.019642 * c.r - 0.078655 * c.g + 1.098537 * c.b);
}

vec3 fieldSRGBToP3(vec3 c) {
    return vec3(0.822592 * c.r + 0.177534 * c.g, 0.033200 * c.r + 0.966784 * c.g,
                0.017085 * c.r + 0.072396 * c.g + 0.910302 * c.b);
}

vec3 fieldWorking(vec3 c, FieldUniforms u) {
    if (u.options.y == u.options.z) return c;
    return u.options.z > 0.5 ? fieldSRGBToP3(c) : fieldP3ToSRGB(c);
}

vec3 fieldCubeRoot(vec3 v) { return sign(v) * pow(abs(v), vec3(1.0 / 3.0)); }

vec3 fieldLab(vec3 c) {
    vec3 lms = vec3(0.4122214708 * c.r + 0.5363325363 * c.g + 0.0514459929 * c.b,
                    0.2119034982 * c.r + 0.6806995451 * c.g + 0.1073969566 * c.b,
                    0.0883024619 * c.r + 0.2817188376 * c.g + 0.6299787005 * c.b);
    vec3 r = fieldCubeRoot(lms);
    return vec3(0.2104542553 * r.x + 0.7936177850 * r.y - 0.0040720468 * r.z,
                1.9779984951 * r.x - 2.4285922050 * r.y + 0.4505937099 * r.z,
                0.0259040371 * r.x + 0.7827717662 * r.y - 0.8086757660 * r.z);
}

vec3 fieldUnlab(vec3 lab) {
    vec3 r = vec3(lab.x + 0.3963377774 * lab.y + 0.2158037573 * lab.z,
                  lab.x - 0.1055613458 * lab.y - 0.0638541728 * lab.z,
                  lab.x - 0.0894841775 * lab.y - 1.2914855480 * lab.z);
    vec3 lms = r * r * r;
    return vec3(4.0767416621 * lms.x - 3.3077115913 * lms.y + 0.2309699292 * lms.z,
                -1.2684380046 * lms.x + 2.6097574011 * lms.y - 0.3413193965 * lms.z,
                -0.0041960863 * lms.x - 0.7034186147 * lms.y + 1.7076147010 * lms.z);
}

vec3 fieldPalette(float t, FieldUniforms u) {
    float n = u.ground.w;
    float x = clamp(t, 0.0, 1.0) * (n - 1.0);
    float a = floor(x);
    float b = min(a + 1.0, n - 1.0);
    vec3 result = fieldUnlab(mix(fieldPaletteLab[int(a)].xyz, fieldPaletteLab[int(b)].xyz, fract(x)));
    if (u.options.z > 0.5) result = fieldSRGBToP3(result);
    return max(result, vec3(0.0));
}

vec2 fieldPoint(vec2 uv, FieldUniforms u) {
    return (u.box.xy + uv * u.box.zw - u.domain.xy - 0.5 * u.domain.zw) / u.domain.w;
}

float fieldDither(uvec2 p, uint seed) {
    return (fieldRandom(p, seed ^ 0x5eeda11u) - fieldRandom(p, seed ^ 0x17b89cdu)) * 0.5 / 255.0;
}

float fieldGrain(uvec2 p, FieldUniforms u) {
    float offset = fieldRandom(uvec2(0u, 0u), floatBitsToUint(u.grain.y));
    float rank = fract(float(p.x) * 0.754877666 + float(p.y) * 0.569840296 + offset);
    return (2.0 * rank - 1.0) * u.grain.x;
}

#ifdef ZORVIK_FRAGMENT
layout(location = 0) out vec4 fieldOutput;
layout(binding = 0) uniform sampler2D fieldForms;
layout(binding = 1) uniform sampler2D fieldMask;
layout(binding = 2) uniform sampler2D fieldPainting;
layout(binding = 3) uniform sampler2D fieldExtra;

// The absolute backing pixel of the display under this fragment.
uvec2 fieldPixel(FieldUniforms u) { return uvec2(ivec2(u.box.xy + fieldUV * u.box.zw)); }

// The common finish up to its last step: the encoded radiance and, at this pixel, the grain and
// the dither, each already weighted by the coverage. `inside` is false where the mask is 0 and the
// output is transparent. A style's own finish changes what it adds from here.
struct FieldFinishParts {
    bool inside;
    vec3 encoded;
    float coverage;
    uvec2 pixel;
    float grain;
    float dither;
};

// `full` false compiles the mask and the painting composite out: a CPU rasteriser runs both sides
// of every branch, so opaque fields without a mask, which never take them, resolve through the
// "Opaque" forms of the finishes and get the same pixels at half the cost.
FieldFinishParts fieldFinishParts(bool full) {
    FieldUniforms u = fieldUniforms;
    FieldFinishParts parts;
    vec4 f = texture(fieldForms, fieldUV);
    if (u.grain.w > 0.0) f.rgb += texture(fieldExtra, fieldUV).rgb * u.grain.w;
    ivec2 local = ivec2(gl_FragCoord.xy);
    parts.pixel = fieldPixel(u);
    parts.coverage = 1.0;
    if (full && u.phase.w > 0.5) parts.coverage = texelFetch(fieldMask, local, 0).r;
    parts.inside = parts.coverage > 0.0;
    vec3 radiance = f.rgb;
    if (full && u.phase.z > 0.5) {
        vec3 base = fieldDecode(texelFetch(fieldPainting, local, 0).rgb);
        if (u.options.z > 0.5) base = fieldSRGBToP3(base);
        float alpha = clamp(f.a * parts.coverage, 0.0, 1.0);
        if (u.phase.z < 1.5) {
            radiance = base * (1.0 - alpha) + f.rgb * parts.coverage;
        } else if (u.phase.z < 2.5) {
            radiance = base + f.rgb * parts.coverage;
        } else {
            radiance = 1.0 - (1.0 - base) * (1.0 - clamp(f.rgb * parts.coverage, 0.0, 1.0));
        }
    }
    parts.encoded = fieldEncode(clamp(radiance, 0.0, 1.0));
    parts.grain = u.grain.z * fieldGrain(parts.pixel, u) * parts.coverage;
    parts.dither = fieldDither(parts.pixel, floatBitsToUint(u.options.x)) * parts.coverage;
    return parts;
}

void fieldFinishWith(bool full) {
    FieldFinishParts parts = fieldFinishParts(full);
    fieldOutput = parts.inside ? vec4(clamp(parts.encoded + parts.grain + parts.dither, 0.0, 1.0), 1.0) : vec4(0.0);
}

void fieldFinish() { fieldFinishWith(true); }
void fieldFinishOpaque() { fieldFinishWith(false); }

void fieldStaticGrain() {
    FieldUniforms u = fieldUniforms;
    float n = fieldGrain(uvec2(ivec2(u.box.xy + gl_FragCoord.xy)), u);
    float alpha = 2.0 * abs(n);
    fieldOutput = n > 0.0 ? vec4(alpha) : vec4(0.0, 0.0, 0.0, alpha);
}
#endif
)";

}  // namespace zorvik
