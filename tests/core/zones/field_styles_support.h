#pragma once

// The field styles drawn through their pass under one fixed setting: a five-colour palette, a
// ground, a seed and no grain, so frames differ only by style, parameters, composite and phase.
// "over" frames lie on a test painting under a mask that covers everything.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "core/fields/v2_field_registry.h"
#include "tests/core/zones/field_pass_support.h"

namespace zorvik::testing {

constexpr float kTau = static_cast<float>(2 * std::numbers::pi);

// What the style tests know of each registered style.
struct StyleRow {
    const char* style;
    const char* fixture;        // tests/fixtures/fields/<fixture>.png, and <fixture>_over.png
    bool emitsCoverage;         // drawn "over" the painting too; the others stay opaque under "over"
    bool colourWithinCoverage;  // premultiplied: no channel above the coverage
    const char* maxima;         // every count and cycle at its maximum
};

// clang-format off
inline const StyleRow kStyleRows[] = {
    {"softMesh",        "soft_mesh",         false, true, R"({"forms": 5, "drift": 0.25, "rim": 0.5, "harmonics": [8, 8, 8, 8, 8]})"},
    {"airglow",         "airglow",           true,  true, R"({"intensity": 2, "waveCycles": 12, "breathCycles": 12, "flareCycles": 12})"},
    {"auroraVeil",      "aurora_veil",       true,  true, R"({"curtains": 3, "intensity": 2, "drift": 0.22, "folds": 1.6, "rays": 1, "stars": 1, "harmonics": [4, 4, 4]})"},
    {"contourFlow",     "contour_flow",      false, true, R"({"levels": 40, "drift": 0.05, "morph": 0.16, "glow": 0.4, "terrainCycles": 3, "lightCycles": 6})"},
    {"darkChromeWaves", "dark_chrome_waves", false, true, R"({"sheets": 5, "wave": 0.24, "drift": 0.12, "exposure": 1.4, "warmLight": 0.18, "harmonics": [3, 3, 3, 3, 3]})"},
    {"eclipse",         "eclipse",           true,  true, R"({"intensity": 1.5, "rotationCycles": 4, "breathCycles": 6, "streamerCycles": 4, "beadCycles": 6})"},
    {"eventHorizon",    "event_horizon",     false, true, R"({"exposure": 3, "wobble": 0.012, "streamCycles": 4, "breathCycles": 4, "wobbleCycles": 3})"},
    {"lavaDrift",       "lava_drift",        true,  true, R"({"blobs": 6, "radius": 0.44, "rise": 0.24, "drift": 0.14, "stretch": 0.32, "softness": 0.015, "heat": 1.4, "depth": 0.8, "sheen": 1.2, "harmonics": [3, 3, 3, 3, 3, 3]})"},
    {"nebulaDrift",     "nebula_drift",      true,  true, R"({"layers": 4, "cloudScale": 4, "density": 2, "drift": 0.18, "morph": 0.6, "exposure": 1.8, "stars": 1, "twinkle": 0.2, "harmonics": [4, 4, 4, 4]})"},
    {"pastelMesh",      "pastel_mesh",       false, true, R"({"forms": 6, "radius": 0.8, "drift": 0.22, "morph": 0.3, "colorSlide": 0.22, "depth": 0.16, "vignette": 0.08, "harmonics": [4, 4, 4, 4, 4, 4]})"},
    {"prismBeams",      "prism_beams",       true,  true, R"({"beams": 4, "width": 0.24, "dispersion": 1.5, "intensity": 1.5, "sweep": 0.24, "breath": 0.3, "haze": 1, "dust": 1, "warmAccent": 0.4, "harmonics": [6, 6, 6, 6]})"},
    {"silkPetals",      "silk_petals",       false, false, R"({"petals": [)"
                                                       R"({"start": [0.05, 1.3], "control": [0.85, 0.85], "end": [1.15, 0.12], "width": 0.3},)"
                                                       R"({"start": [-0.25, 1.1], "control": [-0.03, 0.45], "end": [0.35, 0.22], "width": 0.34},)"
                                                       R"({"start": [-0.1, 1.15], "control": [0.35, 0.55], "end": [0.72, 0.18], "width": 0.38},)"
                                                       R"({"start": [0.03, 1.4], "control": [0.52, 0.93], "end": [0.9, 0.6], "width": 0.24},)"
                                                       R"({"start": [0.1, 0.2], "control": [0.5, 0.5], "end": [0.9, 0.3], "width": 0.42, "taper": 1.8, "skew": 1.8, "offset": 0.5, "phase": 6.28},)"
                                                       R"({"start": [1.5, -0.5], "control": [0.8, 0.2], "end": [-0.5, 1.5], "width": 0.05, "taper": 0.7, "skew": 1}],)"
                                                       R"( "alpha": 0.8, "edgeGlow": 1, "edgeWidth": 0.04, "drift": 0.08, "fold": 2, "widthPhase": 0.05, "bloom": 0.5,)"
                                                       R"( "lightRoll": 1.5, "breath": 0.25, "foldBreath": 0.3, "colorSlide": 0.4,)"
                                                       R"( "driftCycles": 40, "rollCycles": 40, "breathCycles": 40, "colorCycles": 40})"},
};
// clang-format on

// One style frame: default parameters unless given, opaque unless told.
struct StyleFrame {
    std::string style;
    std::string parameters = "{}";
    std::string composite = "opaque";
    std::uint32_t seed = 23;
    int width = 480;
    int height = 270;
    double renderScale = 0.5;

    std::string json() const {
        const bool opaque = composite == "opaque";
        return R"({"id": "sky", "mode": "field", "style": ")" + style +
               R"(", "styleVersion": 1, "region": {"left": 0, "top": 0, "right": 1, "bottom": 1}, "period": 60,)"
               R"( "palette": [[0.05, 0.09, 0.28], [0.18, 0.46, 0.62], [0.55, 0.78, 0.52], [0.96, 0.72, 0.38],)"
               R"( [0.93, 0.36, 0.42]], "background": [0.03, 0.035, 0.07], "seed": )" +
               std::to_string(seed) + R"(, "composite": ")" + composite + R"(", "renderScale": )" +
               std::to_string(renderScale) + R"(, "grain": {"amount": 0, "seed": 5}, "parameters": )" + parameters +
               (opaque ? "" : R"(, "mask": "mask.png")") + "}";
    }
};

// A dark painting with structure in every channel, so an "over" frame shows what lies beneath.
inline ImageRef testPainting(int width, int height) {
    return bgraImage(width, height, [width, height](int x, int y) -> std::array<std::uint8_t, 4> {
        const bool check = ((x / 24) + (y / 24)) % 2 == 0;
        return {static_cast<std::uint8_t>(20 + 70 * y / height), static_cast<std::uint8_t>(check ? 60 : 28),
                static_cast<std::uint8_t>(20 + 80 * x / width), 255};
    });
}

inline std::shared_ptr<V2FieldPass> stylePass(const StyleFrame& frame) {
    const V2FieldSpec spec(SceneNode::decode(frame.json()), 60);
    const Rect whole{0, 0, static_cast<double>(frame.width), static_cast<double>(frame.height)};
    ImageRef painting, mask;
    if (frame.composite != "opaque") {
        painting = testPainting(frame.width, frame.height);
        mask = flatImage(frame.width, frame.height, {255, 255, 255, 255});
    }
    return std::make_shared<V2FieldPass>(spec, painting, mask, gpu::sharedDevice(), spec.color, V2FieldFinish::native,
                                         whole, whole, whole, 1, spec.renderScale);
}

// True when the style has shader text (a style without it cannot build a pass).
inline bool styleDraws(const std::string& name) { return !V2FieldRegistry::style(name).source.empty(); }

inline float halfToFloat(std::uint16_t h) {
    const std::uint32_t sign = (h & 0x8000u) << 16, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    if (exponent == 0x1F) return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
    if (exponent == 0) return (sign ? -1.0f : 1.0f) * std::ldexp(static_cast<float>(mantissa), -24);
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

// The forms target after the last encode: r, g, b, a per texel, rows from the top.
struct Forms {
    int width = 0;
    int height = 0;
    std::vector<float> values;

    const float* at(int x, int y) const { return &values[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

inline Forms formsOf(const V2FieldPass& pass) {
    const auto bytes = pass.scratch->readBytes();
    Forms f{pass.scratch->width(), pass.scratch->height(), std::vector<float>(bytes.size() / 2)};
    for (std::size_t i = 0; i < f.values.size(); ++i)
        f.values[i] = halfToFloat(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    return f;
}

// Renders at `phase` and answers the forms target.
inline Forms formsAtPhase(const V2FieldPass& pass, float phase) {
    renderAtPhase(pass, phase);
    return formsOf(pass);
}

}  // namespace zorvik::testing
