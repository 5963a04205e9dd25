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
