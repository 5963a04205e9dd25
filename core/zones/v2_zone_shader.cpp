/*
 * Holds the zone's GLSL as a single string, with vertex and fragment code selected by the
 * ZORVIK_VERTEX and ZORVIK_FRAGMENT defines. The vertex stage only covers the full target.
 * maskFragment renders zoneMask into a texture once. waterFragment then samples that texture
 * through cachedMask. It displaces the background by the motion code in c[3].x, then adds light,
 * band and wave elements and foam crests, and mixes the result with the plain background by the
 * mask. Ring light is added both inside and outside the mask, and the sum is clamped to 1.
 */
#include "core/zones/v2_zone_shader.h"

namespace zorvik::V2ZoneShader {

// c[0].xy offsets fragment coordinates into absolute ones and c[0].zw is the background's origin;
// c[2] is the zone rect. Mask kind c[3].w is 2 for polygon, tested by even-odd crossings and
// feathered by distance to the nearest edge; 1 for mask image; 3 for rectangle; anything else
// gives an ellipse. Motion code 1 rotates about c[4].xy, 2 translates by timing.yz, 3 bobs
// vertically, and any other code reads the flow field. rings[0].x counts rings at three vec4 each,
// so 253 vec4 hold at most 84, and each ring's coverage is its 4 × 4 subsamples within half its
// width.
const char* const source = R"(
layout(std140, binding = 0) uniform Timing { vec4 timing; vec4 timingLoop; };
layout(std140, binding = 1) uniform Constants { vec4 c[12]; };
layout(std140, binding = 5) uniform Rings { vec4 rings[253]; };
layout(std430, binding = 2) readonly buffer Elements { vec4 elements[]; };
layout(std430, binding = 3) readonly buffer Polygon { vec2 polygon[]; };
layout(std430, binding = 4) readonly buffer Foam { vec4 foam[]; };
layout(std430, binding = 6) readonly buffer FoamTiles { uvec2 foamTiles[]; };
layout(std430, binding = 7) readonly buffer FoamIndex { uint foamIndex[]; };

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

// smoothstep that stays defined when both edges meet (a feather or band of zero): a hard step.
float ramp(float e0, float e1, float x) { return e1 > e0 ? smoothstep(e0, e1, x) : (x >= e1 ? 1.0 : 0.0); }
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

vec3 ringLight(vec2 p) {
    vec3 sum = vec3(0.0);
    int n = int(rings[0].x);
    for (int i = 0; i < n; ++i) {
        vec4 g = rings[1 + 3 * i], w = rings[2 + 3 * i], rgb = rings[3 + 3 * i];
        vec2 ab = vec2(g.z, g.z * g.w);
        float e = w.x / 2.0;
        vec2 delta = p - g.xy;
        if (abs(delta.x) > ab.x + e + 1.0 || abs(delta.y) > ab.y + e + 1.0) continue;
        // Equal semi-axes (or none) are a circle: its own distance, where the ellipse formula
        // would divide by zero.
        bool circle = abs(ab.y - ab.x) <= 1e-6 * max(ab.x, 1.0);
        float covered = 0.0;
        for (int sy = 0; sy < 4; ++sy) {
            for (int sx = 0; sx < 4; ++sx) {
                vec2 q = delta + (vec2(sx, sy) + 0.5) / 4.0 - 0.5;
                float dist = circle ? abs(length(q) - ab.x) : ellipseDistance(q, ab);
                if (dist <= e) covered += 1.0;
            }
        }
        sum += rgb.rgb * w.y * covered / 16.0;
    }
    return sum;
}

vec3 foamCrest(vec3 colour, vec2 absolute, int i, float loopTime, float loop) {
    vec4 a = foam[4 * i], b = foam[4 * i + 1], w = foam[4 * i + 2], e = foam[4 * i + 3];
    float L = b.x;
    if (L <= 0.0 || abs(absolute.y - a.y) > 0.06 * L + w.x + 1.0 ||
        abs(absolute.x - a.x) > 0.5 * L + 0.5 * b.y + w.x + 1.0) return colour;
    float life = fract(loopTime / loop * a.w + a.z);
    float s = sin(PI * life);
    float alpha = b.z * s * s;
    if (alpha < 0.01) return colour;
    float cx = a.x + b.y * (life - 0.5);
    vec2 d = absolute - vec2(cx, a.y);
    float ct = cos(e.y), st = sin(e.y);
    vec2 dr = vec2(ct * d.x + st * d.y, -st * d.x + ct * d.y);
    float q = clamp((dr.x + L / 2.0) / L, 0.0, 1.0);
    float taper = 0.3 + 0.7 * sin(PI * q);
    vec2 nearest = vec2(-L / 2.0 + q * L, -2.0 * (1.0 - q) * q * 0.06 * L);
    float dist = length(dr - nearest);
    vec3 tint = vec3(w.z, w.w, e.x);
    colour = mix(colour, tint, (1.0 - ramp(w.x * taper / 2.0 - 0.5, w.x * taper / 2.0 + 0.5, dist)) * alpha * 0.3);
    colour = mix(colour, tint, (1.0 - ramp(w.y * taper / 2.0 - 0.5, w.y * taper / 2.0 + 0.5, dist)) * alpha);
    return colour;
}

void waterFragment() {
    vec2 pixel = gl_FragCoord.xy;
    vec2 absolute = pixel + c[0].xy;
    vec2 local = absolute - c[0].zw;
    float t = timing.x;
    float period = c[3].y;
    vec3 base = backgroundAt(local);
    float mask = cachedMask(absolute);
    if (mask <= 0.0) {
        color = vec4(min(base + ringLight(absolute), vec3(1.0)), 1.0);
        return;
    }
    float code = c[3].x;
    if (code == 1.0) {
        float theta = timing.y;
        vec2 pivot = c[4].xy;
        vec2 q = absolute - pivot;
        if (c[3].w == 1.0) {
            // Integrated through the masked rotation field, so a thin silhouette edge cannot fold.
            vec2 p = absolute;
            float stepAngle = -theta / 16.0;
            for (int k = 0; k < 16; ++k) {
                float a = stepAngle * cachedMask(p);
                vec2 d = p - pivot;
                vec2 mid = pivot + rotated(d, a / 2.0);
                a = stepAngle * cachedMask(mid);
                p = pivot + rotated(d, a);
            }
            color = vec4(backgroundAt(local + (p - absolute)), 1.0);
            return;
        }
        vec2 turned = vec2(cos(theta) * q.x + sin(theta) * q.y, -sin(theta) * q.x + cos(theta) * q.y);
        color = vec4(backgroundAt(local + (turned - q) * mask), 1.0);
        return;
    }
    if (code == 2.0) {
        color = vec4(backgroundAt(local - timing.yz * mask), 1.0);
        return;
    }
    if (code == 3.0) {
        float loop = c[7].w;
        float omega = TAU * c[4].y * t / loop + c[4].z;
        float b = 0.5 - 0.5 * cos(omega);
        if (c[4].w >= 0.0) {
            float x = fract(t / loop - c[4].w) / 0.24;
            if (x < 1.0) { float s = sin(PI * x); b += 1.6 * s * s; }
        }
        float weight = smoothstep(0.0, 1.0, clamp((c[2].y + c[2].w - absolute.y) / c[2].w, 0.0, 1.0));
        float dy = -c[4].x * b * weight * mask;
        color = vec4(backgroundAt(local - vec2(0.0, dy)), 1.0);
        return;
    }

    vec2 scroll = (c[5].xy / 512.0) * sin(TAU * c[5].zw * t / period + vec2(PI / 2.0, 0.0));
    vec2 displacement = texture(flowField, absolute / 512.0 + scroll).rg;
    displacement *= min(1.0, 1.0 / max(length(displacement), 0.00001)) * c[3].z * mask;
    displacement *= sin(TAU * c[8].xy * t / period);
    vec3 colour = backgroundAt(local + displacement);

    float bright = ramp(c[9].y, min(1.0, c[9].y + 0.12), luma(colour));
    float envelope = sin(PI * t / period);
    float wave = sin(TAU * (absolute.x / c[9].z - c[9].w * t / period));
    colour *= 1.0 + c[9].x * bright * envelope * envelope * wave;

    float loopTime = timingLoop.x;
    if (c[10].x > 0.0) {
        float phi = TAU * loopTime / c[11].z;
        float f = 0.45 * sin(c[10].z * phi) + 0.30 * sin(c[10].w * phi) + 0.15 * sin(c[11].x * phi) +
                  0.10 * sin(c[11].y * phi);
        float lit = ramp(c[10].y, min(1.0, c[10].y + 0.15), luma(colour));
        colour *= 1.0 + c[10].x * lit * f;
    }

    int bands = int(c[6].z);
    int elementCount = bands + int(c[6].w);
    for (int i = 0; i < elementCount; ++i) {
        vec4 motion = elements[4 * i], shape = elements[4 * i + 1], misc = elements[4 * i + 2], rgb = elements[4 * i + 3];
        bool band = i < bands;
        if (absolute.x < min(motion.x, motion.y) - shape.x || absolute.x > max(motion.x, motion.y) + shape.x) continue;
        if (abs(absolute.y - motion.z) > (band ? shape.y : shape.y + 1.3 * shape.z + 0.5)) continue;
        float life = fract(t / period * motion.w + misc.x);
        vec2 centre = vec2(mix(motion.x, motion.y, life), motion.z);
        vec2 delta = absolute - centre;
        if (abs(delta.x) > shape.x) continue;
        float envelopeLife = sin(PI * life);
        float value;
        if (band) {
            float rho = length(delta / shape.xy);
            if (rho >= 1.0) continue;
            value = rho < 0.42 ? mix(1.0, 128.0 / 255.0, rho / 0.42) : mix(128.0 / 255.0, 0.0, (rho - 0.42) / 0.58);
        } else {
            float q = (delta.x + shape.x) / (2.0 * shape.x);
            float y = shape.y * sin(PI * q) * sin(TAU * (shape.w * q + misc.y * life));
            float dist = abs(delta.y - y);
            value = ((1.0 - ramp(shape.z / 2.0 - 0.5, shape.z / 2.0 + 0.5, dist)) +
                     0.4 * (1.0 - ramp(1.3 * shape.z - 0.5, 1.3 * shape.z + 0.5, dist))) *
                    clamp(min(q, 1.0 - q) / 0.22, 0.0, 1.0);
        }
        colour += rgb.rgb * value * misc.z * envelopeLife * envelopeLife * cachedMask(centre);
    }

    int count = int(c[7].z);
    float loop = c[7].w;
    if (c[8].z > 0.0) {
        vec2 tile = floor(pixel / c[8].w);
        uvec2 range = foamTiles[int(tile.y * c[8].z + tile.x)];
        for (uint k = 0u; k < range.y; ++k) colour = foamCrest(colour, absolute, int(foamIndex[range.x + k]), loopTime, loop);
    } else {
        for (int i = 0; i < count; ++i) colour = foamCrest(colour, absolute, i, loopTime, loop);
    }

    vec3 lit = mix(base, clamp(colour * (1.0 + timing.w), 0.0, 1.0), mask);
    color = vec4(min(lit + ringLight(absolute), vec3(1.0)), 1.0);
}
#endif
)";

}  // namespace zorvik::V2ZoneShader
