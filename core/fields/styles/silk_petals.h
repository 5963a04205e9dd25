/*
 * Declares the "silkPetals" field style: translucent sheets along quadratic Bézier curves,
 * composited back to front over the ground and followed by a bloom pass. The struct bundles the
 * GLSL source, its CPU counterpart `silkPetalsCpuForm` and `silkPetalsFrameValues`. Once per
 * frame, `silkPetalsFrameValues` moves each sheet's three control points and evaluates its breath,
 * roll and slide sines. Both the shader and the CPU frame read those per-frame values instead of
 * recomputing them. `Petal` and `Parameters` hold the host-side values, which `packed()` lays out
 * in the row order given in the comment above `source`.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "core/fields/v2_field_style.h"

namespace zorvik {

// The CPU form defined alongside this header: the forms renderer, the bloom renderer and
// `kBloomReach`, in that order.
extern const V2FieldCpuForm silkPetalsCpuForm;
// Writes the per-frame vectors for at most the first six sheets. Sheet i writes `out[i]` and
// `out[6 + i]`, and sheets 2j and 2j + 1 share `out[12 + j]`, so six sheets need fifteen vectors,
// indices 0 to 14.
void silkPetalsFrameValues(const FieldUniforms& uniforms, std::span<const FieldVector> parameters,
                           std::span<FieldVector> out);

// "silkPetals": long translucent silk sheets along quadratic Bézier centrelines, folded, lit and
// stacked back to front; the only style with an extra pass, a low-resolution bloom.
struct SilkPetals : FieldStyleDefaults<SilkPetals> {
    // The style's key, the same string the comment above the struct quotes.
    static constexpr std::string_view name = "silkPetals";
    // The GLSL entry point of the forms pass, compiled only when ZORVIK_FRAGMENT is defined.
    static constexpr std::string_view formsFunction = "silkPetalsForms";
    // Names `silkBloom` as the extra pass; that function samples the forms result through
    // `fieldForms`, so it needs the forms pass to have run first.
    static constexpr std::optional<V2FieldExtraPass> extraPass = V2FieldExtraPass{"silkBloom", 0.5, 1.0f};
    // Points at the CPU renderers, so the style can be drawn without the shader.
    static constexpr const V2FieldCpuForm* cpu = &silkPetalsCpuForm;
    // Hook that fills the per-frame vectors the shader reads from `fieldParameters` at offsets 32
    // + i, 38 + i and 44 + i / 2.
    static constexpr FieldFrameValues frameValues = &silkPetalsFrameValues;
    // Block: (petals, alpha, edgeGlow, edgeWidth), (drift, fold, widthPhase, vignette),
    // (bloom, shadow, translucency, lightRoll), (breath, foldBreath, colorSlide, driftCycles),
    // (rollCycles, breathCycles, colorCycles, 0), (highlight r, g, b, 0), then per petal from row
    // 6 + 3i: (start, control), (end, width, taper), (offset, phase, skew, 0). Per frame, sheet i's
    // moved curve: (a, b) at vector i and (c, sin β, sin(β + 1.1)) at 6 + i; then the light's roll
    // and the colour's slide of sheets 2j and 2j + 1 at 12 + j.
    static constexpr std::string_view source = R"(
vec2 silkBezier(vec2 a, vec2 b, vec2 c, float s) { return mix(mix(a, b, s), mix(b, c, s), s); }

// The curve parameter of the point nearest q: the best of 12 chords, then three Newton steps.
float silkClosest(vec2 q, vec2 a, vec2 b, vec2 c) {
    vec2 previous = a;
    float best = 3.4e38;
    float s = 0.0;
    for (int j = 1; j <= 12; ++j) {
        vec2 next = silkBezier(a, b, c, float(j) / 12.0);
        vec2 v = next - previous;
        float k = clamp(dot(q - previous, v) / max(dot(v, v), 1e-8), 0.0, 1.0);
        vec2 e = q - (previous + k * v);
        float distance2 = dot(e, e);
        if (distance2 < best) {
            best = distance2;
            s = (float(j - 1) + k) / 12.0;
        }
        previous = next;
    }
    vec2 second = 2.0 * (a - 2.0 * b + c);
    for (int n = 0; n < 3; ++n) {
        vec2 d = silkBezier(a, b, c, s) - q;
        vec2 v = 2.0 * mix(b - a, c - b, s);
        float den = dot(v, v) + dot(d, second);
        if (den > 1e-6) s = clamp(s - dot(d, v) / den, 0.0, 1.0);
    }
    return s;
}

struct SilkCurve {
    vec2 a;
    vec2 b;
    vec2 c;
    float phase;
};

// The sheet's curve as it lies in this frame: a and b at vector 32 + i, c at 38 + i.
SilkCurve silkCurve(int i, FieldUniforms u) {
    vec4 ab = fieldParameters[32 + i];
    vec4 cd = fieldParameters[38 + i];
    SilkCurve curve;
    curve.a = ab.xy;
    curve.b = ab.zw;
    curve.c = cd.xy;
    curve.phase = fieldParameters[6 + 3 * i + 2].y + 0.3 * fieldRandom(uvec2(uint(i), 31u), floatBitsToUint(u.options.x));
    return curve;
}

// sin β of sheet i in this frame, β = t · breathCycles + phase.
float silkBreath(int i) { return fieldParameters[38 + i].z; }

// The sheet's half width at s and its derivative along s.
vec2 silkLens(float s, int i) {
    const float pi = 3.14159265359;
    int k = 6 + 3 * i;
    float width = fieldParameters[k + 1].z, taper = fieldParameters[k + 1].w, skew = fieldParameters[k + 2].z;
    float widthPhase = fieldParameters[1].z, breath = fieldParameters[3].x;
    float shift = widthPhase * silkBreath(i);
    float shifted = s + shift * sin(pi * s);
    float skewed = pow(clamp(shifted, 0.00001, 0.99999), skew);
    float lens = max(sin(pi * skewed), 0.00001);
    float amplitude = width * (1.0 + breath * silkBreath(i));
    float halfWidth = s <= 0.0 || s >= 1.0 ? 0.0 : amplitude * pow(lens, taper);
    float slope = amplitude * taper * pow(lens, taper - 1.0) * pi * cos(pi * skewed) * skew *
                  pow(max(shifted, 0.00001), skew - 1.0) * (1.0 + shift * pi * cos(pi * s));
    return vec2(halfWidth, slope);
}

struct SilkSheet {
    float distance;
    float coverage;
    float band;
    vec3 radiance;
    float alpha;
};

SilkSheet silkSheet(vec2 q, int i, FieldUniforms u) {
    const float pi = 3.14159265359;
    int k = 6 + 3 * i;
    vec4 p0 = fieldParameters[0];
    vec4 p1 = fieldParameters[1];
    vec4 p2 = fieldParameters[2];
    vec4 p3 = fieldParameters[3];
    float sheetAlpha = p0.y, edgeGlow = p0.z, edgeWidth = p0.w;
    float fold = p1.y, widthPhase = p1.z;
    float translucency = p2.z;
    float breath = p3.x, foldBreath = p3.y;
    float width = fieldParameters[k + 1].z, taper = fieldParameters[k + 1].w;
    float offset = fieldParameters[k + 2].x, skew = fieldParameters[k + 2].z;

    SilkCurve curve = silkCurve(i, u);
    float phase = curve.phase;
    float s = silkClosest(q, curve.a, curve.b, curve.c);
    vec2 v = 2.0 * mix(curve.b - curve.a, curve.c - curve.b, s);
    float speed = length(v);
    vec2 tangent = v / max(speed, 1e-8);
    vec2 side = vec2(-tangent.y, tangent.x);
    vec2 delta = q - silkBezier(curve.a, curve.b, curve.c, s);
    float across = dot(delta, side);
    vec2 lens = silkLens(s, i);
    float w = lens.x, wSlope = lens.y;

    // The outline as an implicit lens over a longitudinal coordinate extended past the ends, so
    // the tips close smoothly instead of at a cutting plane.
    float ell = s + dot(delta, tangent) / max(speed, 0.01);
    float sp = clamp(ell, 0.0, 1.0);
    float breathing = silkBreath(i);
    float shift = widthPhase * breathing;
    float warped = sp + shift * sin(pi * sp);
    float amplitude = width * (1.0 + breath * breathing);
    float xx = abs(across) / amplitude;
    float r = 1.0 / taper;
    float warpedSkew = pow(max(warped, 0.0), skew);
    float g = sin(pi * warpedSkew);
    float gSlope = pi * cos(pi * warpedSkew) * skew * pow(max(warped, 0.00001), skew - 1.0) *
                   (1.0 + shift * pi * cos(pi * sp));
    float implicit = pow(xx, r) - g + pi * (max(-ell, 0.0) + skew * max(ell - 1.0, 0.0));
    vec2 grad = vec2(r * pow(max(xx, 0.00001), r - 1.0) / amplitude, gSlope / max(speed, 0.01));
    SilkSheet sheet;
    sheet.distance = implicit / max(length(grad), 0.01);
    sheet.coverage = 1.0 - smoothstep(-edgeWidth, edgeWidth, sheet.distance);

    // The fold: a cosine ridge across the sheet whose angle rolls the light over it.
    float x = clamp(across / sqrt(w * w + 0.04 * 0.04), -1.4, 1.4);
    // The light's roll and the colour's slide of this sheet in this frame.
    vec4 turns = fieldParameters[44 + i / 2];
    float roll = (i & 1) == 0 ? turns.x : turns.z;
    float phiS = -0.95 + 0.9 * s + 0.18 * sin(pi * s + phase) + roll;
    float angle = 1.25 * x + phiS;
    float depth = fold * (1.0 + foldBreath * fieldParameters[38 + i].w);
    float za = -1.25 * depth * sin(angle);
    float zs = depth * (wSlope * cos(angle) -
                        w * sin(angle) * (0.9 + 0.18 * pi * cos(pi * s + phase) - 1.25 * x * wSlope / max(w, 0.001)));
    vec3 n = normalize(vec3(-za * side - zs / max(speed, 0.01) * tangent, 1.0));

    vec3 key = normalize(vec3(-0.8, -0.35, 0.45));
    float wrap = pow(clamp(0.5 + 0.5 * dot(n, key), 0.0, 1.0), 2.2);
    float fresnel = pow(1.0 - abs(n.z), 1.5);
    float glint = max(dot(n, normalize(key + vec3(0.0, 0.0, 1.0))), 0.0);
    float ridge = max(cos(angle + 0.4), 0.0);
    float sheen = 0.2 * glint * glint * glint * glint * glint +
                  0.8 * ridge * ridge * ridge * ridge * ridge * (0.7 + 0.3 * wrap);
    float thickness = sqrt(max(1.0 - x * x, 0.0));
    float back = max(-dot(n, normalize(vec3(0.55, 0.2, -0.65))), 0.0) * exp(-1.4 * thickness);

    float slide = (i & 1) == 0 ? turns.y : turns.w;
    float position = 0.55 * s + offset + 0.28 * x + slide + 0.22 * fresnel * (1.0 - smoothstep(0.94, 0.99, s));
    vec3 hue = fieldPalette(position, u);
    vec3 highlight = fieldWorking(fieldDecode(fieldParameters[5].rgb), u);
    float along = 0.10 + 0.90 * smoothstep(0.10, 0.80, s);
    sheet.band = fresnel * (0.35 + 0.65 * wrap);
    vec3 radiance = hue * (0.012 + 1.25 * wrap + 0.25 * back * translucency + sheet.band * edgeGlow) * along +
                    mix(hue, highlight, 0.18) * sheen * 1.6 * along;
    // The grazing light goes out before the tip, where the sheet has no width left.
    radiance = mix(radiance, 0.12 * hue, smoothstep(0.955, 0.998, s));
    sheet.radiance = clamp(radiance, 0.0, 1.0);
    sheet.alpha = sheetAlpha * (1.0 - 0.25 * translucency * (1.0 - thickness));
    return sheet;
}

#ifdef ZORVIK_FRAGMENT
void silkPetalsForms() {
    FieldUniforms u = fieldUniforms;
    vec2 q = fieldPoint(fieldUV, u);
    int count = int(fieldParameters[0].x);
    float edgeGlow = fieldParameters[0].z, edgeWidth = fieldParameters[0].w;
    float shadow = fieldParameters[2].y;
    vec3 colour = fieldWorking(fieldDecode(u.ground.rgb), u);
    float beneath = 0.0;
    for (int i = 0; i < count; ++i) {
        SilkSheet sheet = silkSheet(q, i, u);
        float contact = exp(-abs(sheet.distance) / (3.5 * edgeWidth)) * beneath;
        colour *= 1.0 - shadow * contact;
        colour = mix(colour, sheet.radiance, sheet.alpha * sheet.coverage);
        colour += sheet.radiance * sheet.band * sheet.coverage * edgeGlow * 0.14;
        beneath = max(beneath, sheet.coverage);
    }
    float factor = 1.0 - fieldParameters[1].w * smoothstep(0.15, 0.72, length(vec2(q.x / u.phase.y, q.y)));
    // Not clamped: the forms target holds half floats and the finish clamps.
    fieldOutput = vec4(colour * factor, 1.0);
}

// A low-resolution glow of the bright parts of the forms, which the finish adds back.
void silkBloom() {
    FieldUniforms u = fieldUniforms;
    float bloom = fieldParameters[2].x;
    if (bloom <= 0.0) {
        fieldOutput = vec4(0.0);
        return;
    }
    vec2 radius = vec2(0.005 / u.phase.y, 0.005);
    vec3 glow = vec3(0.0);
    float total = 0.0;
    for (int y = -3; y <= 3; ++y) {
        for (int x = -3; x <= 3; ++x) {
            float weight = exp(-float(x * x + y * y) / 4.5);
            glow += max(texture(fieldForms, fieldUV + vec2(float(x), float(y)) * radius).rgb - 0.22, 0.0) * weight;
            total += weight;
        }
    }
    fieldOutput = vec4(glow * bloom / total, 0.0);
}
#endif
)";

    // One sheet; points are viewport fractions (0 and 1 are the domain's edges).
    struct Petal {
        // First end of the curve; `control` maps u to (u − 0.5) · aspect and v to v − 0.5, so
        // (0.5, 0.5) lands on the field origin before drift.
        std::array<float, 2> start{};
        // Middle Bézier control point. The curve passes near it but not through it.
        std::array<float, 2> control{};
        // Far end of the curve; s = 1 there, where the lens closes to zero width.
        std::array<float, 2> end{};
        // Base half width of the sheet. Breath scales it each frame by (1 + breath · sin β) to
        // give the amplitude.
        float width = 0;
        // Exponent of the lens profile sin(π·s')^taper. The implicit outline uses its reciprocal,
        // so larger values give blunter sides.
        float taper = 0;
        // Added to the palette position, so each sheet starts at its own place in the palette.
        float offset = 0;
        // Per-sheet phase for the drift loop, breath, roll and slide, jittered by up to 0.3 from
        // the seed.
        float phase = 0;
        // Exponent applied to s before the lens sine, which moves the widest point. The width
        // peaks where s^skew = 0.5: skew 1 puts it at s = 0.5, skew 2 at s ≈ 0.707.
        float skew = 0;

        // Built from one scene node describing a sheet.
        explicit Petal(const SceneNode& node);
        // (start, control), (end, width, taper), (offset, phase, skew, 0).
        std::array<FieldVector, 3> packed() const;
    };

    // Host-side values of the style, packed into the uniform block in the row order documented
    // above `source`.
    struct Parameters {
        // Index order is draw order: later sheets cover earlier ones and receive their contact
        // shadow. The frame values and the CPU frame use at most the first six.
        std::vector<Petal> petals;  // back to front
        // Base opacity of every sheet. Translucency lowers it by up to a quarter at the sheet's
        // sides.
        float alpha = 0;
        // Strength of the Fresnel rim band, both in the sheet's radiance and as additive glow when
        // compositing.
        float edgeGlow = 0;
        // Half width of the smoothstep that turns outline distance into coverage. Contact shadow
        // decays over 3.5 times this.
        float edgeWidth = 0;
        // Amplitude of each control point's closed loop, multiplied by aspect on both axes.
        float drift = 0;
        // Depth of the folded ridge that tilts the normal across the sheet.
        float fold = 0;
        // How far breath shifts the lens along the curve, via s + widthPhase · sin β · sin(π·s).
        float widthPhase = 0;
        // Darkening at the edges of the frame: the factor falls by this amount between radius 0.15
        // and radius 0.72.
        float vignette = 0;
        // Multiplier of the bloom glow. At zero or below, the bloom pass writes zeros.
        float bloom = 0;
        // Strength of the darkening that a sheet's outline casts onto sheets drawn beneath it.
        float shadow = 0;
        // Weights the back light and thins the alpha toward the sheet's sides.
        float translucency = 0;
        // Amplitude of the per-sheet sine added to the fold angle, which rolls the light across
        // the sheet.
        float lightRoll = 0;
        // Relative swelling of a sheet's width with sin β.
        float breath = 0;
        // Relative change of fold depth with sin(β + 1.1).
        float foldBreath = 0;
        // Amplitude of the per-sheet sine that shifts the palette position.
        float colorSlide = 0;
        // Rate of the drift loop; time is multiplied by it before entering `control`.
        float driftCycles = 0;
        // Rate of the roll sine.
        float rollCycles = 0;
        // Rate of β, which drives both breath terms.
        float breathCycles = 0;
        // Rate of the colour slide sine.
        float colorCycles = 0;
        std::array<float, 3> highlight{};  // encoded RGB mixed into the sheen

        explicit Parameters(const SceneNode& node);
        // Packs the values into the uniform rows described above `source`: six header rows, then
        // three rows per petal.
        UniformBlock packed() const;
    };

    // The four sheets used when "parameters" has no "petals", decoded once from fixed text.
    static const SceneNode& defaultPetals();
};

}  // namespace zorvik
