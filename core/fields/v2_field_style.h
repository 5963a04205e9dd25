#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/fields/field_vector.h"
#include "core/package/json/scene_node.h"

namespace zorvik {

// A low-resolution pass a style may run between its forms and the finish.
struct V2FieldExtraPass {
    std::string_view function;  // fragment function of the style's source
    double scale = 1;           // resolution relative to the forms pass
    float gain = 0;             // weight with which the finish adds the result
};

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
};

template <typename Style>
constexpr V2FieldStyle describeFieldStyle() {
    return V2FieldStyle{
        Style::name,           Style::version,     Style::source,    Style::formsFunction,
        Style::finishFunction, &Style::defaultParameters, Style::extraPass, &Style::uniformBlock};
}

}  // namespace zorvik
