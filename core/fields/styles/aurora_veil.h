#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/fields/v2_field_style.h"

namespace zorvik {

// "auroraVeil": two or three layered aurora curtains with rising ray columns over sparse stars.
struct AuroraVeil : FieldStyleDefaults<AuroraVeil> {
    static constexpr std::string_view name = "auroraVeil";
    static constexpr std::string_view formsFunction = "auroraVeilForms";

    struct Parameters {
        std::int64_t curtains = 0;
        double intensity = 0;
        double height = 0;
        double altitude = 0;
        double drift = 0;
        double folds = 0;
        double rays = 0;
        double stars = 0;
        std::vector<std::int64_t> harmonics;  // one per curtain

        explicit Parameters(const SceneNode& node);
        UniformBlock packed() const;
    };
};

}  // namespace zorvik
