#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "core/fields/v2_field_style.h"

namespace zorvik {

// "silkPetals": long translucent silk sheets along quadratic Bézier centrelines, folded, lit and
// stacked back to front; the only style with an extra pass, a low-resolution bloom.
struct SilkPetals : FieldStyleDefaults<SilkPetals> {
    static constexpr std::string_view name = "silkPetals";
    static constexpr std::string_view formsFunction = "silkPetalsForms";
    static constexpr std::optional<V2FieldExtraPass> extraPass = V2FieldExtraPass{"silkBloom", 0.5, 1.0f};

    // One sheet; points are viewport fractions (0 and 1 are the domain's edges).
    struct Petal {
        std::array<float, 2> start{};
        std::array<float, 2> control{};
        std::array<float, 2> end{};
        float width = 0;
        float taper = 0;
        float offset = 0;
        float phase = 0;
        float skew = 0;

        explicit Petal(const SceneNode& node);
        // (start, control), (end, width, taper), (offset, phase, skew, 0).
        std::array<FieldVector, 3> packed() const;
    };

    struct Parameters {
        std::vector<Petal> petals;  // back to front
        float alpha = 0;
        float edgeGlow = 0;
        float edgeWidth = 0;
        float drift = 0;
        float fold = 0;
        float widthPhase = 0;
        float vignette = 0;
        float bloom = 0;
        float shadow = 0;
        float translucency = 0;
        float lightRoll = 0;
        float breath = 0;
        float foldBreath = 0;
        float colorSlide = 0;
        float driftCycles = 0;
        float rollCycles = 0;
        float breathCycles = 0;
        float colorCycles = 0;
        std::array<float, 3> highlight{};  // encoded RGB mixed into the sheen

        explicit Parameters(const SceneNode& node);
        UniformBlock packed() const;
    };

    // The four sheets used when "parameters" has no "petals", decoded once from fixed text.
    static const SceneNode& defaultPetals();
};

}  // namespace zorvik
