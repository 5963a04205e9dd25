#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/fields/field_vector.h"
#include "core/fields/v2_field_common.h"
#include "core/json/scene_node.h"

namespace zorvik {

// A low-resolution pass a style may run between its forms and the finish.
struct V2FieldExtraPass {
    std::string_view function;  // fragment function of the style's source
    double scale = 1;           // resolution relative to the forms pass
    float gain = 0;             // weight with which the finish adds the result
};

struct V2FieldCpuForm;  // v2_field_cpu.h

// Where a style's per-frame values sit in its block: after the parameters' largest possible
// block, so no style's packing moves. Both backends read them from there.
inline constexpr std::size_t fieldFrameValuesOffset = 32;
inline constexpr std::size_t fieldFrameValuesCount = 16;
inline constexpr std::size_t fieldStyleBlockVectors = fieldFrameValuesOffset + fieldFrameValuesCount;

// Values every pixel of a frame shares (curve points, orbit angles, …), computed once per frame
// from the record and the style's parameters into `out` (fieldFrameValuesCount vectors).
using FieldFrameValues = void (*)(const FieldUniforms& uniforms, std::span<const FieldVector> parameters,
                                  std::span<FieldVector> out);

// One field look, as the registry, the field-spec parser and the pass see it. Styles have no state:
// each is a type with static members (see FieldStyleDefaults) described once by this record.
struct V2FieldStyle {
    std::string_view name;
    std::int64_t version = 1;
    // GLSL compiled after the common prelude (V2FieldCommon::source) as one library; its fragment
    // entry points sit inside `#ifdef ZORVIK_FRAGMENT` and write `fieldOutput`.
    std::string_view source;
    std::string_view formsFunction;
    std::string_view finishFunction;
    const SceneNode& (*defaultParameters)() = nullptr;
    std::optional<V2FieldExtraPass> extraPass;
    // Parses a "parameters" node strictly and packs it; throws ManifestV2Error with the style's
    // own field paths.
    UniformBlock (*uniformBlock)(const SceneNode& parameters) = nullptr;
    // How the style draws on the CPU backend; null where it has no CPU form.
    const V2FieldCpuForm* cpu = nullptr;
    // The style's per-frame values, or null when it has none.
    FieldFrameValues frameValues = nullptr;
};

// The empty parameters object every style answers as its defaults, made once and shared.
const SceneNode& emptyFieldParameters();

// What most styles share: version 1, the common finish, no extra pass, an empty object as
// defaults, and `uniformBlock` = parse `Style::Parameters`, then pack it. A style hides a member
// to differ.
template <typename Style>
struct FieldStyleDefaults {
    static constexpr std::int64_t version = 1;
    // A style whose shader text is not written yet: its pass is refused for the missing forms
    // function, so a manifest naming it fails to build instead of drawing nothing.
    static constexpr std::string_view source = {};
    static constexpr std::string_view finishFunction = "fieldFinish";
    static constexpr std::optional<V2FieldExtraPass> extraPass = std::nullopt;
    static const SceneNode& defaultParameters() { return emptyFieldParameters(); }
    static UniformBlock uniformBlock(const SceneNode& parameters) {
        return typename Style::Parameters(parameters).packed();
    }
    static constexpr const V2FieldCpuForm* cpu = nullptr;
    static constexpr FieldFrameValues frameValues = nullptr;
};

template <typename Style>
constexpr V2FieldStyle describeFieldStyle() {
    return V2FieldStyle{
        Style::name,           Style::version,     Style::source,    Style::formsFunction,
        Style::finishFunction, &Style::defaultParameters, Style::extraPass, &Style::uniformBlock,
        Style::cpu,            Style::frameValues};
}

}  // namespace zorvik
