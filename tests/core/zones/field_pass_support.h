/*
 * Turns a few field choices into a working V2FieldPass for tests. FieldEntry writes JSON for the
 * choices, and spec() decodes it into a V2FieldSpec whose style lookup checks the ConstantStyle
 * test styles before V2FieldRegistry. makePass wraps that spec in a pass over a pixel-sized domain
 * on the shared GPU device. render and renderAtPhase then encode the pass into a fresh BGRA
 * texture sized by the pass's targetPixelSize, commit, wait and read the texture back. The
 * remaining helpers build painting and mask images, reach the field parts of a zone, and apply the
 * sRGB curves that tests use to predict output bytes.
 */
#pragma once

// Field passes for tests: small test styles (a constant forms colour read from the parameters,
// optionally with an extra pass), field entries built from a few choices, images filled per
// pixel, and a one-shot render of a pass into a BGRA target read back as bytes.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/fields/v2_field_registry.h"
#include "core/fields/v2_field_spec.h"
#include "core/json/scene_node.h"
#include "core/zones/field/v2_field_model.h"
#include "core/zones/field/v2_field_pass_gl.h"
#include "core/zones/v2_zone.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/device.h"
#include "platform/gpu/texture.h"
#include "platform/graphics/image.h"
#include "tests/helpers/pixel_difference.h"

namespace zorvik::testing {

// All four styles share one shader source, one defaults function and one uniform block function.
// They differ only in name, in the forms function they ask for and in whether they carry an extra
// pass.
struct ConstantStyle {
    // Forms: the premultiplied colour of parameters "rgba" (default opaque black).
    static UniformBlock block(const SceneNode& node) {
        const SceneNode rgba = node.member("rgba");
        // A missing or non-array "rgba" falls back to opaque black (0, 0, 0, 1).
        if (!rgba.isArray()) return {FieldVector{0, 0, 0, 1}};
        const auto& v = rgba.arrayValue();
        // The four numbers pass through untouched, so tests must write them already premultiplied.
        return {FieldVector::of(v[0].numberValue(), v[1].numberValue(), v[2].numberValue(), v[3].numberValue())};
    }
    static const SceneNode& defaults() { return emptyFieldParameters(); }
    // constantForms copies the first parameter vector into fieldOutput, so the colour from block()
    // reaches the finish unchanged, while constantExtra writes a fixed vector.
    static constexpr std::string_view source = R"(#ifdef ZORVIK_FRAGMENT
void constantForms() { fieldOutput = fieldParameters[0]; }
void constantExtra() { fieldOutput = vec4(0.25, 0.0, 0.0, 0.0); }
#endif
)";
    // Function-local statics are built once, so the references returned to the spec's style lookup
    // stay valid for the whole test run.
    static const V2FieldStyle& plain() {
        static const V2FieldStyle style{"constant", 1, source, "constantForms", "fieldFinish", &defaults,
                                        std::nullopt, &block};
        return style;
    }
    // Differs from plain() only in its name and its V2FieldExtraPass; the target-size test expects
    // an extra texture only for this style.
    static const V2FieldStyle& withExtra() {
        static const V2FieldStyle style{"constantExtra", 1, source, "constantForms", "fieldFinish", &defaults,
                                        V2FieldExtraPass{"constantExtra", 0.5, 1.0f}, &block};
        return style;
    }
    // A style whose shader text is not written: empty source.
    static const V2FieldStyle& unwritten() {
        // With no source, the forms function cannot be found; the refusal test expects "missing
        // Metal function unwrittenForms" under field.style.
        static const V2FieldStyle style{"unwritten", 1, {}, "unwrittenForms", "fieldFinish", &defaults,
                                        std::nullopt, &block};
        return style;
    }
    // The source is present but defines no absentForms, so building a pass with this style throws
    // ManifestV2Error.
    static const V2FieldStyle& missingForms() {
        static const V2FieldStyle style{"missing", 1, source, "absentForms", "fieldFinish", &defaults,
                                        std::nullopt, &block};
        return style;
    }
};

// The defaults describe an opaque, full-frame, constant field at render scale 1; tests change one
// or two members and then call spec() or makePass.
struct FieldEntry {
    std::string style = "constant";
    std::string composite = "opaque";
    std::string color = "srgb";
    double grain = 0;
    double renderScale = 1;
    std::string rgba = "[0.25, 0.5, 0.75, 1]";
    std::string parameters;  // replaces the rgba parameters when set
    std::string palette = "[[0.1, 0.2, 0.3], [0.9, 0.8, 0.7]]";
    double fps = 12;
    double posterTime = 0;
    // Used only when composite is not "opaque"; json() substitutes the full frame otherwise.
    std::string region = R"({"left": 0, "top": 0, "right": 1, "bottom": 1})";
    std::string id = "f";

    // Builds the entry as JSON text. The period is fixed at 60, the field seed at 7 and the grain
    // seed at 3, which the uniform test checks. fps is truncated to an int, and std::to_string
    // writes doubles with six decimals, so 0.5 becomes "0.500000". Non-opaque entries also gain a
    // "mask" member.
    std::string json() const {
        const bool opaque = composite == "opaque";
        return R"({"id": ")" + id + R"(", "mode": "field", "style": ")" + style +
               R"(", "styleVersion": 1, "region": )" + (opaque ? std::string(R"({"left": 0, "top": 0, "right": 1, "bottom": 1})") : region) +
               R"(, "period": 60, "palette": )" + palette + R"(, "seed": 7, "composite": ")" + composite +
               R"(", "colorSpace": ")" + color + R"(", "renderScale": )" + std::to_string(renderScale) +
               R"(, "fps": )" + std::to_string(static_cast<int>(fps)) + R"(, "posterTime": )" +
               std::to_string(posterTime) + R"(, "grain": {"amount": )" + std::to_string(grain) +
               R"(, "seed": 3}, "parameters": )" + (parameters.empty() ? R"({"rgba": )" + rgba + "}" : parameters) +
               (opaque ? "" : R"(, "mask": "mask.png")") + "}";
    }
    V2FieldSpec spec() const {
        // The name lookup resolves the four test style names and passes anything else, such as
        // "softMesh", to V2FieldRegistry::style.
        return V2FieldSpec(SceneNode::decode(json()), 60, [](std::string_view name) -> const V2FieldStyle& {
            if (name == "constant") return ConstantStyle::plain();
            if (name == "constantExtra") return ConstantStyle::withExtra();
            if (name == "missing") return ConstantStyle::missingForms();
            if (name == "unwritten") return ConstantStyle::unwritten();
            return V2FieldRegistry::style(name);
        });
    }
};

// A BGRA premultiplied-first image; `pixel(x, y)` answers (b, g, r, a).
inline ImageRef bgraImage(int width, int height,
                          const std::function<std::array<std::uint8_t, 4>(int, int)>& pixel) {
    Image::Description d;
    d.width = width;
    d.height = height;
    // Rows are packed tightly at four bytes per pixel, so a 16-wide image has 64-byte rows.
    d.bytesPerRow = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> bytes(d.bytesPerRow * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // pixel is called once per pixel in row-major order, and its four bytes are stored in
            // the order returned.
            const auto p = pixel(x, y);
            std::copy(p.begin(), p.end(), bytes.begin() + (static_cast<std::size_t>(y) * width + x) * 4);
        }
    return Image::make(d, std::move(bytes));
}

inline ImageRef flatImage(int width, int height, std::array<std::uint8_t, 4> bgra) {
    return bgraImage(width, height, [bgra](int, int) { return bgra; });
}

// A pass over box = domain = artwork = (0, 0, width, height) at backing scale 1.
inline std::shared_ptr<V2FieldPass> makePass(const FieldEntry& entry, int width, int height,
                                             ImageRef painting = nullptr, ImageRef mask = nullptr,
                                             V2FieldFinish finish = V2FieldFinish::native,
                                             std::optional<Rect> box = std::nullopt) {
    // The pass takes its colour space and render scale from the spec, so FieldEntry::color and
    // renderScale decide them.
    const V2FieldSpec spec = entry.spec();
    const Rect domain{0, 0, static_cast<double>(width), static_cast<double>(height)};
    // box defaults to the domain, and the same domain serves as both domain and artwork, at
    // backing scale 1.
    return std::make_shared<V2FieldPass>(spec, std::move(painting), std::move(mask), gpu::sharedDevice(), spec.color,
                                         finish, box.value_or(domain), domain, domain, 1.0, spec.renderScale);
}

inline std::shared_ptr<gpu::Texture> bgraTarget(int width, int height) {
    return gpu::sharedDevice()->makeTexture({gpu::TextureType::texture2D, gpu::PixelFormat::bgra8Unorm, width, height,
                                             1, gpu::shaderRead | gpu::renderTarget});
}

// Encodes, commits and waits; the target's bytes (B, G, R, A rows), or empty when encode refused.
inline std::vector<std::uint8_t> render(const V2FieldPass& pass, double time) {
    // The target size comes from the pass: full size for native finishing and the scaled scratch
    // size for direct finishing, as the target-size test shows.
    const Size size = pass.targetPixelSize();
    auto target = bgraTarget(static_cast<int>(size.width), static_cast<int>(size.height));
    auto commands = gpu::sharedDevice()->makeCommandBuffer();
    // When encode refuses, nothing is committed and the caller gets an empty vector, which never
    // equals real output.
    if (!pass.encode(*commands, target, nullptr, 0, time)) return {};
    commands->commit();
    commands->waitUntilCompleted();
    // EXPECT rather than ASSERT, so the bytes are still returned and the caller's own checks run.
    EXPECT_EQ(commands->status(), gpu::CommandBufferStatus::completed) << commands->errorMessage();
    return target->readBytes();
}

inline std::vector<std::uint8_t> renderAtPhase(const V2FieldPass& pass, float phase) {
    const Size size = pass.targetPixelSize();
    auto target = bgraTarget(static_cast<int>(size.width), static_cast<int>(size.height));
    auto commands = gpu::sharedDevice()->makeCommandBuffer();
    // Unlike render, a refusal here is a test failure, and the target is still read back
    // afterwards.
    EXPECT_TRUE(pass.encode(*commands, target, nullptr, 0, pass.uniformsAtPhase(phase)));
    commands->commit();
    commands->waitUntilCompleted();
    return target->readBytes();
}

// A field zone's GL pass (a test may look at the pass behind a zone), its field state, and the
// static grain surface it lays over its frames; null for a zone of another kind or without grain.
inline std::shared_ptr<V2FieldPass> fieldPassOf(const V2Zone& zone) {
    // Null when the zone's glPass is not a V2FieldPass.
    return std::dynamic_pointer_cast<V2FieldPass>(zone.glPass);
}
inline V2FieldZoneState* fieldState(const V2Zone& zone) { return zone.stateAs<V2FieldZoneState>(); }
inline std::shared_ptr<gpu::Surface> fieldGrain(const V2Zone& zone) {
    const V2FieldZoneState* state = fieldState(zone);
    // Null when the zone holds no field state, no grain, or a grain with no slots; otherwise the
    // surface of the first slot.
    if (!state || !state->grain || state->grain->slots().empty()) return nullptr;
    return state->grain->slots().front().surface;
}

inline double encodeSRGB(double v) {
    v = std::max(v, 0.0);
    // Negative input is clamped to 0 first. For example, 0.2 gives 1.055 × 0.2^(1/2.4) − 0.055 ≈
    // 0.4845, about byte 123.6.
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}
// Performs no clamping; the byte 128 (0.502) decodes to about 0.216.
inline double decodeSRGB(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

}  // namespace zorvik::testing
