#pragma once

#include <array>
#include <string_view>

#include "core/fields/v2_field_style.h"

namespace zorvik {

// "airglow": a thin luminous shell along a planet's limb, with a soft halo, travelling brightness
// packets, a slow breath and a warm flare resting on the limb.
struct Airglow : FieldStyleDefaults<Airglow> {
    static constexpr std::string_view name = "airglow";
    static constexpr std::string_view formsFunction = "airglowForms";

    struct Parameters {
        std::array<float, 5> curve{};  // limb polynomial, ascending coefficients c0 ... c4
        float intensity = 0;
        float width = 0;
        float halo = 0;
        float breath = 0;
        float waves = 0;
        float waveCycles = 0;
        float breathCycles = 0;
        float flareCycles = 0;
        float flareU = 0;
        float flareWidth = 0;
        float flare = 0;

        explicit Parameters(const SceneNode& node);
        UniformBlock packed() const;
    };
};

}  // namespace zorvik
