/*
 * Holds the GLSL of the zone passes and picks, for a zone, which text to compile and which
 * fragment entry point to draw with. sourceFor puts #define lines in front of the shared source;
 * the source's own #ifndef defaults then give way, so a zone's compile leaves out loops or
 * branches it never needs. fragmentFunction maps a warp and two flags to one of the entry point
 * names defined in that source. The caller compiles the text from sourceFor and then looks up
 * names from fragmentFunction in it, so both must agree with the functions the source actually
 * defines.
 */
#include "core/zones/water/v2_zone_shader.h"

namespace zorvik::V2ZoneShader {

// The warp decides first. Sway, drift and breath each have exactly one pair of entry points, and
// halfDisplacement is ignored for them. Only any other warp reaches the half or full displacement
// choice. rings picks the twin that adds ring light. For example, (drift, true, true) gives
// "driftRingsFragment" and a non-sway, non-drift, non-breath warp with (false, true) gives
// "waterHalfFragment". Every result is a string literal with static storage, so the caller may
// keep the pointer.
const char* fragmentFunction(V2Warp warp, bool rings, bool halfDisplacement) {
    // Sway entry points read the frame's sway terms (uniform block 7) and, with a mask image, the
    // tabled turns (texture 5). The ringed twin adds ring light only where the pixel's mask is 0,
    // through finishWarp. A sway with a mask image also has "swayIntegratedFragment" for angles
    // beyond its table; no call here returns that name, so the caller names it directly.
    if (warp == V2Warp::sway) return rings ? "swayRingsFragment" : "swayFragment";
    // Drift shifts the background by timing.yz scaled by the pixel's mask. Its two entry points
    // differ only in the constant ringed flag passed to drift(), so the plain one compiles without
    // the ring loop.
    if (warp == V2Warp::drift) return rings ? "driftRingsFragment" : "driftFragment";
    // Breath moves pixels vertically by c[4].x times a factor b. b is a 0..1 cosine cycle plus,
    // when c[4].w >= 0, a sigh bump of up to 1.6, so b peaks at 2.6. The motion is weighted from 1
    // at c[2].y down to 0 at c[2].y + c[2].w, and by the mask.
    if (warp == V2Warp::breath) return rings ? "breathRingsFragment" : "breathFragment";
    // The half variants do not evaluate the flow per pixel. They read texture 6 between texels;
    // waterDisplacementFragment must have drawn that texture earlier in the frame. They then
    // multiply by the pixel's own mask and the warp envelope timingFlow.zw.
    if (halfDisplacement) return rings ? "waterHalfRingsFragment" : "waterHalfFragment";
    // The default for every remaining warp: displacement from the flow field per pixel via
    // waterDisplacement. The frame then goes on to flicker, glint, bands and ripples, foam, and
    // the mask blend against the undisplaced background texel.
    return rings ? "waterRingsFragment" : "waterFragment";
}

// The result is either source itself or source with #define lines in front of it. The defines must
// come before the text so the source's #ifndef blocks see them and skip their defaults. Parameters
// that the chosen branch does not test have no effect: a sway ignores water, elements and foam,
// and the other warps ignore maskImage.
std::string sourceFor(V2Warp warp, bool water, bool elements, bool foam, bool maskImage) {
    // A sway always gets ZONE_MASK_IMAGE fixed to true or false. sway() then compiles only one of
    // its turns: the tabled turn read from texture 5, or the rigid turn scaled by the mask.
    // Without this define the source falls back to testing c[3].w == 1.0 at run time, which keeps
    // both sides in the compiled code.
    if (warp == V2Warp::sway) return std::string("#define ZONE_MASK_IMAGE ") + (maskImage ? "true\n" : "false\n") + source;
    // Non-water modes keep the whole source byte for byte, whatever elements and foam say.
    // buildWater compares the result with source and, when they are equal, reuses the library it
    // already built instead of compiling a second one.
    if (!water) return source;
    // A water surface loses the band-and-ripple loop when elements is false and the foam loop when
    // foam is false. With both true nothing is prepended and the result equals source. For
    // example, elements true and foam false gives one line, "#define ZONE_FOAM false", followed by
    // the source.
    return std::string(elements ? "" : "#define ZONE_ELEMENTS false\n") + (foam ? "" : "#define ZONE_FOAM false\n") + source;
}

// Uniform blocks and storage buffers are declared first, then the vertex function under
// ZORVIK_VERTEX and all fragment code under ZORVIK_FRAGMENT. Each warp is a shared function taking
// a constant ringed flag, wrapped by thin entry points. Those functions start from begin() (pixel,
// absolute and local coordinates plus the mask texel) and end in finishWarp. zoneMask chooses its
// shape by c[3].w: 2 is a polygon feathered by c[6].x, 1 is the mask image, 3 is a feathered
// rectangle, and anything else is an ellipse. The swimmer's patch reuses binding 0 for its own
// rows.
const char* const source = R"(
// Row 0: time folded by the period, sway angle or drift offsets, light gain. Row 1: time folded
// by the loop, flicker wave, glint envelope, glint phase. Row 2: flow scroll, warp envelope per
// axis. Every term that is the same for all pixels is evaluated once per frame on the CPU.
layout(std140, binding = 0) uniform Timing { vec4 timing; vec4 timingLoop; vec4 timingFlow; };
layout(std140, binding = 1) uniform Constants { vec4 c[12]; };
layout(std140, binding = 5) uniform Rings { vec4 rings[253]; };
#define RING_GRID 16
layout(std140, binding = 6) uniform RingCells { uvec4 ringCells[RING_GRID * RING_GRID]; };
layout(std430, binding = 2) readonly buffer Elements { vec4 elements[]; };
layout(std430, binding = 3) readonly buffer Polygon { vec2 polygon[]; };
layout(std430, binding = 4) readonly buffer Foam { vec4 foam[]; };
layout(std430, binding = 6) readonly buffer FoamTiles { uvec2 foamTiles[]; };
layout(std430, binding = 7) readonly buffer FoamIndex { uint foamIndex[]; };
layout(std430, binding = 8) readonly buffer ElementTiles { uvec2 elementTiles[]; };
layout(std430, binding = 9) readonly buffer ElementIndex { uint elementIndex[]; };

const float PI = 3.141592653589793;
const float TAU = 6.283185307179586;

#ifdef ZORVIK_VERTEX
void waterVertex() { gl_Position = fullTargetPosition(gl_VertexID); }
#endif

#ifdef ZORVIK_FRAGMENT
layout(binding = 0) uniform sampler2D background;
layout(binding = 1) uniform sampler2D flowField;
layout(binding = 2) uniform sampler2D maskTexture;
layout(location = 0) out vec4 color;
// A sway with a mask image: the turn of every pixel at nine angles over the swing, precomputed
// at construction (three slices of four angles), and the frame's terms: the weights of the
// slice's four angles, then (slice, range, cos(angle) - 1, sin(angle)).
layout(binding = 5) uniform sampler2DArray swayTurns;
layout(std140, binding = 7) uniform SwayTerms { vec4 swayWeights; vec4 swayTerms; };

// smoothstep that stays defined when both edges meet (a feather or band of zero): a hard step.
float ramp(float e0, float e1, float x) { return e1 > e0 ? smoothstep(e0, e1, x) : (x >= e1 ? 1.0 : 0.0); }
// A software rasteriser runs both sides of every branch and every iteration a lane skips with
// `continue`, but leaves a loop that no lane enters. Costly work therefore sits in loops whose
// count is 0 where it is not needed (count(true) is 1), never only behind an if.
int count(bool needed) { return needed ? 1 : 0; }

float luma(vec3 v) { return dot(v, vec3(0.2126, 0.7152, 0.0722)); }
vec2 rotated(vec2 d, float a) { return vec2(cos(a) * d.x - sin(a) * d.y, sin(a) * d.x + cos(a) * d.y); }
vec3 backgroundAt(vec2 local) { return texturePixels(background, local).rgb; }

float zoneMask(vec2 p) {
    vec4 r = c[2];
    if (p.x < r.x || p.y < r.y || p.x > r.x + r.z || p.y > r.y + r.w) return 0.0;
    float kind = c[3].w;
    if (kind == 2.0) {
        int n = int(c[6].y);
        bool inside = false;
        float d = 1e30;
        for (int i = 0, j = n - 1; i < n; j = i++) {
            vec2 a = polygon[i], b = polygon[j];
            if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
            vec2 e = b - a;
            float h = clamp(dot(p - a, e) / max(dot(e, e), 1e-12), 0.0, 1.0);
            d = min(d, length(p - a - e * h));
        }
        return inside ? ramp(0.0, c[6].x, d) : 0.0;
    }
    if (kind == 1.0) return texture(maskTexture, (p - c[0].xy) / c[7].xy).r;
    if (kind == 3.0) {
        vec2 q = (p - r.xy) / r.zw;
        float f = max(0.0001, c[6].x);
        vec2 h = smoothstep(0.0, 1.0, min(vec2(1.0), min(q, 1.0 - q) / f));
        return h.x * h.y;
    }
    float rho = length((p - r.xy - r.zw / 2.0) / (r.zw / 2.0));
    return ramp(0.0, c[6].x, 1.0 - rho);
}

void maskFragment() { color = vec4(zoneMask(gl_FragCoord.xy + c[0].xy), 0.0, 0.0, 1.0); }

float cachedMask(vec2 p) { return texture(maskTexture, (p - c[0].xy) / c[7].xy).r; }

// Distance from p to the ellipse of semi-axes ab about the origin.
float ellipseDistance(vec2 p, vec2 ab) {
    p = abs(p);
    if (p.x > p.y) { p = p.yx; ab = ab.yx; }
    float l = ab.y * ab.y - ab.x * ab.x;
    float m = ab.x * p.x / l, n = ab.y * p.y / l;
    float m2 = m * m, n2 = n * n;
    float cc = (m2 + n2 - 1.0) / 3.0, c3 = cc * cc * cc;
    float q = c3 + m2 * n2 * 2.0, d = c3 + m2 * n2, g = m + m * n2;
    float co;
    if (d < 0.0) {
        float h = acos(clamp(q / c3, -1.0, 1.0)) / 3.0;
        float s = cos(h), t = sin(h) * sqrt(3.0);
        float rx = sqrt(max(m2 - cc * (s + t + 2.0), 0.0));
        float ry = sqrt(max(m2 - cc * (s - t + 2.0), 0.0));
        co = (ry + sign(l) * rx + abs(g) / max(rx * ry, 1e-12) - m) / 2.0;
    } else {
        float h = 2.0 * m * n * sqrt(d);
        float s = sign(q + h) * pow(abs(q + h), 1.0 / 3.0);
        float u = sign(q - h) * pow(abs(q - h), 1.0 / 3.0);
        float rx = -s - u - cc * 4.0 + 2.0 * m2;
        float ry = (s - u) * sqrt(3.0);
        float rm = sqrt(rx * rx + ry * ry);
        co = (ry / sqrt(max(rm - rx, 1e-12)) + 2.0 * g / max(rm, 1e-12) - m) / 2.0;
    }
    co = clamp(co, 0.0, 1.0);
    vec2 closest = ab * vec2(co, sqrt(1.0 - co * co));
    return length(closest - p);
}

// Ring i's light at p.
vec3 ringAt(vec2 p, int i) {
    vec4 g = rings[1 + 3 * i];
    vec2 ab = vec2(g.z, g.z * g.w);
    vec4 w = rings[2 + 3 * i];
    float e = w.x / 2.0;
    vec2 delta = p - g.xy;
    // Far inside or outside the ellipse: stretching the unit circle by at most min(a, b)
    // shrinks no distance below min(a, b) times the normalised one, so no sub-sample is near.
    bool near = abs(delta.x) <= ab.x + e + 1.0 && abs(delta.y) <= ab.y + e + 1.0 &&
                min(ab.x, ab.y) * abs(length(delta / max(ab, vec2(1e-6))) - 1.0) <= e + 1.0;
    // Equal semi-axes (or none) are a circle: its own distance, where the ellipse formula
    // would divide by zero.
    bool circle = abs(ab.y - ab.x) <= 1e-6 * max(ab.x, 1.0);
    vec3 light = vec3(0.0);
    for (int once = 0; once < count(near); ++once) {
        // Distance changes no faster than position: sub-samples lie within 0.54 of the centre,
        // so the centre's distance decides every one of them unless it is that near the stroke.
        float centre = circle ? abs(length(delta) - ab.x) : ellipseDistance(delta, ab);
        float covered = centre < e - 0.54 ? 16.0 : 0.0;
        int samples = centre >= e - 0.54 && centre <= e + 0.54 ? 16 : 0;
        for (int k = 0; k < samples; ++k) {
            vec2 q = delta + (vec2(k % 4, k / 4) + 0.5) / 4.0 - 0.5;
            float dist = circle ? abs(length(q) - ab.x) : ellipseDistance(q, ab);
            if (dist <= e) covered += 1.0;
        }
        light = rings[3 + 3 * i].rgb * w.y * covered / 16.0;
    }
    return light;
}

vec3 ringLight(vec2 p) {
    vec3 sum = vec3(0.0);
    // Only the rings the frame lists for the pixel's cell of the ring grid, in ring order; a
    // cell without rings enters no loop at all (see count).
    ivec2 cell = clamp(ivec2(floor((p - c[0].xy) * float(RING_GRID) / c[7].xy)), ivec2(0), ivec2(RING_GRID - 1));
    uvec4 listed = ringCells[cell.y * RING_GRID + cell.x];
    for (int word = 0; word < 3 * count(listed != uvec4(0u)); ++word) {
        uint bits = listed[word];
        while (bits != 0u) {
            int i = 32 * word + findLSB(bits);
            bits &= bits - 1u;
            sum += ringAt(p, i);
        }
    }
    return sum;
}

// Band or ripple i added to the colour where it reaches.
vec3 element(vec3 colour, vec2 absolute, int i, int bands, float t, float period) {
    vec4 motion = elements[4 * i], shape = elements[4 * i + 1], misc = elements[4 * i + 2];
    bool band = i < bands;
    float life = fract(t / period * motion.w + misc.x);
    vec2 centre = vec2(mix(motion.x, motion.y, life), motion.z);
    // Farther than its half length from where it is this frame, an element adds nothing.
    bool reached = absolute.x >= min(motion.x, motion.y) - shape.x && absolute.x <= max(motion.x, motion.y) + shape.x &&
                   abs(absolute.y - motion.z) <= (band ? shape.y : shape.y + 1.3 * shape.z + 0.5) &&
                   abs(absolute.x - centre.x) <= shape.x;
    for (int once = 0; once < count(reached); ++once) {
        vec2 delta = absolute - centre;
        float envelopeLife = sin(PI * life);
        float value = 0.0;
        if (band) {
            float rho = length(delta / shape.xy);
            value = rho < 0.42 ? mix(1.0, 128.0 / 255.0, rho / 0.42)
                               : rho < 1.0 ? mix(128.0 / 255.0, 0.0, (rho - 0.42) / 0.58) : 0.0;
        } else {
            float q = (delta.x + shape.x) / (2.0 * shape.x);
            float y = shape.y * sin(PI * q) * sin(TAU * (shape.w * q + misc.y * life));
            float dist = abs(delta.y - y);
            value = ((1.0 - ramp(shape.z / 2.0 - 0.5, shape.z / 2.0 + 0.5, dist)) +
                     0.4 * (1.0 - ramp(1.3 * shape.z - 0.5, 1.3 * shape.z + 0.5, dist))) *
                    clamp(min(q, 1.0 - q) / 0.22, 0.0, 1.0);
        }
        if (abs(delta.x) > shape.x) value = 0.0;
        colour += elements[4 * i + 3].rgb * value * misc.z * envelopeLife * envelopeLife * cachedMask(centre);
    }
    return colour;
}

vec3 foamCrest(vec3 colour, vec2 absolute, int i, float loopTime, float loop) {
    vec4 a = foam[4 * i], b = foam[4 * i + 1], w = foam[4 * i + 2];
    float L = b.x;
    float life = fract(loopTime / loop * a.w + a.z);
    float s = sin(PI * life);
    float alpha = b.z * s * s;
    float cx = a.x + b.y * (life - 0.5);
    // Where the crest is this frame: a pixel farther from its centre than half its length (its
    // arc included) and half its wider stroke gets nothing from either stroke.
    bool reached = L > 0.0 && abs(absolute.y - a.y) <= 0.06 * L + w.x + 1.0 &&
                   abs(absolute.x - a.x) <= 0.5 * L + 0.5 * b.y + w.x + 1.0 && alpha >= 0.01 &&
                   abs(absolute.x - cx) <= 0.51 * L + 0.5 * max(w.x, w.y) + 1.0;
    for (int once = 0; once < count(reached); ++once) {
        vec4 e = foam[4 * i + 3];
        vec2 d = absolute - vec2(cx, a.y);
        float ct = e.z, st = e.w;  // cos and sin of the tilt e.y
        vec2 dr = vec2(ct * d.x + st * d.y, -st * d.x + ct * d.y);
        float q = clamp((dr.x + L / 2.0) / L, 0.0, 1.0);
        float taper = 0.3 + 0.7 * sin(PI * q);
        vec2 nearest = vec2(-L / 2.0 + q * L, -2.0 * (1.0 - q) * q * 0.06 * L);
        float dist = length(dr - nearest);
        vec3 tint = vec3(w.z, w.w, e.x);
        colour = mix(colour, tint, (1.0 - ramp(w.x * taper / 2.0 - 0.5, w.x * taper / 2.0 + 0.5, dist)) * alpha * 0.3);
        colour = mix(colour, tint, (1.0 - ramp(w.y * taper / 2.0 - 0.5, w.y * taper / 2.0 + 0.5, dist)) * alpha);
    }
    return colour;
}

// What a zone's own source may leave out (V2ZoneShader::sourceFor): a water zone without bands
// and ripples or without foam, whose tile reads cost a software rasteriser much on every pixel
// even where no loop is entered; a sway's turn by its table or by its mask.
#ifndef ZONE_ELEMENTS
#define ZONE_ELEMENTS true
#endif
#ifndef ZONE_FOAM
#define ZONE_FOAM true
#endif
#ifndef ZONE_MASK_IMAGE
#define ZONE_MASK_IMAGE (c[3].w == 1.0)
#endif

// The four warps are four entry points, one pipeline each, not one function branching on c3.x:
// a software rasteriser runs every side of a branch for every pixel, so one function would cost
// the sum of all four. Each comes twice: its "Rings" entry point for a frame with rings, the
// plain one for the usual frame without. The ring code costs a software rasteriser several
// times the rest of a warp even where no loop is entered, so only the first compiles it in
// (`ringed` is a constant in each entry point, and the compiler drops the untaken side).
struct Frame {
    vec2 pixel, absolute, local;
    float mask;
};

Frame begin() {
    Frame f;
    f.pixel = gl_FragCoord.xy;
    f.absolute = f.pixel + c[0].xy;
    f.local = f.absolute - c[0].zw;
    // Pixel centres land on texel centres of the mask: an exact read, no filtering needed.
    f.mask = texelFetch(maskTexture, ivec2(f.pixel), 0).r;
    return f;
}

// A warp's colour out. Where the mask is 0 the warp moves nothing (colour is the background's
// texel there) and the rings add their light; inside its mask a warp adds none. No early
// return: on a software rasteriser it makes every later read run under a lane mask, which
// costs more than it saves.
void finishWarp(Frame f, vec3 colour, bool ringed) {
    if (ringed && f.mask <= 0.0) colour = min(colour + ringLight(f.absolute), vec3(1.0));
    color = vec4(colour, 1.0);
}

void sway(bool ringed) {
    Frame f = begin();
    vec2 q = f.absolute - c[4].xy;
    // With a mask image the turn is integrated through the masked rotation field, so that a thin
    // silhouette edge cannot fold. The mask never changes, so that turn was tabled at
    // construction: one read interpolates it at this frame's angle (an angle beyond the table is
    // drawn by swayIntegratedFragment). Without one the mask scales a rigid turn. A zone's own
    // source says which (V2ZoneShader::sourceFor), so that only one is compiled: a software
    // rasteriser runs both sides of a branch, and the tabled turn needs no mask read.
    // The turn stays within a quarter turn: sine and cosine - 1 by their series, as on the CPU.
    float t = swayTerms.y * dot(swayWeights, texelFetch(swayTurns, ivec3(ivec2(f.pixel), int(swayTerms.x)), 0));
    float t2 = t * t;
    float s = t * (1.0 - t2 / 6.0 * (1.0 - t2 / 20.0 * (1.0 - t2 / 42.0 * (1.0 - t2 / 72.0))));
    float cm = -t2 / 2.0 * (1.0 - t2 / 12.0 * (1.0 - t2 / 30.0 * (1.0 - t2 / 56.0)));
    vec2 tabled = vec2(cm * q.x - s * q.y, s * q.x + cm * q.y);
    // The rigid turn by -theta less q, from the frame's cos(theta) - 1 and sin(theta).
    vec2 turned = vec2(swayTerms.z * q.x + swayTerms.w * q.y, -swayTerms.w * q.x + swayTerms.z * q.y);
    finishWarp(f, backgroundAt(f.local + (ZONE_MASK_IMAGE ? tabled : turned * f.mask)), ringed);
}
void swayFragment() { sway(false); }
void swayRingsFragment() { sway(true); }

// A sway with a mask image at an angle its table does not hold: the integration itself, in
// sixteen midpoint steps.
void swayIntegratedFragment() {
    Frame f = begin();
    vec2 pivot = c[4].xy;
    vec2 p = f.absolute;
    float stepAngle = -timing.y / 16.0;
    for (int k = 0; k < 16; ++k) {
        float a = stepAngle * cachedMask(p);
        vec2 d = p - pivot;
        vec2 mid = pivot + rotated(d, a / 2.0);
        a = stepAngle * cachedMask(mid);
        p = pivot + rotated(d, a);
    }
    finishWarp(f, backgroundAt(f.local + (p - f.absolute)), true);
}

void drift(bool ringed) {
    Frame f = begin();
    finishWarp(f, backgroundAt(f.local - timing.yz * f.mask), ringed);
}
void driftFragment() { drift(false); }
void driftRingsFragment() { drift(true); }

void breath(bool ringed) {
    Frame f = begin();
    float t = timing.x;
    float loop = c[7].w;
    float omega = TAU * c[4].y * t / loop + c[4].z;
    float b = 0.5 - 0.5 * cos(omega);
    if (c[4].w >= 0.0) {
        float x = fract(t / loop - c[4].w) / 0.24;
        if (x < 1.0) { float s = sin(PI * x); b += 1.6 * s * s; }
    }
    float weight = smoothstep(0.0, 1.0, clamp((c[2].y + c[2].w - f.absolute.y) / c[2].w, 0.0, 1.0));
    float dy = -c[4].x * b * weight * f.mask;
    finishWarp(f, backgroundAt(f.local - vec2(0.0, dy)), ringed);
}
void breathFragment() { breath(false); }
void breathRingsFragment() { breath(true); }

// The water's own displacement at an absolute point: the flow field scrolled by flowTerms.xy,
// at most the zone's largest displacement where the mask is full, times the warp envelope
// flowTerms.zw (identity at the start and the seam of the period).
vec2 waterDisplacement(vec2 absolute, vec4 flowTerms, float mask) {
    vec2 d = texture(flowField, absolute / 512.0 + flowTerms.xy).rg;
    d *= min(1.0, 1.0 / max(length(d), 0.00001)) * c[3].z * mask;
    return d * flowTerms.zw;
}

// The water's displacement at half resolution (the zone option): one texel for each 2 × 2
// pixels, its centre where the four meet, holding the flow's direction clamped to unit length
// times the largest displacement. The water pass reads it between texels and applies the
// pixel's own mask and the frame's warp envelope.
layout(binding = 6) uniform sampler2D halfDisplacement;


void waterDisplacementFragment() {
    vec2 d = texture(flowField, (2.0 * gl_FragCoord.xy + c[0].xy) / 512.0 + timingFlow.xy).rg;
    color = vec4(d * min(1.0, 1.0 / max(length(d), 0.00001)) * c[3].z, 0.0, 1.0);
}

void water(bool ringed, bool halved) {
    Frame f = begin();
    // Pixel centres land on texel centres of the background too: the undisplaced colour exactly.
    vec3 base = texelFetch(background, clamp(ivec2(f.local), ivec2(0), textureSize(background, 0) - 1), 0).rgb;
    vec2 absolute = f.absolute;
    float t = timing.x;
    float period = c[3].y;
    vec2 displacement = halved ? texturePixels(halfDisplacement, f.pixel / 2.0).rg * f.mask * timingFlow.zw
                             : waterDisplacement(absolute, timingFlow, f.mask);
    vec3 colour = backgroundAt(f.local + displacement);

    float bright = ramp(c[9].y, min(1.0, c[9].y + 0.12), luma(colour));
    float wave = sin(TAU * (absolute.x / c[9].z - timingLoop.w));
    colour *= 1.0 + c[9].x * bright * timingLoop.z * wave;

    float loopTime = timingLoop.x;
    if (c[10].x > 0.0) {
        float lit = ramp(c[10].y, min(1.0, c[10].y + 0.15), luma(colour));
        colour *= 1.0 + c[10].x * lit * timingLoop.y;
    }

    // Bands and ripples: with tiles (c11.w columns) only those listed for the pixel's tile. One
    // loop serves both cases: a software rasteriser runs a loop's body once even where no lane
    // enters it, and both sides of an if.
    int bands = int(c[6].z);
    if (ZONE_ELEMENTS) {
        bool tiled = c[11].w > 0.0;
        vec2 tile = floor(f.pixel / c[8].w);
        uvec2 range = tiled ? elementTiles[int(tile.y * c[11].w + tile.x)] : uvec2(0u, uint(bands + int(c[6].w)));
        for (uint k = 0u; k < range.y; ++k)
            colour = element(colour, absolute, tiled ? int(elementIndex[range.x + k]) : int(k), bands, t, period);
    }

    float loop = c[7].w;
    if (ZONE_FOAM) {
        bool tiled = c[8].z > 0.0;
        vec2 tile = floor(f.pixel / c[8].w);
        uvec2 range = tiled ? foamTiles[int(tile.y * c[8].z + tile.x)] : uvec2(0u, uint(c[7].z));
        for (uint k = 0u; k < range.y; ++k)
            colour = foamCrest(colour, absolute, tiled ? int(foamIndex[range.x + k]) : int(k), loopTime, loop);
    }

    vec3 lit = f.mask > 0.0 ? mix(base, clamp(colour * (1.0 + timing.w), 0.0, 1.0), f.mask) : base;
    color = vec4(ringed ? min(lit + ringLight(absolute), vec3(1.0)) : lit, 1.0);
}
void waterFragment() { water(false, false); }
void waterRingsFragment() { water(true, false); }
void waterHalfFragment() { water(false, true); }
void waterHalfRingsFragment() { water(true, true); }

// ---- The underwater swimmer ----
// The patch's rows: origin (patch origin in backing pixels, time folded by the water's period,
// refraction), the affine maps from backing pixels to body and fin texels (x row, y row; fin0.w
// says a fin exists), look (alpha, clarity, reflection, threshold) and tint (rgb, blur radius).
layout(std140, binding = 0) uniform Swimmer { vec4 origin, body0, body1, fin0, fin1, look, tint; } swim;
layout(binding = 3) uniform sampler2D bodySprite;
layout(binding = 4) uniform sampler2D finSprite;

// The per-frame flow terms of the water pass (timingFlow), from a time folded by the period.
vec4 flowTermsAt(float t) {
    float u = c[3].y > 0.0 ? t / c[3].y : 0.0;
    return vec4(c[5].xy / 512.0 * sin(TAU * c[5].zw * u + vec2(PI / 2.0, 0.0)), sin(TAU * c[8].xy * u));
}

vec2 spriteTexel(vec4 row0, vec4 row1, vec2 q) { return vec2(dot(row0.xy, q) + row0.z, dot(row1.xy, q) + row1.z); }

// Whether q maps within reach backing pixels of the sprite.
bool nearSprite(sampler2D sprite, vec4 row0, vec4 row1, vec2 q, float reach) {
    vec2 texel = spriteTexel(row0, row1, q);
    vec2 margin = reach * vec2(length(row0.xy), length(row1.xy));
    return all(greaterThanEqual(texel, -margin)) && all(lessThanEqual(texel, vec2(textureSize(sprite, 0)) + margin));
}

vec4 swimmerSample(vec2 q) {
    vec4 b = texturePixels(bodySprite, spriteTexel(swim.body0, swim.body1, q));
    for (int i = 0; i < count(swim.fin0.w > 0.0); ++i) {
        vec4 f = texturePixels(finSprite, spriteTexel(swim.fin0, swim.fin1, q));
        b = f + b * (1.0 - f.a);
    }
    return b;
}

void swimmerFragment() {
    color = vec4(0.0);
    vec2 absolute = gl_FragCoord.xy + swim.origin.xy;
    float r = swim.tint.w;
    bool refracts = swim.origin.w > 0.0;
    float reach = r + 2.0 + (refracts ? swim.origin.w * c[3].z : 0.0);
    if (!nearSprite(bodySprite, swim.body0, swim.body1, absolute, reach) &&
        !(swim.fin0.w > 0.0 && nearSprite(finSprite, swim.fin0, swim.fin1, absolute, reach)))
        return;
    vec2 displacement = vec2(0.0);
    if (refracts) {
        float mask = cachedMask(absolute);
        if (mask > 0.0) displacement = waterDisplacement(absolute, flowTermsAt(swim.origin.z), mask);
    }
    vec2 q = absolute + displacement * swim.origin.w;
    vec4 fish = swimmerSample(q);
    if (r > 0.0)
        fish = 0.4 * fish + 0.15 * (swimmerSample(q + r * vec2(0.7, 0.3)) + swimmerSample(q + r * vec2(-0.3, 0.7)) +
                                    swimmerSample(q + r * vec2(-0.7, -0.3)) + swimmerSample(q + r * vec2(0.3, -0.7)));
    fish *= swim.look.x;
    if (fish.a <= 0.0) return;
    vec3 plate = texturePixels(background, absolute + displacement).rgb;
    float lit = ramp(swim.look.w, min(1.0, swim.look.w + 0.25), luma(plate));
    float a = fish.a * swim.look.y * (1.0 - swim.look.z * lit);
    color = vec4(min(fish.rgb / fish.a * swim.tint.rgb, vec3(1.0)) * a, a);
}
#endif
)";

}  // namespace zorvik::V2ZoneShader
