/*
 * Builds the source text of one compositor program and the integer that names its option set.
 * layerProgramSource writes the five option switches as #define lines and appends the shared body,
 * whose #if branches then keep only the chosen colour source, texel fix-up, conversion, mask and
 * clip code. The vertex part places the four corners from gl_VertexID as a strip. The fragment
 * part forms a premultiplied colour, scales it by the alpha in mode.w and by each clip plane's
 * coverage, then zeroes anything outside the clip's pixel box. key() packs the same options so the
 * renderer can cache one pipeline per set.
 */
#include "platform/layers/gl/layer_shaders.h"

namespace zorvik {

namespace {

// The per-draw block mirrors DrawUniforms in layer_renderer.cpp, vec4 by vec4. SOURCE, LAYOUT,
// CONVERT, MASKED and CLIPPED are defined before it, one set per program.
const char* const layerShaderBody = R"(
layout(std140, binding = 0) uniform Draw {
    vec4 corner[4];       // clip-space position of each corner, in strip order
    vec4 texCoord[4];     // xy: texture or gradient coordinate of each corner
    vec4 color;           // solid: premultiplied colour; gradient: end colour (straight)
    vec4 color2;          // gradient: start colour (straight)
    vec4 gradient;        // gradient: start point xy, end point zw, in the unit square
    vec4 mode;            // w: alpha
    vec4 clipInfo;        // x: clip planes
    vec4 clipBox;         // the clip's pixel box: x0, y0, x1, y1 (used with clip planes)
    vec4 groupInfo;       // xy: the group texture's origin in target pixels
    vec4 passInfo;        // xy: the pass texture's origin in target pixels
    vec4 conversion[3];   // rows of the linear colour conversion
    vec4 planes[16];      // a x + b y + c >= 0 inside, in target pixels
};

VARYING vec2 sourceCoord;

#ifdef ZORVIK_VERTEX
void layerVertex() {
    gl_Position = corner[gl_VertexID];
    sourceCoord = texCoord[gl_VertexID].xy;
}
#endif

#ifdef ZORVIK_FRAGMENT
layout(binding = 0) uniform sampler2D source;
layout(binding = 1) uniform sampler2D maskSource;
layout(location = 0) out vec4 fragmentColor;

#if CONVERT
vec3 decodeTransfer(vec3 c) {
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
}
vec3 encodeTransfer(vec3 c) {
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}

// Premultiplied colour from one space to the other: both use the sRGB transfer curve.
vec4 convertColor(vec4 c) {
    if (c.a <= 0.0) return vec4(0.0);
    vec3 linear = decodeTransfer(clamp(c.rgb / c.a, 0.0, 1.0));
    vec3 converted = vec3(dot(conversion[0].xyz, linear), dot(conversion[1].xyz, linear), dot(conversion[2].xyz, linear));
    return vec4(encodeTransfer(clamp(converted, 0.0, 1.0)) * c.a, c.a);
}
#endif

void layerFragment() {
#if SOURCE == 0
    vec4 c = color;
#elif SOURCE == 1
    vec4 c = texture(source, sourceCoord);
#if LAYOUT == 1
    c.rgb *= c.a;                   // straight alpha
#elif LAYOUT == 2
    c.a = 1.0;                      // no alpha
#elif LAYOUT == 3
    c = vec4(c.rrr, 1.0);           // grey
#elif LAYOUT == 4
    c = vec4(0.0, 0.0, 0.0, c.r);   // alpha only
#endif
#if CONVERT
    c = convertColor(c);
#endif
#elif SOURCE == 2
    vec2 axis = gradient.zw - gradient.xy;
    float lengthSquared = dot(axis, axis);
    float t = lengthSquared > 0.0 ? clamp(dot(sourceCoord - gradient.xy, axis) / lengthSquared, 0.0, 1.0) : 0.0;
    vec4 straight = mix(color2, color, t);
    vec4 c = vec4(straight.rgb * straight.a, straight.a);
#else
    // Offscreen groups sit at the target's own pixel positions, offset by their origin: the
    // group's texel is the fragment's own pixel.
    ivec2 texel = ivec2(floor(gl_FragCoord.xy + passInfo.xy - groupInfo.xy));
    vec4 c = texelFetch(source, texel, 0);
#if MASKED
    c *= texelFetch(maskSource, texel, 0).a;
#endif
#endif
    c *= mode.w;
#if CLIPPED
    vec2 pixel = gl_FragCoord.xy + passInfo.xy;
    int planeCount = int(clipInfo.x);
    for (int i = 0; i < planeCount; ++i)
        c *= clamp(dot(planes[i].xy, pixel) + planes[i].z + 0.5, 0.0, 1.0);
    // The planes' soft edges reach past a sharp corner of the clip; nothing may land outside
    // its pixel box, which is all the damage tracking counts on.
    if (any(lessThan(pixel, clipBox.xy)) || any(greaterThanEqual(pixel, clipBox.zw))) c = vec4(0.0);
#endif
    fragmentColor = c;
}
#endif
)";

}  // namespace

// Packs the options into bits: source in bits 0–1 (four values), layout in bits 2–4, convert in
// bit 5, masked in bit 6 and clipped in bit 7, so every key is below 256; for example a texture
// source (1) with layout 2 and conversion gives 1 | 8 | 32 = 41.
std::uint32_t LayerProgramOptions::key() const {
    // The layout is masked to three bits, so only layouts 0 to 7 get keys of their own.
    return static_cast<std::uint32_t>(source) | static_cast<std::uint32_t>(texelLayout & 7) << 2 |
           std::uint32_t(convert) << 5 | std::uint32_t(masked) << 6 | std::uint32_t(clipped) << 7;
}

// The defines must come before the body, whose #if tests read them; the body also tests
// ZORVIK_VERTEX, ZORVIK_FRAGMENT and VARYING, which this text does not define.
std::string layerProgramSource(const LayerProgramOptions& o) {
    std::string text = "#define SOURCE " + std::to_string(static_cast<int>(o.source)) + "\n";
    // The layout goes in as a plain number; the body handles 1 to 4 and leaves any other value's
    // texel as sampled.
    text += "#define LAYOUT " + std::to_string(o.texelLayout) + "\n";
    // Booleans are written as 1 or 0 so that the body's plain #if tests work.
    text += std::string("#define CONVERT ") + (o.convert ? "1" : "0") + "\n";
    text += std::string("#define MASKED ") + (o.masked ? "1" : "0") + "\n";
    text += std::string("#define CLIPPED ") + (o.clipped ? "1" : "0") + "\n";
    return text + layerShaderBody;
}

}  // namespace zorvik
